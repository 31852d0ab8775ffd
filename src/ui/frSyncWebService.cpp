/*
 * Edits a web-service transfer: a URL, optional service and port names, a login whose password is
 * typed twice, and an optional proxy. The URL field holds the WSDL address when a service name is
 * set and the plain URL otherwise, in loading, prefilling and storing alike. A simple view shows
 * URL, service and port as read-only text, refreshed after every edit. The advanced view shows the
 * editable fields and opens by itself when the transfer's errors concern one of them. InitControls
 * prefills from a settings file. The proxy fields are enabled, and are stored, only while the
 * proxy box is checked.
 */
#include "ui/frSyncWebService.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/FormatMsg.h"
#include "desktop/StoredWebServiceSettings.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Fields created with secret set mask their input as a password.
QLineEdit* NewField(QWidget* parent, const QString& name, bool secret = false) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  if (secret)
    field->setEchoMode(QLineEdit::Password);
  return field;
}

// The same message serves both the login and the proxy verify fields.
const QString PasswordMismatch = u"Password does not match. Please verify Password again."_s;

}  // namespace

// settingsFile is the file InitControls reads stored settings from.
TfrSyncWebService::TfrSyncWebService(IDialogService& dialogs, QString settingsFile,
                                     QWidget* parent)
    : TfrSyncBaseTransfer(dialogs, parent), FSettingsFile(std::move(settingsFile)) {
  setObjectName(u"frSyncWebService"_s);
  FGroup = new QGroupBox(u"Web Service Settings"_s, this);
  FURL = NewField(FGroup, u"edtURL"_s);
  // The untitled advanced group and the simple text share one place in the layout; SetAdvanced
  // shows exactly one of them.
  FAdvanced = new QGroupBox(FGroup);
  FAdvanced->setObjectName(u"grpAdvanced"_s);
  FServiceName = NewField(FAdvanced, u"edtServiceName"_s);
  FPortName = NewField(FAdvanced, u"edtPortName"_s);
  auto* advancedForm = new QFormLayout(FAdvanced);
  advancedForm->addRow(u"*&URL"_s, FURL);
  advancedForm->addRow(u"&Service Name"_s, FServiceName);
  advancedForm->addRow(u"Po&rt Name"_s, FPortName);
  FSimpleText = new QPlainTextEdit(FGroup);
  FSimpleText->setObjectName(u"memSimple"_s);
  FSimpleText->setReadOnly(true);
  FSimpleText->setFocusPolicy(Qt::NoFocus);
  // Room for its eight lines without a scroll bar.
  FSimpleText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Height is eight line spacings plus the frame and the document margin on both sides, plus one
  // descent so the last line is not clipped; e.g. spacing 16, frame 1, margin 4 and descent 4 give
  // 128 + 2 + 8 + 4 = 142.
  FSimpleText->setFixedHeight(fontMetrics().lineSpacing() * 8 + 2 * FSimpleText->frameWidth() +
                              2 * static_cast<int>(FSimpleText->document()->documentMargin()) +
                              fontMetrics().descent());
  FToggle = new QPushButton(u">> Advanced"_s, FGroup);
  FToggle->setObjectName(u"btnAdvanced"_s);
  FUserName = NewField(FGroup, u"edtUserName"_s);
  FPassword = NewField(FGroup, u"edtPassword"_s, true);
  FVerify = NewField(FGroup, u"edtVerify"_s, true);
  auto* login = new QFormLayout();
  login->addRow(u"*User &Name"_s, FUserName);
  login->addRow(u"*&Password"_s, FPassword);
  login->addRow(u"*&Verify"_s, FVerify);
  auto* toggleRow = new QHBoxLayout();
  toggleRow->addStretch();
  toggleRow->addWidget(FToggle);
  auto* groupLayout = new QVBoxLayout(FGroup);
  groupLayout->addWidget(FSimpleText);
  groupLayout->addWidget(FAdvanced);
  groupLayout->addLayout(toggleRow);
  groupLayout->addLayout(login);

  FUseProxy = new QCheckBox(u"Connection requires use of a Pro&xy"_s, this);
  FUseProxy->setObjectName(u"chkUseProxy"_s);
  FProxy = new QGroupBox(this);
  FProxy->setObjectName(u"grpProxy"_s);
  FProxyHost = NewField(FProxy, u"edtProxyHost"_s);
  FProxyPort = NewField(FProxy, u"edtProxyPort"_s);
  // The validator keeps typed input to whole numbers from 0 to 65535; DoStore still parses the
  // text and treats non-numbers as unset.
  FProxyPort->setValidator(new QIntValidator(0, 65535, FProxyPort));
  FProxyUserName = NewField(FProxy, u"edtProxyUserName"_s);
  FProxyPassword = NewField(FProxy, u"edtProxyPassword"_s, true);
  FProxyVerify = NewField(FProxy, u"edtProxyVerify"_s, true);
  auto* proxyForm = new QFormLayout(FProxy);
  proxyForm->addRow(u"&Host"_s, FProxyHost);
  proxyForm->addRow(u"P&ort"_s, FProxyPort);
  proxyForm->addRow(u"U&ser Name"_s, FProxyUserName);
  proxyForm->addRow(u"Pass&word"_s, FProxyPassword);
  proxyForm->addRow(u"V&erify"_s, FProxyVerify);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FGroup);
  layout->addWidget(FUseProxy);
  layout->addWidget(FProxy);
  layout->addStretch();

  // textEdited fires only for the user's own typing, not for setText, so loading values does not
  // mark the page modified; each edit also refreshes the simple view.
  for (QLineEdit* field : {FURL, FServiceName, FPortName, FUserName, FPassword, FVerify,
                           FProxyHost, FProxyPort, FProxyUserName, FProxyPassword, FProxyVerify})
    connect(field, &QLineEdit::textEdited, this, [this] {
      SetSettingsModified(true);
      UpdateSimpleText();
    });
  connect(FToggle, &QPushButton::clicked, this, [this] { SetAdvanced(!IsAdvanced()); });
  connect(FUseProxy, &QCheckBox::toggled, this, [this] {
    UpdateProxyEnabled();
    SetSettingsModified(true);
  });
  // The page starts in the simple view with the proxy fields following the checkbox.
  SetAdvanced(false);
  UpdateProxyEnabled();
}

