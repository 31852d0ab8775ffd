/*
 * Builds the login pages that edit a database object's connection settings. The base page owns the
 * path, login name and password fields and copies them to and from a TSyncBaseDB. The InterBase
 * page adds an alias list that is kept in step with the path field. The Oracle page builds a
 * read-only path from host, port and SID. DoLoad and DoStore route to ShowConnectionInfo and
 * SetFormToConnectionInfo, and every typed change funnels through FieldChanged, which emits
 * ValidPathChange. CacheCurrentConnectionInfo and RestoreConnectionInfoFromCache copy the database
 * object's own values into FCache and back, and never touch the fields.
 */
#include "ui/frLogin.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Databases/SyncIB.h"
#include "Databases/SyncOracle.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Each field gets an object name so it can be looked up by name; the caller's parent owns it.
QLineEdit* NewField(QWidget* parent, const QString& name) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  return field;
}

// A combo box whose list is refreshed each time it drops down.
class TRefreshingComboBox : public QComboBox {
public:
  // Runs before the list opens. An empty function is skipped.
  std::function<void()> BeforePopup;
  using QComboBox::QComboBox;
  // The callback runs before the base class opens the list, so the list shows items read at that
  // moment.
  void showPopup() override {
    if (BeforePopup)
      BeforePopup();
    QComboBox::showPopup();
  }
};

}  // namespace

// Creates the shared fields and the path label but adds no rows. Each subclass places them in
// FForm in its own order.
TfrBaseLogin::TfrBaseLogin(IDialogService& dialogs, QWidget* parent)
    : TfrSyncBase(dialogs, parent) {
  FForm = new QFormLayout();
  FPath = NewField(this, u"edtPath"_s);
  FLoginName = NewField(this, u"edtLoginName"_s);
  FPassword = NewField(this, u"edtPassword"_s);
  FPassword->setEchoMode(QLineEdit::Password);
  FPathLabel = new QLabel(u"&Path"_s, this);
  FPathLabel->setBuddy(FPath);
  auto* layout = new QVBoxLayout(this);
  // With zero margins, the form lines up with whatever page contains this frame.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(FForm);
  // textEdited fires only on user edits, not on setText. Filling the fields from code therefore
  // never reaches FieldChanged.
  for (QLineEdit* field : {FPath, FLoginName, FPassword})
    connect(field, &QLineEdit::textEdited, this, &TfrBaseLogin::FieldChanged);
}

// Load does not trigger FieldChanged, because it fills the fields with setText. The explicit call
// afterwards recomputes the path hint and emits the completeness for the freshly loaded values.
void TfrBaseLogin::LoadDBInfo(TSyncBaseDB* db) {
  SetSyncItem(db);
  Load();
  FieldChanged();
}

// Assumes the sync item is a TSyncBaseDB, as set by LoadDBInfo.
TSyncBaseDB* TfrBaseLogin::DBInfo() const {
  return static_cast<TSyncBaseDB*>(SyncItem());
}

// RefreshPath runs first, so the tooltip and SettingsComplete see the recomputed path.
void TfrBaseLogin::FieldChanged() {
  RefreshPath();
  FPath->setToolTip(FPath->text());
  emit ValidPathChange(SettingsComplete());
}

// A no-op hook; the Oracle page instead updates its path in its own edit handler before calling
// FieldChanged.
void TfrBaseLogin::RefreshPath() {}

QString TfrBaseLogin::GetPath() const {
  return FPath->text().trimmed();
}

// Path and login name are trimmed but the password is not. A login of "  " is incomplete, while a
// password of "  " counts as given.
bool TfrBaseLogin::SettingsComplete() const {
  return !GetPath().isEmpty() && !FLoginName->text().trimmed().isEmpty() &&
         !FPassword->text().isEmpty();
}

void TfrBaseLogin::ShowConnectionInfo() {
  const TSyncBaseDB* db = DBInfo();
  FLoginName->setText(db->UserName());
  FPassword->setText(db->Password());
  FPath->setText(db->DBPath());
}

