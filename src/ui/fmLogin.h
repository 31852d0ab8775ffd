#pragma once

#include <QDialog>
#include <memory>

#include "Databases/AliasReg.h"

class QAction;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qvpsync {

struct TDesktopContext;
class TfrBaseLogin;
class TSyncBaseDB;

// "Quorvex Synchronization Login": chooses the database kind ("Database Type" menu), takes the
// connection settings through the kind's login page and proves them by connecting (a refresh)
// before it accepts. A failed attempt shows the reason, keeps the window open and leaves the
// database object's earlier settings in place.
//
// GUI thread.
class TfmLogin : public QDialog {
  Q_OBJECT

public:
  TfmLogin(const TDesktopContext& context, QWidget* parent = nullptr,
           TAliasFileLocations aliasLocations = TAliasFileLocations::Default());
  ~TfmLogin() override;

  // The window edits db (none: a new InterBase object with the desktop's controller as parent).
  // Throws EDeveloperException "<class> is an unsupported database type." for another kind.
  void LoadDBInfo(std::unique_ptr<TSyncBaseDB> db);
  TSyncBaseDB* DBInfo() const { return FDB.get(); }
  // Hands the (possibly replaced) database object over.
  std::unique_ptr<TSyncBaseDB> TakeDBInfo();
  TfrBaseLogin* LoginPage() const { return FPage; }
  QPushButton* OkButton() const { return FOk; }

  // OK: store the page, connect (refresh); accepts on success.
  void TryLogin();
  // "Database Type": "InterBase" or "Oracle".
  void ChooseDatabaseType(const QString& caption);
  void ShowDriverInformation();

  // Login windows made in this process.
  static int InstancesCreatedCount();

private:
  void MakePage();

  const TDesktopContext& FContext;
  TAliasFileLocations FAliasLocations;
  std::unique_ptr<TSyncBaseDB> FDB;
  TfrBaseLogin* FPage = nullptr;
  QVBoxLayout* FPageArea;
  QAction* FInterBase;
  QAction* FOracle;
  QPushButton* FOk;
  QPushButton* FCancel;
};

}  // namespace qvpsync
