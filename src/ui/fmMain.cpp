/*
 * Builds and drives the main window: the "My Database" form and the operation buttons on the left,
 * the partner list on the right, and three status-bar labels. The window owns at most one database
 * object in FDB. Login, LogOut and SetDBInfo replace it and then call DisplayDatabase, which
 * empties everything through Reset and refills it from the database, showing only the buttons its
 * state allows. Each wizard, the unresolved-log viewer and a GUID removal refresh the database
 * afterwards, and a failed refresh logs out. Every modal window runs through ExecDialog, and the
 * window geometry is read from the settings file at start and written back on close.
 */
#include "ui/fmMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/ProgramVersion.h"
#include "base/SyncLists.h"
#include "desktop/DesktopContext.h"
#include "desktop/DialogService.h"
#include "desktop/GUIDRemover.h"
#include "desktop/SyncRefreshController.h"
#include "framework/SyncBaseController.h"
#include "startup/CmdLineHelpers.h"
#include "startup/DatabaseKeys.h"
#include "startup/SyncCmdParams.h"
#include "startup/SyncFactories.h"
#include "ui/AppTitle.h"
#include "ui/WaitCursor.h"
#include "ui/SyncWizards.h"
#include "ui/fmUnresolvedLogViewer.h"
#include "ui/fmLogin.h"
#include "ui/fmSyncSchedTasks.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Each partner row keeps its GUID number under this role in column 0, where SelectedGuidNos reads
// it back.
constexpr int GuidNoRole = Qt::UserRole;


// Kind 0 means the button opens no wizard; the constructor routes the viewer and task-list buttons
// before it tests for 0.
int WizardKindOf(TOperationButton button) {
  switch (button) {
    case TOperationButton::SyncActivate:
      return WizardKindSyncActivate;
    case TOperationButton::InitialSyncOut:
      return WizardKindInitialSyncOut;
    case TOperationButton::InitialSyncIn:
      return WizardKindInitialSyncIn;
    case TOperationButton::SyncOut:
      return WizardKindSyncOut;
    case TOperationButton::SyncIn:
      return WizardKindSyncIn;
    case TOperationButton::VellInitialSyncOut:
      return WizardKindVellInitialSyncOut;
    case TOperationButton::ViewUnresolvedLog:
    case TOperationButton::ScheduledTasks:
      break;
  }
  // Reached by the two non-wizard buttons.
  return 0;
}

// Strips the spaces from the caption, so a caption "Sync Out" would give "btnSyncOut".
QString ButtonName(TOperationButton button) {
  return u"btn"_s + OperationButtonCaption(button).remove(u' ');
}