// The user name and path are stored trimmed; the password is stored exactly as typed.
void TfrBaseLogin::SetFormToConnectionInfo() {
  TSyncBaseDB* db = DBInfo();
  db->SetUserName(FLoginName->text().trimmed());
  db->SetPassword(FPassword->text());
  db->SetDBPath(GetPath());
}

// Reads from the database object, not from the fields. Unsaved edits are therefore not cached.
void TfrBaseLogin::CacheCurrentConnectionInfo() {
  const TSyncBaseDB* db = DBInfo();
  FCache.UserName = db->UserName();
  FCache.Password = db->Password();
  FCache.DBPath = db->DBPath();
}

// Only the database object changes; the fields keep showing their values until ShowConnectionInfo
// runs again.
void TfrBaseLogin::RestoreConnectionInfoFromCache() {
  TSyncBaseDB* db = DBInfo();
  db->SetUserName(FCache.UserName);
  db->SetPassword(FCache.Password);
  db->SetDBPath(FCache.DBPath);
}

TfrLoginIB::TfrLoginIB(IDialogService& dialogs, TAliasFileLocations aliasLocations,
                       QWidget* parent)
    : TfrBaseLogin(dialogs, parent), FAliasLocations(std::move(aliasLocations)) {
  setObjectName(u"frLoginIB"_s);
  // Each drop-down re-reads the alias files through FillAliases, so aliases added while the page
  // is open appear.
  auto* alias = new TRefreshingComboBox(this);
  alias->BeforePopup = [this] { FillAliases(); };
  FAlias = alias;
  FAlias->setObjectName(u"cbAlias"_s);
  // Only listed aliases or the blank entry can be chosen.
  FAlias->setEditable(false);
  FAlias->setMinimumContentsLength(24);
  auto* aliasLabel = new QLabel(u"&Alias"_s, this);
  aliasLabel->setBuddy(FAlias);
  FPathLabel->setText(u"Alias &Path"_s);
  auto* loginLabel = new QLabel(u"&Login Name"_s, this);
  loginLabel->setBuddy(FLoginName);
  auto* passwordLabel = new QLabel(u"Pass&word"_s, this);
  passwordLabel->setBuddy(FPassword);
  Form()->addRow(aliasLabel, FAlias);
  Form()->addRow(FPathLabel, FPath);
  Form()->addRow(loginLabel, FLoginName);
  Form()->addRow(passwordLabel, FPassword);
  setTabOrder(FAlias, FPath);
  setTabOrder(FPath, FLoginName);
  setTabOrder(FLoginName, FPassword);
  // activated fires only when the user picks an entry, so setting the index from code does not
  // resolve a path.
  connect(FAlias, &QComboBox::activated, this, [this] { AliasChosen(); });
  // The base constructor connected FPath first, so FieldChanged runs before PathTyped on each
  // edit.
  connect(FPath, &QLineEdit::textEdited, this, [this] { PathTyped(); });
  FillAliases();
}

// Index 0 is the blank "no alias" entry, and -1 means an empty list. Both give an empty string.
// Otherwise the result is the stored alias name, not the display text.
QString TfrLoginIB::Alias() const {
  return FAlias->currentIndex() <= 0 ? QString() : FAlias->currentData().toString();
}

// Rebuilds the list and re-selects the previous alias by name. MatchFixedString compares
// case-insensitively, so "Main" finds "MAIN". If the alias is no longer listed, findData gives -1
// and the blank entry is chosen.
void TfrLoginIB::FillAliases() {
  const QString chosen = Alias();
  // FUpdating makes AliasChosen ignore the call while the list is rebuilt and re-selected.
  FUpdating = true;
  FAlias->clear();
  FAlias->addItem(QString(), QString());
  TExtAliasList aliases(TAliasDBType::adtIB, FAliasLocations);
  aliases.Refresh();
  for (const TExtAlias& alias : aliases.Items())
    FAlias->addItem(alias.DisplayName, alias.AliasName);
  const int index = chosen.isEmpty() ? 0 : FAlias->findData(chosen, Qt::UserRole,
                                                            Qt::MatchFixedString);
  FAlias->setCurrentIndex(index < 0 ? 0 : index);
  FUpdating = false;
}

