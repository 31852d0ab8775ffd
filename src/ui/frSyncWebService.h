#pragma once

#include "ui/frSyncFile.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qvpsync {

// "Web Service Settings": address, service and port name (the advanced view), login, and an
// optional proxy. Edits a TSyncWebService. Cleared, it shows the web-service settings stored for
// the user (StoredWebServiceSettings.h).
class TfrSyncWebService : public TfrSyncBaseTransfer {
  Q_OBJECT

public:
  // settingsFile: where the stored web-service settings are read.
  TfrSyncWebService(IDialogService& dialogs, QString settingsFile, QWidget* parent = nullptr);
  QStringList Summarize() const override;
  bool IsAdvanced() const;

protected:
  void ClearControls() override;
  void InitControls() override;
  void DoLoad() override;
  void DoStore() override;
  void ValidateFields(QList<TFieldError>& errors) override;
  void AdjustItemErrors(QList<TFieldError>& errors) override;
  bool AcceptsSyncItem(TCustomSync* item) const override;

private:
  void SetAdvanced(bool advanced);
  void UpdateSimpleText();
  void UpdateProxyEnabled();

  QString FSettingsFile;
  QGroupBox* FGroup;
  QLineEdit* FURL;
  QGroupBox* FAdvanced;
  QLineEdit* FServiceName;
  QLineEdit* FPortName;
  QPlainTextEdit* FSimpleText;
  QPushButton* FToggle;
  QLineEdit* FUserName;
  QLineEdit* FPassword;
  QLineEdit* FVerify;
  QCheckBox* FUseProxy;
  QGroupBox* FProxy;
  QLineEdit* FProxyHost;
  QLineEdit* FProxyPort;
  QLineEdit* FProxyUserName;
  QLineEdit* FProxyPassword;
  QLineEdit* FProxyVerify;
};

}  // namespace qvpsync