// The about window: program, versions and, with a database, its versions and driver list.
class TfmAbout : public QDialog {
public:
  // db is null when nobody is logged in; then the database version lines and the driver group are
  // left out.
  TfmAbout(const TSyncBaseDB* db, QWidget* parent) : QDialog(parent) {
    setObjectName(u"fmAbout"_s);
    setWindowTitle(u"About"_s);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(ApplicationTitle(), this);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    QStringList lines{
        FormatMsg(u"%1: %2 - dated %3"_s, u"Version"_s, ProgramFileVersion(),
                  ProgramDate().toString(u"MM/dd/yy"_s)),
        FormatMsg(u"%1: %2"_s, u"Sync Database Version"_s, SyncSchemaVersion),
        FormatMsg(u"%1: %2"_s, u"Sync File Version"_s, SyncFileVersion)};
    // Both version lines are read from the database object each time the window opens.
    if (db) {
      lines << FormatMsg(u"%1: %2"_s, u"Quorvex Version"_s, db->QVPVersionNo())
            << FormatMsg(u"%1: %2"_s, u"ZNW Version"_s, db->ZNWVersion());
    }
    auto* text = new QLabel(lines.join(u'\n'), this);
    text->setObjectName(u"lblAbout"_s);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    if (db) {
      auto* drivers = new QGroupBox(u"Driver Information"_s, this);
      auto* driverText = new QLabel(db->DriverInfo().join(u'\n'), drivers);
      driverText->setObjectName(u"lblDrivers"_s);
      driverText->setWordWrap(true);
      (new QVBoxLayout(drivers))->addWidget(driverText);
      layout->addWidget(drivers);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(u"OK"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
  }
};

}  // namespace

TfmMain::TfmMain(const TDesktopContext& context, QWidget* parent,
                 TAliasFileLocations aliasLocations)
    : QMainWindow(parent), FContext(context), FAliasLocations(std::move(aliasLocations)) {
  setObjectName(u"fmMain"_s);
  setWindowTitle(ApplicationTitle());
  // The default runs the dialog's own exec(); tests swap in their own runner.
  ExecDialog = [](QDialog& dialog) { return dialog.exec(); };

  auto* central = new QWidget(this);
  auto* myDatabase = new QGroupBox(u"My Database"_s, central);
  myDatabase->setObjectName(u"grpMyDatabase"_s);
  auto* form = new QFormLayout(myDatabase);
  // DisplayDatabase finds each value label in FValues by this caption, so these captions are the
  // keys MyDatabaseValues' labels must match.
  for (const QString& label : {u"GUID No"_s, u"GUID"_s, u"Title"_s, u"Enabled"_s, u"Activated"_s,
                               u"Primary"_s, u"CC Data Allowed"_s}) {
    auto* valueLabel = new QLabel(myDatabase);
    // "CC Data Allowed" gives "lblCCDataAllowed".
    valueLabel->setObjectName(u"lbl"_s + QString(label).remove(u' '));
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A GUID is long: it breaks at its hyphens instead of widening the panel.
    valueLabel->setWordWrap(true);
    form->addRow(label + u':', valueLabel);
    FValues[label] = valueLabel;
  }
  auto* optionsLabel = new QLabel(u"  Options"_s, central);
  optionsLabel->setObjectName(u"lblOptions"_s);
  auto* buttonsLayout = new QVBoxLayout();
  buttonsLayout->setSpacing(1);
  // Buttons follow the AllOperationButtons order. Each one opens the task list, the unresolved log
  // or a wizard, or stays disabled with a tooltip when it has no wizard kind or that kind is
  // unavailable.
  for (const TOperationButton button : AllOperationButtons) {
    auto* push = new QPushButton(OperationButtonCaption(button), central);
    push->setObjectName(ButtonName(button));
    buttonsLayout->addWidget(push);
    FButtons[button] = push;
    const int kind = WizardKindOf(button);
    if (button == TOperationButton::ScheduledTasks) {
      connect(push, &QPushButton::clicked, this, &TfmMain::OpenScheduledTasks);
    } else if (button == TOperationButton::ViewUnresolvedLog) {
      connect(push, &QPushButton::clicked, this, &TfmMain::OpenUnresolvedLog);
    } else if (kind == 0 || !IsWizardKindAvailable(kind)) {
      push->setEnabled(false);
      push->setToolTip(u"Not available in this version"_s);
    } else {
      connect(push, &QPushButton::clicked, this, [this, kind] { OpenWizard(kind); });
    }
  }
  auto* leftPanel = new QWidget(central);
  leftPanel->setObjectName(u"pnlLeft"_s);
  // Caps the left panel at about 52 average characters, so the remote list, stretched at factor 1
  // below, takes the rest of the width.
  leftPanel->setMaximumWidth(fontMetrics().averageCharWidth() * 52);
  auto* left = new QVBoxLayout(leftPanel);
  left->setContentsMargins(0, 0, 0, 0);
  left->addWidget(myDatabase);
  left->addWidget(optionsLabel);
  left->addSpacing(6);
  left->addLayout(buttonsLayout);
  left->addStretch();

  auto* remote = new QGroupBox(u"Remote Databases"_s, central);
  remote->setObjectName(u"grpRemoteDatabases"_s);
  FList = new QTreeWidget(remote);
  FList->setObjectName(u"lvRemoteDatabases"_s);
  FList->setRootIsDecorated(false);
  FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FList->setHeaderLabels(PartnerColumns());
  FList->setContextMenuPolicy(Qt::CustomContextMenu);
  // A fresh menu is built on each request, so it reflects the current selection; the unique_ptr
  // deletes it once exec returns.
  connect(FList, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    std::unique_ptr<QMenu> menu = MakeListMenu();
    menu->exec(FList->viewport()->mapToGlobal(at));
  });
  (new QVBoxLayout(remote))->addWidget(FList);