// Re-reads the alias files and looks up the chosen name. If it is found, its path replaces the
// path field; otherwise the path stays as typed. Either way, FieldChanged reports the result.
void TfrLoginIB::AliasChosen() {
  if (FUpdating)
    return;
  TExtAliasList aliases(TAliasDBType::adtIB, FAliasLocations);
  aliases.Refresh();
  if (const std::optional<TExtAlias> alias = aliases.Find(Alias()))
    FPath->setText(alias->Path);
  FieldChanged();
}

// Matching is trimmed and case-insensitive, and the first match wins. For example, typing
// "c:\db\x.fdb" selects an alias whose path is "C:\DB\X.FDB ". An empty path never matches and
// selects the blank entry.
void TfrLoginIB::PathTyped() {
  // The alias whose path is the typed one, else none (the typed path stays).
  const QString typed = FPath->text().trimmed();
  TExtAliasList aliases(TAliasDBType::adtIB, FAliasLocations);
  aliases.Refresh();
  QString found;
  for (const TExtAlias& alias : aliases.Items())
    if (!typed.isEmpty() && alias.Path.trimmed().compare(typed, Qt::CaseInsensitive) == 0) {
      found = alias.AliasName;
      break;
    }
  // Selecting from code must not feed back into AliasChosen and overwrite the typed path.
  FUpdating = true;
  const int index = found.isEmpty() ? 0 : FAlias->findData(found, Qt::UserRole,
                                                           Qt::MatchFixedString);
  FAlias->setCurrentIndex(index < 0 ? 0 : index);
  FUpdating = false;
}

void TfrLoginIB::RefreshPath() {}

// The base fills the fields, then the list is re-read and the object's alias is selected. An alias
// that is not listed shows the blank entry, while the path field still shows the object's path.
void TfrLoginIB::ShowConnectionInfo() {
  TfrBaseLogin::ShowConnectionInfo();
  const auto* ib = static_cast<const TSyncIB*>(DBInfo());
  FillAliases();
  const int index = ib->Alias().isEmpty()
                        ? 0
                        : FAlias->findData(ib->Alias(), Qt::UserRole, Qt::MatchFixedString);
  FAlias->setCurrentIndex(index < 0 ? 0 : index);
}

// Stores the same fields as the base class, plus the alias, without calling it.
void TfrLoginIB::SetFormToConnectionInfo() {
  auto* ib = static_cast<TSyncIB*>(DBInfo());
  ib->SetUserName(FLoginName->text().trimmed());
  ib->SetPassword(FPassword->text());
  // The alias first: a changed alias resolves the path, which the typed path then replaces.
  ib->SetAlias(Alias());
  ib->SetDBPath(GetPath());
}

void TfrLoginIB::CacheCurrentConnectionInfo() {
  TfrBaseLogin::CacheCurrentConnectionInfo();
  FCache.Alias = static_cast<const TSyncIB*>(DBInfo())->Alias();
}

// Uses the same alias-then-path order as SetFormToConnectionInfo, so the cached path is set last.
void TfrLoginIB::RestoreConnectionInfoFromCache() {
  auto* ib = static_cast<TSyncIB*>(DBInfo());
  ib->SetUserName(FCache.UserName);
  ib->SetPassword(FCache.Password);
  ib->SetAlias(FCache.Alias);
  ib->SetDBPath(FCache.DBPath);
}

