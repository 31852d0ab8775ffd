/*
 * Implements the login dialog, which chooses a database type and tries to connect before
 * accepting. LoadDBInfo or the Database Type menu sets the database object, and MakePage then
 * replaces the page widget to match it. The page enables OK through ValidPathChange. OK runs
 * TryLogin, which applies the page's entries, runs a refresh that raises on error, and accepts
 * only if that succeeds; on failure it shows the message and puts back the entries that were
 * typed. TakeDBInfo then hands the connected database to the caller.
 */
#include "ui/fmLogin.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>

#include "Databases/SyncIB.h"
#include "Databases/SyncOracle.h"
#include "base/Exception.h"
#include "base/ProgramVersion.h"
#include "desktop/DesktopContext.h"
#include "desktop/DialogService.h"
#include "desktop/SyncRefreshController.h"
#include "framework/SyncBaseController.h"
#include "ui/AppTitle.h"
#include "ui/WaitCursor.h"
#include "ui/fmTextViewer.h"
#include "ui/frLogin.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Counts constructions only; nothing decrements it.
std::atomic<int> GLoginWindowsCreated{0};

}  // namespace

int TfmLogin::InstancesCreatedCount() {
  return GLoginWindowsCreated.load();
}

TfmLogin::TfmLogin(const TDesktopContext& context, QWidget* parent,
                   TAliasFileLocations aliasLocations)
    : QDialog(parent), FContext(context), FAliasLocations(std::move(aliasLocations)) {
  ++GLoginWindowsCreated;
  setObjectName(u"fmLogin"_s);
  setWindowTitle(u"Quorvex Synchronization Login"_s);
  auto* menuBar = new QMenuBar(this);
  QMenu* typeMenu = menuBar->addMenu(u"&Database Type"_s);
  auto* kinds = new QActionGroup(this);
  FInterBase = typeMenu->addAction(u"&InterBase"_s);
  FOracle = typeMenu->addAction(u"&Oracle"_s);
  // The two actions share a QActionGroup, which is exclusive by default, so checking one unchecks
  // the other.
  for (QAction* action : {FInterBase, FOracle}) {
    action->setCheckable(true);
    kinds->addAction(action);
    // The caption passed on still contains its "&", which ChooseDatabaseType strips.
    connect(action, &QAction::triggered, this, [this, action] { ChooseDatabaseType(action->text()); });
  }
  typeMenu->addSeparator();
  typeMenu->addAction(u"Get &Driver Information"_s, this, &TfmLogin::ShowDriverInformation);
  typeMenu->addSeparator();
  typeMenu->addAction(u"E&xit"_s, this, &QDialog::reject);

  auto* heading = new QLabel(ApplicationTitle(), this);
  heading->setObjectName(u"lblHeading"_s);
  QFont headingFont = heading->font();
  headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
  headingFont.setBold(true);
  heading->setFont(headingFont);
  auto* version = new QLabel(ProgramVersionText(), this);
  version->setObjectName(u"lblVersion"_s);
  FPageArea = new QVBoxLayout();
  auto* buttons = new QDialogButtonBox(this);
  FOk = buttons->addButton(u"OK"_s, QDialogButtonBox::AcceptRole);
  FOk->setObjectName(u"btnOK"_s);
  FOk->setDefault(true);
  // OK stays disabled until the page reports a valid path through ValidPathChange.
  FOk->setEnabled(false);
  FCancel = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
  FCancel->setObjectName(u"btnCancel"_s);
  // OK goes to TryLogin rather than accept, so the dialog closes only after a successful
  // connection.
  connect(FOk, &QPushButton::clicked, this, &TfmLogin::TryLogin);
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menuBar);
  layout->addWidget(heading);
  layout->addWidget(version);
  layout->addSpacing(8);
  layout->addLayout(FPageArea);
  layout->addStretch();
  layout->addWidget(buttons);
  setMinimumWidth(480);
}

TfmLogin::~TfmLogin() = default;