  auto* main = new QHBoxLayout(central);
  main->addWidget(leftPanel);
  main->addWidget(remote, 1);
  setCentralWidget(central);

  FStatusLogin = new QLabel(this);
  FStatusAlias = new QLabel(this);
  FStatusPath = new QLabel(this);
  FStatusLogin->setObjectName(u"lblStatusLogin"_s);
  FStatusAlias->setObjectName(u"lblStatusAlias"_s);
  FStatusPath->setObjectName(u"lblStatusPath"_s);
  for (QLabel* label : {FStatusLogin, FStatusAlias, FStatusPath})
    label->setContentsMargins(4, 0, 16, 0);
  statusBar()->addWidget(FStatusLogin);
  statusBar()->addWidget(FStatusAlias);
  // The path label takes the remaining status-bar width.
  statusBar()->addWidget(FStatusPath, 1);

  BuildMenus();
  const QSettings settings(SettingsFile(), QSettings::IniFormat);
  // restoreGeometry fails when the key is missing or unreadable, and the window then starts at 980
  // by 560.
  if (!restoreGeometry(settings.value(u"MAINWINDOW/GEOMETRY"_s).toByteArray()))
    resize(980, 560);
  // The window starts empty: every button is hidden and Log Out is disabled.
  Reset();
}

TfmMain::~TfmMain() = default;

QString TfmMain::SettingsFile() const {
  return FContext.SettingsFile;
}

void TfmMain::BuildMenus() {
  QMenu* file = menuBar()->addMenu(u"&File"_s);
  FLogIn = file->addAction(u"Log &In"_s, this, [this] { Login(); });
  FLogOut = file->addAction(u"Log &Out"_s, this, &TfmMain::LogOut);
  file->addSeparator();
  file->addAction(u"E&xit"_s, this, &QWidget::close);
  QAction* about = menuBar()->addAction(u"&About"_s);
  connect(about, &QAction::triggered, this, &TfmMain::ShowAbout);
}

// The current object is taken out of FDB; without one, a new object of the command-line kind is
// made under the desktop's controller.
bool TfmMain::Login() {
  const TSyncCmdParams& params = FContext.CmdLineParams;
  std::unique_ptr<TSyncBaseDB> db = std::move(FDB);
  if (!db) {
    const TDatabaseClass kind = DatabaseClassForKind(params);
    db = kind.Create(&FContext.SyncParent);
  }
  try {
    // The first login window of the process reads every command-line database key. Any later login
    // reads only the three cache keys and empties the server password.
    if (TfmLogin::InstancesCreatedCount() > 0) {
      TSyncCmdParams cacheKeys = params;
      cacheKeys.Filter({u"DISABLECACHE"_s, u"REFRESHCACHE"_s, u"CACHEFILE"_s});
      ReadDatabaseCmdKeys(*db, cacheKeys);
      db->SetServerPassword(QString());
    } else {
      ReadDatabaseCmdKeys(*db, params);
    }
  } catch (const std::exception& e) {
    FContext.Dialogs.ShowMessage(this, TMessageKind::Error, ExceptionMessage(e));
  }
  TfmLogin login(FContext, this, FAliasLocations);
  login.LoadDBInfo(std::move(db));
  const bool accepted = ExecDialog(login) == QDialog::Accepted;
  // The object is taken back even on Cancel, because the login window may have replaced it. Cancel
  // then frees it, so cancelling always leaves the window logged out, even after an earlier login.
  FDB = login.TakeDBInfo();
  if (!accepted)
    FDB.reset();
  DisplayDatabase();
  return LoggedIn();
}

