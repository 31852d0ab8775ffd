/*
 * Works out the wizards' page order and page inputs without widgets. The window calls
 * BeforeNavigate for the page after the current one, which clears the warnings and asks
 * GetNextFrameClass. The sync controller handles the summary, progress and delivery-method steps
 * itself and passes every other page to the subclass's NextPage. It owns the parameters, transfer
 * and data-module factory; SelectOperation and SelectTransfer replace them and flag the pages
 * outdated when an existing object is freed. The last-used folder is cached per controller and
 * mirrored in the user settings file.
 */
#include "desktop/NavController.h"

#include <QDir>
#include <QFileInfo>

#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDMFactory.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/ProgramVersion.h"
#include "desktop/DesktopContext.h"
#include "desktop/DesktopSettings.h"
#include "framework/BaseSyncTransfer.h"
#include "framework/SyncBaseController.h"
#include "framework/SyncBaseParams.h"
#include "startup/SyncFactories.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TCustomGUINavController::~TCustomGUINavController() = default;

// settingsChanged can only set FConfigSettingsChanged, never clear it, so the flag stays true
// until Reset clears it.
TPageKind TCustomGUINavController::BeforeNavigate(TPageKind current) {
  FWarningMessages.clear();
  bool settingsChanged = false;
  const TPageKind next = GetNextFrameClass(current, settingsChanged);
  if (settingsChanged)
    FConfigSettingsChanged = true;
  return next;
}

void TCustomGUINavController::AfterNavigate(TPageKind page) {
  DoAfterNavigate(page);
}

// Going back withdraws these permissions; only arriving again on the summary or progress page
// (DoAfterNavigate) grants them anew.
void TCustomGUINavController::NavigateToPrev(TPageKind page) {
  FDisplaySummary = false;
  FOkToExecuteProcess = false;
  FOkToQuickProcess = false;
  DoNavigateToPrev(page);
}

// The flags are cleared before DoNavInit, so a subclass's init sees a clean state; FPagesOutdated
// and the warnings are left as they are.
void TCustomGUINavController::Reset() {
  ResetNavState();
  DoNavInit();
}

void TCustomGUINavController::ResetNavState() {
  FProcessDone = false;
  FConfigSettingsChanged = false;
  FOkToExecuteProcess = false;
  FDisplaySummary = false;
  FOkToQuickProcess = false;
}

void TCustomGUINavController::DoNavigateToPrev(TPageKind) {}

void TCustomGUINavController::DoAfterNavigate(TPageKind) {}

TSyncNavController::TSyncNavController(const TDesktopContext& context, TSyncBaseDB& db)
    : FContext(context), FDB(db) {}

TSyncNavController::~TSyncNavController() {
  // The parameters and transfer may refer to the factory's objects; the factory goes last.
  FTransfer.reset();
  FParams.reset();
  FDMFactory.reset();
}

// The factory gets a pointer to this controller's database; every later call returns the same
// object.
TSyncDMFactoryBase& TSyncNavController::DMFactory() {
  if (!FDMFactory)
    FDMFactory = CreateDMFactory(&FDB);
  return *FDMFactory;
}

// The base IsParamsFor accepts every name, so a subclass without an override keeps its first
// parameters for any operation name. Pages are marked outdated only when existing parameters are
// freed, not when the first ones are made.
void TSyncNavController::SelectOperation(const QString& name) {
  if (!FParams || !IsParamsFor(name)) {
    if (FParams)
      MarkPagesOutdated();
    // The old parameters are freed before MakeParams runs, so the old and new objects never exist
    // together.
    FParams.reset();
    FLastInitialDirectory.clear();
    FParams = MakeParams(name);
    if (!FParams)
      throw EDeveloperException(name + u" is an unsupported process"_s);
  }
  // The command-line keys are applied on every call, also to kept parameters, by every registered
  // operation entry whose class name matches and that has a reader.
  const QString className = FParams->ClassName();
  for (const TOperationClasses& operation : OperationClasses())
    if (operation.Params.ClassName == className && operation.Params.ReadCmdKeys)
      operation.Params.ReadCmdKeys(*FParams, FContext.CmdLineParams);
}

void TSyncNavController::SelectTransfer(const QString& name) {
  // Returning here means the command-line transfer keys are applied only to a newly made transfer.
  if (FTransfer && IsTransferFor(name))
    return;
  if (FTransfer)
    MarkPagesOutdated();
  FTransfer.reset();
  FTransfer = MakeTransfer(name);
  if (!FTransfer)
    throw EDeveloperException(name + u" is an unsupported transfer"_s);
  const QString className = FTransfer->ClassName();
  for (const TTransferClasses& transfer : TransferClasses())
    if (transfer.Class.ClassName == className && transfer.Class.ReadCmdKeys)
      transfer.Class.ReadCmdKeys(*FTransfer, FContext.CmdLineParams);
}

bool TSyncNavController::IsParamsFor(const QString&) const {
  return true;
}

std::unique_ptr<TBaseSyncTransfer> TSyncNavController::MakeTransfer(const QString&) {
  return nullptr;
}

TPageKind TSyncNavController::GetTransferFrameClass(const QString&) const {
  return TPageKind::None;
}

// An empty option list throws. A choice still on offer is kept; otherwise "Web Service" is picked
// when offered, else the choice becomes empty. For example, options {"Save to File"} with the
// chosen value "Web Service" give an empty choice.
void TSyncNavController::PrepareDeliveryChoice() {
  const QString className = FParams ? FParams->ClassName() : QString();
  FDelivery.Options.clear();
  AddDeliveryOptions(FDelivery.Options);
  if (FDelivery.Options.isEmpty())
    throw EDeveloperException(u"Process Params Type ("_s + className +
                              u") Has No Supported Delivery Options"_s);
  const QString webService = u"Web Service"_s;
  if (FDelivery.Chosen.isEmpty() || !FDelivery.Options.contains(FDelivery.Chosen))
    FDelivery.Chosen = FDelivery.Options.contains(webService) ? webService : QString();
}

