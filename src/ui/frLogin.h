#pragma once

#include <QString>

#include "Databases/AliasReg.h"
#include "ui/frSyncBase.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;

namespace qvpsync {

class TSyncBaseDB;

// The settings a login page took from its database object before a login attempt.
struct TConnectionCache {
  QString UserName;
  QString Password;
  QString DBPath;
  QString Alias;  // InterBase
  QString Host;   // Oracle
  int Port = 0;
  QString SID;
  QString MyGUID;
};

// A login page: "Path", "Login Name" and "Password" of the database object, and the kind's own
// fields. Every change of a field recomputes the path and reports whether the settings are
// complete (ValidPathChange).
class TfrBaseLogin : public TfrSyncBase {
  Q_OBJECT

public:
  TfrBaseLogin(IDialogService& dialogs, QWidget* parent = nullptr);

  // The page shows db's settings; db must outlive the page.
  void LoadDBInfo(TSyncBaseDB* db);
  TSyncBaseDB* DBInfo() const;

  // --- slots, in order
  // Recomputes the path after a change.
  virtual void RefreshPath();
  virtual QString GetPath() const;
  virtual bool SettingsComplete() const;
  // Shows the database object's settings.
  virtual void ShowConnectionInfo();
  // Stores the fields into the database object.
  virtual void SetFormToConnectionInfo();
  virtual void CacheCurrentConnectionInfo();
  virtual void RestoreConnectionInfoFromCache();

signals:
  void ValidPathChange(bool complete);

protected:
  void DoLoad() override { ShowConnectionInfo(); }
  void DoStore() override { SetFormToConnectionInfo(); }
  // After any field changed: the path's hint, RefreshPath, ValidPathChange.
  void FieldChanged();
  QFormLayout* Form() const { return FForm; }

  QLineEdit* FPath;
  QLabel* FPathLabel;
  QLineEdit* FLoginName;
  QLineEdit* FPassword;
  TConnectionCache FCache;

private:
  QFormLayout* FForm;
};

// The InterBase/Firebird login: the alias list (from the alias files, refreshed when it drops down)
// and the path of the chosen alias ("Alias Path"), kept in step both ways.
class TfrLoginIB : public TfrBaseLogin {
  Q_OBJECT

public:
  TfrLoginIB(IDialogService& dialogs, TAliasFileLocations aliasLocations,
             QWidget* parent = nullptr);

  void RefreshPath() override;
  void ShowConnectionInfo() override;
  void SetFormToConnectionInfo() override;
  void CacheCurrentConnectionInfo() override;
  void RestoreConnectionInfoFromCache() override;
  // The alias chosen (empty: none).
  QString Alias() const;

private:
  void FillAliases();
  void AliasChosen();
  void PathTyped();

  TAliasFileLocations FAliasLocations;
  QComboBox* FAlias;
  bool FUpdating = false;
};

// The Oracle login: host, port, SID and this database's own GUID; the path is host:port:SID.
class TfrLoginOra : public TfrBaseLogin {
  Q_OBJECT

public:
  explicit TfrLoginOra(IDialogService& dialogs, QWidget* parent = nullptr);

  QString GetPath() const override;
  bool SettingsComplete() const override;
  void ShowConnectionInfo() override;
  void SetFormToConnectionInfo() override;
  void CacheCurrentConnectionInfo() override;
  void RestoreConnectionInfoFromCache() override;

private:
  QLineEdit* FHost;
  QLineEdit* FPort;
  QLineEdit* FSID;
  QLineEdit* FGUID;
};

}  // namespace qvpsync