TfrLoginOra::TfrLoginOra(IDialogService& dialogs, QWidget* parent)
    : TfrBaseLogin(dialogs, parent) {
  setObjectName(u"frLoginOra"_s);
  FHost = NewField(this, u"edtHost"_s);
  FPort = NewField(this, u"edtPort"_s);
  FSID = NewField(this, u"edtSID"_s);
  FGUID = NewField(this, u"edtGUID"_s);
  // The path is derived from host, port and SID, so it can be neither typed nor tabbed into.
  FPath->setReadOnly(true);
  FPath->setFocusPolicy(Qt::NoFocus);
  auto add = [this](const QString& caption, QLineEdit* field) {
    auto* label = new QLabel(caption, this);
    label->setBuddy(field);
    Form()->addRow(label, field);
  };
  add(u"&Host"_s, FHost);
  add(u"P&ort"_s, FPort);
  add(u"&SID"_s, FSID);
  // Reuses the base path label, which keeps its "&Path" caption here.
  Form()->addRow(FPathLabel, FPath);
  add(u"&Login Name"_s, FLoginName);
  add(u"Pass&word"_s, FPassword);
  add(u"&GUID"_s, FGUID);
  setTabOrder(FHost, FPort);
  setTabOrder(FPort, FSID);
  setTabOrder(FSID, FLoginName);
  setTabOrder(FLoginName, FPassword);
  setTabOrder(FPassword, FGUID);
  // Each of these edits rewrites the shown path before FieldChanged. Login name and password reach
  // FieldChanged only through the base connection.
  for (QLineEdit* field : {FHost, FPort, FSID, FGUID})
    connect(field, &QLineEdit::textEdited, this, [this] {
      FPath->setText(GetPath());
      FieldChanged();
    });
}

// Empty unless host, a numeric port and SID are all given. The port is re-printed from its number:
// host "db", port " 01521 " and SID "ORCL" give "db:1521:ORCL", while port "abc" gives "".
QString TfrLoginOra::GetPath() const {
  bool isNumber = false;
  const int port = FPort->text().trimmed().toInt(&isNumber);
  if (FHost->text().trimmed().isEmpty() || !isNumber || FSID->text().trimmed().isEmpty())
    return {};
  return FHost->text().trimmed() + u':' + QString::number(port) + u':' + FSID->text().trimmed();
}

// The base check calls this class's GetPath through the virtual call, so an unbuilt path also
// fails. A GUID is required on top.
bool TfrLoginOra::SettingsComplete() const {
  return TfrBaseLogin::SettingsComplete() && !FGUID->text().trimmed().isEmpty();
}

// Fills every field itself instead of calling the base class. A port of zero or less shows as
// empty. The path is composed last, from the fields just filled.
void TfrLoginOra::ShowConnectionInfo() {
  const auto* oracle = static_cast<const TSyncOracle*>(DBInfo());
  FLoginName->setText(oracle->UserName());
  FPassword->setText(oracle->Password());
  FHost->setText(oracle->Host());
  FPort->setText(oracle->Port() > 0 ? QString::number(oracle->Port()) : QString());
  FSID->setText(oracle->SID());
  FGUID->setText(oracle->MyGUID());
  FPath->setText(GetPath());
}

// A port that is not a number is stored as -1, which ShowConnectionInfo then shows as empty. Host,
// SID and GUID are stored untrimmed, and no path is stored.
void TfrLoginOra::SetFormToConnectionInfo() {
  auto* oracle = static_cast<TSyncOracle*>(DBInfo());
  oracle->SetUserName(FLoginName->text().trimmed());
  oracle->SetPassword(FPassword->text());
  bool isNumber = false;
  const int port = FPort->text().trimmed().toInt(&isNumber);
  oracle->SetPort(isNumber ? port : -1);
  oracle->SetHost(FHost->text());
  oracle->SetSID(FSID->text());
  oracle->SetMyGUID(FGUID->text());
}

// No path is cached, since the Oracle path is composed from host, port and SID.
void TfrLoginOra::CacheCurrentConnectionInfo() {
  const auto* oracle = static_cast<const TSyncOracle*>(DBInfo());
  FCache.UserName = oracle->UserName();
  FCache.Password = oracle->Password();
  FCache.Host = oracle->Host();
  FCache.Port = oracle->Port();
  FCache.SID = oracle->SID();
  FCache.MyGUID = oracle->MyGUID();
}

void TfrLoginOra::RestoreConnectionInfoFromCache() {
  auto* oracle = static_cast<TSyncOracle*>(DBInfo());
  oracle->SetUserName(FCache.UserName);
  oracle->SetPassword(FCache.Password);
  oracle->SetHost(FCache.Host);
  oracle->SetPort(FCache.Port);
  oracle->SetSID(FCache.SID);
  oracle->SetMyGUID(FCache.MyGUID);
}

}  // namespace qvpsync