void TfmLogin::LoadDBInfo(std::unique_ptr<TSyncBaseDB> db) {
  // A null database defaults to InterBase.
  if (!db)
    db = CreateSync<TSyncIB>(&FContext.SyncParent);
  FDB = std::move(db);
  MakePage();
}

std::unique_ptr<TSyncBaseDB> TfmLogin::TakeDBInfo() {
  return std::move(FDB);
}

void TfmLogin::MakePage() {
  if (!FDB)
    throw EDeveloperException(u"Parameter Class not defined"_s);
  // The old page is deleted, and its connections with it, before the new one is added. FPage is
  // cleared first so a throw below leaves no dangling pointer.
  delete FPage;
  FPage = nullptr;
  if (dynamic_cast<TSyncIB*>(FDB.get())) {
    FPage = new TfrLoginIB(FContext.Dialogs, FAliasLocations, this);
    FInterBase->setChecked(true);
  } else if (dynamic_cast<TSyncOracle*>(FDB.get())) {
    FPage = new TfrLoginOra(FContext.Dialogs, this);
    FOracle->setChecked(true);
  } else {
    throw EDeveloperException(FDB->ClassName() + u" is an unsupported database type."_s);
  }
  FPageArea->addWidget(FPage);
  connect(FPage, &TfrBaseLogin::ValidPathChange, FOk, &QPushButton::setEnabled);
  FPage->LoadDBInfo(FDB.get());
  FPage->setFocus();
}

void TfmLogin::ChooseDatabaseType(const QString& caption) {
  // "&Oracle" becomes "Oracle". Any other caption selects InterBase.
  const QString plain = QString(caption).remove(u'&');
  const bool oracle = plain == u"Oracle"_s;
  const bool isOracle = dynamic_cast<TSyncOracle*>(FDB.get()) != nullptr;
  // Picking the type already in use keeps the current database and page, so the entries typed so
  // far survive.
  if (FDB && oracle == isOracle)
    return;
  FDB.reset();
  if (oracle)
    FDB = CreateSync<TSyncOracle>(&FContext.SyncParent);
  else
    FDB = CreateSync<TSyncIB>(&FContext.SyncParent);
  MakePage();
}

void TfmLogin::TryLogin() {
  if (!FPage || !FDB)
    return;
  // The current entries are cached before they are applied, so a failed login can put back exactly
  // what was typed.
  FPage->CacheCurrentConnectionInfo();
  try {
    // The wait cursor's scope ends with the try block, so the normal cursor is back before an
    // error box appears.
    const TWaitCursor wait;
    FPage->SetFormToConnectionInfo();
    std::unique_ptr<TSyncRefreshController> refresh =
        CreateSync<TSyncRefreshController>(FDB.get(), *FDB);
    // Raising on error makes a failed connection reach the catch below instead of passing
    // silently.
    refresh->SetRaiseOnError(true);
    refresh->Execute();
  } catch (const std::exception& e) {
    FContext.Dialogs.ShowMessage(this, TMessageKind::Error, ExceptionMessage(e));
    FPage->RestoreConnectionInfoFromCache();
    return;
  }
  accept();
}

void TfmLogin::ShowDriverInformation() {
  if (!FDB)
    return;
  // The driver information is fetched only while it is empty; later calls reuse what the database
  // object already holds.
  if (FDB->DriverInfo().isEmpty()) {
    try {
      const TWaitCursor wait;
      std::unique_ptr<TSyncRefreshController> refresh =
          CreateSync<TSyncRefreshController>(FDB.get(), *FDB);
      refresh->RefreshDriverInfo();
    } catch (const std::exception& e) {
      FContext.Dialogs.ShowMessage(this, TMessageKind::Error, ExceptionMessage(e));
      return;
    }
  }
  // Each driver information entry is shown on its own line.
  TfmTextViewer viewer(u"Driver Information"_s, FDB->DriverInfo().join(u'\n'), this);
  viewer.exec();
}

}  // namespace qvpsync