void TfmMain::LogOut() {
  FDB.reset();
  DisplayDatabase();
}

void TfmMain::SetDBInfo(std::unique_ptr<TSyncBaseDB> db) {
  FDB = std::move(db);
  DisplayDatabase();
}

// No database: false with nothing shown. On failure the error is shown and LogOut frees FDB and
// empties the display before false is returned.
bool TfmMain::RefreshDatabase() {
  if (!FDB)
    return false;
  try {
    const TWaitCursor wait;
    std::unique_ptr<TSyncRefreshController> refresh =
        CreateSync<TSyncRefreshController>(&FContext.SyncParent, *FDB);
    // Makes a failed refresh arrive as an exception in the catch below.
    refresh->SetRaiseOnError(true);
    refresh->Execute();
  } catch (const std::exception& e) {
    FContext.Dialogs.ShowMessage(this, TMessageKind::Error, ExceptionMessage(e));
    LogOut();
    return false;
  }
  return true;
}

// Log In is left enabled; only the display, the buttons and Log Out are reset.
void TfmMain::Reset() {
  for (auto& [label, value] : FValues)
    value->clear();
  FList->clear();
  for (auto& [button, push] : FButtons)
    push->setVisible(false);
  FLogOut->setEnabled(false);
  FStatusLogin->clear();
  FStatusAlias->clear();
  FStatusPath->clear();
}

void TfmMain::DisplayDatabase() {
  // Reset first, so values from an earlier database never survive.
  Reset();
  if (!FDB)
    return;
  const TSyncBaseDB& db = *FDB;
  FLogOut->setEnabled(true);
  for (const TLabelledValue& value : MyDatabaseValues(db))
    FValues[value.Label]->setText(value.Value);
  // Line breaks may fall after the GUID's hyphens (a hyphen before a digit is no break otherwise).
  QString guid = FValues[u"GUID"_s]->text();
  // "1234-ABCD" becomes "1234-" plus a zero-width space plus "ABCD"; the tooltip strips those
  // spaces again to show the plain GUID.
  FValues[u"GUID"_s]->setText(guid.replace(u"-"_s, u"-\u200B"_s));
  FValues[u"GUID"_s]->setToolTip(FValues[u"GUID"_s]->text().remove(QChar(0x200B)));
  for (const TSyncGuidItem* item : PartnerIdentities(db)) {
    auto* row = new QTreeWidgetItem(FList, PartnerRow(*item));
    row->setData(0, GuidNoRole, item->GuidNo());
  }
  for (int i = 0; i < FList->columnCount(); ++i)
    FList->resizeColumnToContents(i);
  FStatusLogin->setText(FormatMsg(u"%1 = %2"_s, u"Login Name"_s, db.UserName()));
  FStatusAlias->setText(FormatMsg(u"%1 = %2"_s, u"DB Alias"_s, db.DBPathTitle()));
  FStatusPath->setText(FormatMsg(u"%1 = %2"_s, u"DB Path"_s, db.DBPath()));
  ArrangeButtons();
  // The warning comes each time the display is rebuilt, which includes the redisplay after every
  // refresh.
  if (db.IsSyncEnabled() && !db.InterfaceIDDefaultValid())
    FContext.Dialogs.ShowMessage(this, TMessageKind::Warning, InterfaceIDDefaultWarning());
}