bool TfrSyncWebService::AcceptsSyncItem(TCustomSync* item) const {
  // Only web-service transfers belong to this page.
  return dynamic_cast<TSyncWebService*>(item) != nullptr;
}

bool TfrSyncWebService::IsAdvanced() const {
  // isHidden reflects only SetAdvanced's own choice, whereas isVisible would also be false while
  // the page itself is not shown.
  return !FAdvanced->isHidden();
}

void TfrSyncWebService::SetAdvanced(bool advanced) {
  FAdvanced->setVisible(advanced);
  FSimpleText->setVisible(!advanced);
  FToggle->setText(advanced ? u"<< Simple"_s : u">> Advanced"_s);
  UpdateSimpleText();
}

void TfrSyncWebService::UpdateSimpleText() {
  // Eight lines: three label and value pairs separated by empty lines, which matches the fixed
  // height set in the constructor.
  FSimpleText->setPlainText(QStringList{u"*URL"_s, FURL->text(), QString(), u"Service Name"_s,
                                        FServiceName->text(), QString(), u"Port Name"_s,
                                        FPortName->text()}
                                .join(u'\n'));
}

void TfrSyncWebService::UpdateProxyEnabled() {
  FProxy->setEnabled(FUseProxy->isChecked());
}

void TfrSyncWebService::ClearControls() {
  for (QLineEdit* field : {FURL, FServiceName, FPortName, FUserName, FPassword, FVerify,
                           FProxyHost, FProxyPort, FProxyUserName, FProxyPassword, FProxyVerify})
    field->clear();
  FUseProxy->setChecked(false);
}

void TfrSyncWebService::InitControls() {
  if (const std::optional<TStoredWebServiceSettings> stored =
          ReadStoredWebServiceSettings(FSettingsFile)) {
    // The stored service name decides whether the WSDL or the URL goes into the URL field. Verify
    // gets the same password so that validation passes, and the proxy fields are left as they are.
    FURL->setText(stored->ServiceName.isEmpty() ? stored->URL : stored->WSDL);
    FServiceName->setText(stored->ServiceName);
    FPortName->setText(stored->PortName);
    FUserName->setText(stored->UserName);
    FPassword->setText(stored->Password);
    FVerify->setText(stored->Password);
  }
  UpdateSimpleText();
  UpdateProxyEnabled();
}

void TfrSyncWebService::DoLoad() {
  if (!SyncItem())
    return;
  // Assumes the item is a TSyncWebService, the only type AcceptsSyncItem accepts.
  const auto& transfer = *static_cast<TSyncWebService*>(SyncItem());
  FURL->setText(transfer.WebServiceName().isEmpty() ? transfer.URL() : transfer.WSDL());
  FServiceName->setText(transfer.WebServiceName());
  FPortName->setText(transfer.Port());
  FUserName->setText(transfer.UserName());
  FPassword->setText(transfer.Password());
  FProxyUserName->setText(transfer.ProxyUserName());
  FProxyPassword->setText(transfer.ProxyPassword());
  FProxyHost->setText(transfer.ProxyHost());
  // A negative port or an empty host leaves the port field empty.
  FProxyPort->setText(transfer.ProxyPort() < 0 || transfer.ProxyHost().isEmpty()
                          ? QString()
                          : QString::number(transfer.ProxyPort()));
  // The proxy box is checked only when host, port, user name and password are all non-empty; e.g.
  // a loaded host and port without a user name leave it unchecked.
  FUseProxy->setChecked(!FProxyUserName->text().isEmpty() &&
                        !FProxyPassword->text().isEmpty() && !FProxyHost->text().isEmpty() &&
                        !FProxyPort->text().isEmpty());
  UpdateSimpleText();
  UpdateProxyEnabled();
}