TPageSetup TSyncNavController::PageSetup(TPageKind kind) {
  TPageSetup setup;
  setup.Database = &FDB;
  // The transfer's caption goes to every page kind once a transfer exists, not only to transfer
  // pages.
  if (FTransfer)
    setup.DeliveryCaption = FTransfer->DeliveryCaption();
  switch (kind) {
    case TPageKind::TransferMethod:
      PrepareDeliveryChoice();
      setup.Delivery = &FDelivery;
      setup.LoadNow = true;
      break;
    case TPageKind::WebService:
      setup.SyncItem = FTransfer.get();
      break;
    case TPageKind::File:
      setup.SyncItem = FParams.get();
      setup.Caption = GetFileCaption();
      setup.InitialDirectory = GetInitialDirectory();
      break;
    case TPageKind::Directory:
      setup.SyncItem = FParams.get();
      setup.Caption = GetDirectoryCaption();
      setup.InitialDirectory = GetInitialDirectory();
      // The directory page starts its text field on the same folder its chooser opens in.
      setup.InitialText = setup.InitialDirectory;
      break;
    default:
      setup.SyncItem = FParams.get();
      break;
  }
  return setup;
}

TPageKind TSyncNavController::GetNextFrameClass(TPageKind current, bool& settingsChanged) {
  settingsChanged = false;
  // Leaving the first page clears ProcessDone, so a wizard run again after Start Over can pass the
  // summary once more.
  if (current == GetFirstPageClass())
    SetProcessDone(false);
  switch (current) {
    // The first time the summary is left, ProcessDone is set and the progress page follows; once
    // ProcessDone is set (from here or by MarkProcessDone), leaving the summary returns None and
    // the wizard stays.
    case TPageKind::Summary:
      if (ProcessDone())
        return TPageKind::None;
      SetProcessDone(true);
      return TPageKind::Progress;
    case TPageKind::Progress:
      return TPageKind::None;
    case TPageKind::TransferMethod: {
      const QString chosen = FDelivery.Chosen;
      // The method's page is checked before SelectTransfer, so an unsupported method throws
      // without replacing the current transfer.
      const TPageKind page = GetTransferFrameClass(chosen);
      if (page == TPageKind::None)
        throw EDeveloperException(u"Process Params Type ("_s +
                                  (FParams ? FParams->ClassName() : QString()) +
                                  u") Has No Support for Transfer Method ("_s + chosen + u")"_s);
      SelectTransfer(chosen);
      settingsChanged = true;
      return page;
    }
    default:
      return NextPage(current);
  }
}

// The flags are set on arrival, so the window shows the summary or starts the operation only after
// the page is actually displayed.
void TSyncNavController::DoAfterNavigate(TPageKind page) {
  if (page == TPageKind::Summary)
    SetDisplaySummary(true);
  else if (page == TPageKind::Progress)
    SetOkToExecuteProcess(true);
}

std::unique_ptr<TSyncBaseController> TSyncNavController::MakeController() {
  std::unique_ptr<TSyncBaseController> controller = CreateController();
  // The controller gets this controller's own objects as raw pointers; the transfer pointer is
  // null when no transfer has been selected.
  controller->SetControllerParams(FParams.get(), &FDB, FTransfer.get());
  return controller;
}

std::vector<TCustomSync*> TSyncNavController::StatusReporters() const {
  // Entries are null for parameters or a transfer not yet made.
  return {&FDB, FParams.get(), FTransfer.get()};
}

QStringList TSyncNavController::SummaryHeading() const {
  auto line = [](const QString& label, const QString& value) {
    return FormatMsg(u"    %1: %2"_s, label, value);
  };
  return {ProgramVersionText(),
          QString(),
          FormatMsg(u"** %1"_s, u"Database Settings"_s),
          line(u"Alias"_s, FDB.DBPathTitle()),
          line(u"DB Path"_s, FDB.DBPath()),
          line(u"Login Name"_s, FDB.UserName()),
          line(u"Quorvex Version"_s, FDB.QVPVersionNo()),
          line(u"ZNW Version"_s, FDB.ZNWVersion()),
          QString(36, u'-')};
}

// The cached folder wins; the settings file is read only when the cache is empty. A blank or
// non-directory setting falls back to the temporary folder, and that fallback is cached too until
// SelectOperation or RememberDirectory changes it.
QString TSyncNavController::GetInitialDirectory() {
  if (!FLastInitialDirectory.isEmpty())
    return FLastInitialDirectory;
  const auto [group, key] = GetInitialDirectorySetting();
  QString directory;
  if (!group.isEmpty())
    directory = ReadUserSetting(FContext.SettingsFile, group, key);
  if (directory.isEmpty() || !QFileInfo(directory).isDir())
    directory = QDir::tempPath();
  FLastInitialDirectory = directory;
  return directory;
}

// A blank path changes nothing. A directory is stored as its absolute path, and a file as its
// folder, so "C:/out/a.tis" stores "C:/out"; the settings file is written only when the operation
// names a setting group.
void TSyncNavController::RememberDirectory(const QString& path) {
  if (path.trimmed().isEmpty())
    return;
  const QFileInfo info(path);
  const QString directory = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  FLastInitialDirectory = directory;
  const auto [group, key] = GetInitialDirectorySetting();
  if (!group.isEmpty())
    WriteUserSetting(FContext.SettingsFile, group, key, directory);
}

}  // namespace qvpsync