// Needs a non-null FDB; it is called only from DisplayDatabase after its null check.
void TfmMain::ArrangeButtons() {
  // The layout keeps the design order and closes the gaps of the hidden buttons.
  for (const TOperationButton button : AllOperationButtons)
    FButtons[button]->setVisible(IsOperationVisible(button, *FDB));
}

QPushButton* TfmMain::OperationButton(TOperationButton button) const {
  // at() throws std::out_of_range for a button missing from the map; the constructor adds every
  // value of AllOperationButtons.
  return FButtons.at(button);
}

// Does nothing without a database.
void TfmMain::OpenWizard(int kind) {
  if (!FDB)
    return;
  try {
    std::unique_ptr<TfmSyncBaseBuilder> wizard =
        MakeWizardForm(kind, FContext, *FDB, this, MakeScheduler);
    // A sync out/in wizard gets the same ExecDialog, so its own modal windows run the way the main
    // window's do.
    if (auto* operation = dynamic_cast<TfmSyncOutInWizard*>(wizard.get()))
      operation->ExecDialog = ExecDialog;
    ExecDialog(*wizard);
  } catch (const std::exception& e) {
    FContext.Dialogs.ShowMessage(this, TMessageKind::Error, ExceptionMessage(e));
  }
  // The refresh runs after a finished, cancelled or failed wizard alike, and also when the wizard
  // could not be made.
  if (RefreshDatabase())
    DisplayDatabase();
}

void TfmMain::OpenScheduledTasks() {
  // Unlike the wizards and the viewer, no refresh follows.
  if (FDB)
    ShowScheduledTasks(FContext, *FDB, this, MakeScheduler, ExecDialog);
}

void TfmMain::OpenUnresolvedLog() {
  if (!FDB)
    return;
  TfmUnresolvedLogViewer viewer(FContext, *FDB, this);
  ExecDialog(viewer);
  if (RefreshDatabase())
    DisplayDatabase();
}

void TfmMain::CopySummaryToClipboard() {
  if (FDB)
    QApplication::clipboard()->setText(DatabaseSummaryText(*FDB));
}

QList<int> TfmMain::SelectedGuidNos() const {
  QList<int> numbers;
  for (const QTreeWidgetItem* item : FList->selectedItems())
    numbers.append(item->data(0, GuidNoRole).toInt());
  return numbers;
}

// The copy entry is always present; the remove entry appears only when RemovableGuidNo yields a
// number for the database and the current selection.
std::unique_ptr<QMenu> TfmMain::MakeListMenu() {
  auto menu = std::make_unique<QMenu>(this);
  menu->addAction(u"Copy Database Summary To Clipboard"_s, this, &TfmMain::CopySummaryToClipboard);
  if (FDB) {
    if (const std::optional<int> guidNo = RemovableGuidNo(*FDB, SelectedGuidNos()))
      menu->addAction(FormatMsg(u"Remove GUID No: %1"_s, QString::number(*guidNo)), this,
                      &TfmMain::RemoveSelectedGUID);
  }
  return menu;
}

void TfmMain::RemoveSelectedGUID() {
  if (!FDB)
    return;
  // Checked again because the method can also be called without the menu.
  const std::optional<int> guidNo = RemovableGuidNo(*FDB, SelectedGuidNos());
  if (!guidNo)
    return;
  TSyncGUIDRemover remover(FContext, *FDB, this);
  remover.RemoveGUID(*guidNo);
  // The removal re-read the identities either way: show them afresh.
  if (RefreshDatabase())
    DisplayDatabase();
}

void TfmMain::ShowAbout() {
  // A null database, when logged out, gives the about window without database details.
  TfmAbout about(FDB.get(), this);
  ExecDialog(about);
}

void TfmMain::closeEvent(QCloseEvent* event) {
  // The geometry is saved on every close, then the base class handles the event.
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  settings.setValue(u"MAINWINDOW/GEOMETRY"_s, saveGeometry());
  QMainWindow::closeEvent(event);
}

}  // namespace qvpsync