void TfrSyncWebService::DoStore() {
  auto& transfer = *static_cast<TSyncWebService*>(SyncItem());
  const QString serviceName = FServiceName->text().trimmed();
  // A non-empty trimmed service name stores the URL field as the WSDL and clears the URL;
  // otherwise the field is stored as the URL and the WSDL is cleared. The service name is stored
  // trimmed, and the other fields are stored as typed.
  if (!serviceName.isEmpty()) {
    transfer.SetWSDL(FURL->text());
    transfer.SetURL(QString());
  } else {
    transfer.SetURL(FURL->text());
    transfer.SetWSDL(QString());
  }
  transfer.SetWebServiceName(serviceName);
  transfer.SetPort(FPortName->text());
  transfer.SetUserName(FUserName->text());
  transfer.SetPassword(FPassword->text());
  // Without the proxy, every proxy setting is cleared and the port is stored as -1, which DoLoad
  // shows as an empty field.
  if (!FUseProxy->isChecked()) {
    transfer.SetProxyHost(QString());
    transfer.SetProxyUserName(QString());
    transfer.SetProxyPassword(QString());
    transfer.SetProxyPort(-1);
  } else {
    transfer.SetProxyHost(FProxyHost->text());
    bool isNumber = false;
    // An empty or non-numeric port is stored as -1.
    const int port = FProxyPort->text().trimmed().toInt(&isNumber);
    transfer.SetProxyPort(isNumber ? port : -1);
    transfer.SetProxyUserName(FProxyUserName->text());
    transfer.SetProxyPassword(FProxyPassword->text());
  }
}

void TfrSyncWebService::ValidateFields(QList<TFieldError>& errors) {
  // The mismatch is checked only when the password has non-whitespace text. The proxy pair is
  // checked only while the proxy is in use.
  if (!FPassword->text().trimmed().isEmpty() && FPassword->text() != FVerify->text())
    errors.append({PasswordMismatch, FVerify});
  if (FUseProxy->isChecked() && !FProxyPassword->text().trimmed().isEmpty() &&
      FProxyPassword->text() != FProxyVerify->text())
    errors.append({PasswordMismatch, FProxyVerify});
}

// Maps the transfer's own error texts to this page's texts and fields through Translate. Each
// message is looked up before it is translated. If a URL, WSDL, service or port message is
// present, the advanced view opens so that its field can be seen.
void TfrSyncWebService::AdjustItemErrors(QList<TFieldError>& errors) {
  bool advancedField = false;
  auto translate = [&](const QString& message, const QString& text, QLineEdit* field,
                       bool advanced) {
    for (const TFieldError& error : errors)
      if (error.Text == message)
        advancedField = advancedField || advanced;
    Translate(errors, message, text, field);
  };
  translate(u"Webservice URL cannot be blank"_s, u"Invalid Web Service URL"_s, FURL, true);
  translate(u"Webservice WSDL cannot be blank"_s, u"Invalid Web Service URL"_s, FURL, true);
  translate(u"Webservice Name cannot be blank"_s, u"Invalid Service Name"_s, FServiceName, true);
  translate(u"Webservice Port Name cannot be blank"_s, u"Invalid Port Name"_s, FPortName, true);
  translate(u"Webservice Username cannot be blank"_s, u"Invalid User Name"_s, FUserName, false);
  translate(u"Webservice Password cannot be blank"_s, u"Invalid Password"_s, FPassword, false);
  translate(u"Webservice Proxy Port invalid or not set."_s, u"Invalid Proxy Port"_s, FProxyPort,
            false);
  translate(u"Webservice Proxy Username cannot be blank."_s, u"Invalid Proxy User Name"_s,
            FProxyUserName, false);
  if (advancedField)
    SetAdvanced(true);
}

QStringList TfrSyncWebService::Summarize() const {
  // The heading uses the delivery caption, and the values are trimmed as they are in DoStore's
  // service name.
  QStringList lines{FormatMsg(u"%1 Settings"_s, DeliveryCaption()),
                    SummaryLine(u"URL"_s, FURL->text().trimmed()),
                    SummaryLine(u"Service Name"_s, FServiceName->text().trimmed()),
                    SummaryLine(u"Port Name"_s, FPortName->text().trimmed()),
                    SummaryLine(u"User Name"_s, FUserName->text().trimmed())};
  // The checkbox's own text, passed through PlainCaption, labels the proxy line.
  const QString proxyCaption = PlainCaption(FUseProxy->text());
  if (FUseProxy->isChecked())
    lines << SummaryLine(proxyCaption, u"Yes"_s)
          << SummaryLine(u"Host"_s, FProxyHost->text().trimmed())
          << SummaryLine(u"Port"_s, FProxyPort->text().trimmed())
          << SummaryLine(u"User Name"_s, FProxyUserName->text().trimmed());
  else
    lines << SummaryLine(proxyCaption, u"No"_s);
  return lines;
}

}  // namespace qvpsync
