/*
 * Drives the page sequence of three seeding wizards: Sync Activate (optionally followed by Initial
 * Sync Out), Initial Sync Out (new or retry) and Initial Sync In. Each controller names the
 * operations and delivery methods that MakeParams and MakeTransfer turn into objects. It builds
 * each page's setup with validation callbacks, and answers NextPage from the current page and the
 * person's choices. Database reads go through RunInDesktopTransaction, so no connection stays
 * open. The free helpers at the end count failed seedings, derive file names, detect name clashes,
 * map web-service error codes and read facts from a seeding file.
 */
#include "desktop/InitialSyncNavControllers.h"

#include <QDir>
#include <QFileInfo>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/SyncLists.h"
#include "base/SyncSchema.h"
#include "desktop/DesktopContext.h"
#include "desktop/DesktopTransaction.h"
#include "framework/SyncBaseController.h"
#include "initialsync/BackupLibrary.h"
#include "initialsync/InitialSyncInController.h"
#include "initialsync/InitialSyncInParams.h"
#include "initialsync/InitialSyncOutController.h"
#include "initialsync/InitialSyncOutRetryController.h"
#include "initialsync/InitialSyncOutRetryParams.h"
#include "initialsync/SyncActISOController.h"
#include "initialsync/SyncActivateController.h"
#include "initialsync/SyncActivateParams.h"
#include "initialsync/SyncExportFileValidator.h"
#include "schema/dmGenerators.h"
#include "transfer/SyncFromFile.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The delivery-method texts double as the keys for MakeTransfer, IsTransferFor and
// GetTransferFrameClass. ActivateOnly and ActivateThenISO are the operation names of the Sync
// Activate wizard.
const QString WebServiceMethod = u"Web Service"_s;
const QString SaveToFileMethod = u"Save to File"_s;
const QString ActivateOnly = u"A"_s;
const QString ActivateThenISO = u"AISO"_s;

}  // namespace

// ------------------------------------------------------------------ the seeding wizards' base

TInitialSyncOutParams* TBaseInitialSyncOutNavController::GetISOParams() const {
  // Null when there are no params or they are of another type; the callers in this file check for
  // that before reading through it.
  return dynamic_cast<TInitialSyncOutParams*>(Params());
}

bool TBaseInitialSyncOutNavController::IsServerPasswordNeeded() const {
  // The password page appears only when no password is stored and the database keeps its own
  // password.
  return DBInfo().StoredServerPassword().isEmpty() && DBInfo().DatabaseOwnsPassword();
}

QString TBaseInitialSyncOutNavController::ReservedDatabaseName() const {
  // Empty when the database has no identity of its own; the new-databases page receives this as
  // the name it must not reuse.
  return DBInfo().MyGUIDInfo() ? DBInfo().MyGUIDInfo()->Alias() : QString();
}

bool TBaseInitialSyncOutNavController::IsTransferFor(const QString& name) const {
  // Answers by the dynamic type of the current transfer object; an unknown name is always false.
  if (name == WebServiceMethod)
    return dynamic_cast<TSyncWebService*>(Transfer()) != nullptr;
  if (name == SaveToFileMethod)
    return dynamic_cast<TSyncFromFile*>(Transfer()) != nullptr;
  return false;
}

std::unique_ptr<TBaseSyncTransfer> TBaseInitialSyncOutNavController::MakeTransfer(
    const QString& name) {
  // An unknown method name gives null.
  if (name == SaveToFileMethod)
    return CreateSync<TSyncFromFile>(&Context().SyncParent);
  if (name == WebServiceMethod)
    return CreateSync<TSyncWebService>(&Context().SyncParent);
  return nullptr;
}

TPageKind TBaseInitialSyncOutNavController::GetTransferFrameClass(const QString& name) const {
  // An unknown method name gives TPageKind::None.
  if (name == WebServiceMethod)
    return TPageKind::WebService;
  // The file names are on the new-databases page: nothing more to ask.
  if (name == SaveToFileMethod)
    return TPageKind::Summary;
  return TPageKind::None;
}

// Decides whether the person gets to choose a delivery method. Without the password page, 0 or 1
// new databases go to the method page, and 2 or more are forced to file. After the password page
// only exactly 1 goes there, so 0 or 3 databases, for example, skip straight to the summary with
// Save to File.
TPageKind TBaseInitialSyncOutNavController::AfterNewDatabases(bool serverPasswordAsked) {
  const TInitialSyncOutParams* iso = GetISOParams();
  const std::size_t count = iso ? iso->NewISODatabases().size() : 0;
  if (serverPasswordAsked ? count == 1 : count < 2)
    return TPageKind::TransferMethod;
  // Several files at once: they are written where the page named them.
  SelectTransfer(SaveToFileMethod);
  // Records the forced method as the chosen one, as if it had been picked on the method page.
  DeliveryChoice().Chosen = SaveToFileMethod;
  return TPageKind::Summary;
}

TPageKind TBaseInitialSyncOutNavController::NextPage(TPageKind current) {
  // The page after Initial Sync Out depends on the stored password. The web-service page leads to
  // the scheduled-task page only when OfferTaskPage allows it. Unlisted pages end the sequence,
  // and subclasses handle their own pages before falling back here.
  switch (current) {
    case TPageKind::InitialSyncOut:
      if (IsServerPasswordNeeded())
        return TPageKind::ServerPwd;
      return AfterNewDatabases(false);
    case TPageKind::ServerPwd:
      return AfterNewDatabases(true);
    case TPageKind::WebService:
      return OfferTaskPage() ? TPageKind::CreateScheduledTask : TPageKind::Summary;
    case TPageKind::CreateScheduledTask:
      return TPageKind::Summary;
    default:
      return TPageKind::None;
  }
}

TPageSetup TBaseInitialSyncOutNavController::PageSetup(TPageKind kind) {
  // Starts from the common setup and overrides only this wizard's pages. The callbacks capture
  // this, so the controller must outlive the pages that hold them.
  TPageSetup setup = TSyncNavController::PageSetup(kind);
  switch (kind) {
    case TPageKind::InitialSyncOut:
      setup.SyncItem = GetISOParams();
      setup.ReservedName = ReservedDatabaseName();
      setup.InitialDirectory = QDir::tempPath();
      setup.OnValidate = [this](QStringList& errors) { ValidateNewDatabases(errors); };
      setup.LoadNow = true;  // the first page of Initial Sync Out: starts with its one row
      break;
    case TPageKind::ServerPwd:
      setup.SyncItem = &DBInfo();
      setup.OnValidate = [this](QStringList& errors) { ServerPasswordTest(errors); };
      break;
    case TPageKind::WebService:
      setup.OnValidate = [this](QStringList& errors) { ExportTest(errors); };
      break;
    case TPageKind::CreateScheduledTask:
      setup.OnGetExpectedReceivers = [this] { return ExpectedNewDatabases(); };
      // Creating a task is offered only when a task-list opener was supplied; the opener receives
      // the same expected receivers as the page.
      if (FOpenTaskList)
        setup.OnCreateTask = [this] { FOpenTaskList(ExpectedNewDatabases()); };
      break;
    default:
      break;
  }
  return setup;
}

// Predicts the GUID numbers the new databases will get, in page order, by reading the generator
// inside a short transaction. Any failure is rethrown wrapped in one "Next GUID Items" message.
std::vector<TExpectedReceiver> TBaseInitialSyncOutNavController::ExpectedNewDatabases() {
  const TInitialSyncOutParams* iso = GetISOParams();
  if (!iso)
    return {};
  try {
    return RunInDesktopTransaction(DMFactory(), [this, iso](int) {
      bool hadToGetNext = false;
      const std::optional<std::int64_t> value =
          dmGenerators(DMFactory())
              ->GetCurrentGeneratorValue(SyncSchema::SyncDbGuidNoGen, hadToGetNext);
      if (!value)
        throw Exception(FormatMsg(u"Failed To Get Current Generator Value.  (Generator Name: %1)"_s,
                                  QString(SyncSchema::SyncDbGuidNoGen)));
      // A drawn value is the next one already; the primary is 1, so a copy never gets it.
      std::int64_t base = hadToGetNext ? *value : *value + 1;
      if (base == 1)
        base = 2;
      std::vector<TExpectedReceiver> expected;
      for (const auto& newDb : iso->NewISODatabases())
        expected.push_back({static_cast<int>(base + static_cast<std::int64_t>(expected.size())),
                            newDb->DatabaseName()});
      return expected;
    });
  } catch (const std::exception& e) {
    throw Exception(
        FormatMsg(u"Error Setting Initial Sync Out Next GUID Items.\r\n\r\nError Message: %1"_s,
                  ExceptionMessage(e)));
  }
}

void TBaseInitialSyncOutNavController::ExportTest(QStringList& errors) {
  int code = 0;
  // TestExport fills code on failure, and ExportTestMessage turns that code into the page's error
  // text.
  if (!Transfer()->TestExport(code))
    errors.append(ExportTestMessage(code));
}

void TBaseInitialSyncOutNavController::ServerPasswordTest(QStringList& errors) {
  try {
    // Any exception from the backup-utility check is reported as the same fixed text; the
    // exception's own message is dropped.
    ValidateBackupUtility(DBInfo());
  } catch (const std::exception&) {
    errors.append(u"Server Passwordt is invalid."_s);
  }
}

// ------------------------------------------------------------------ Sync Activate

QString TSyncActivateNavController::GetProcessTitle() const {
  // The combined params mean activation followed by Initial Sync Out.
  return dynamic_cast<TSyncActISOParams*>(Params()) ? u"Sync Activate/Initial Sync Out"_s
                                                    : u"Sync Activate"_s;
}

TSyncActivateParams* TSyncActivateNavController::ActivateParams() const {
  // For the combined operation, the activation part lives inside the composite; the result is null
  // when the params are neither type.
  if (auto* composite = dynamic_cast<TSyncActISOParams*>(Params()))
    return &composite->SyncActivateParams();
  return dynamic_cast<TSyncActivateParams*>(Params());
}

TInitialSyncOutParams* TSyncActivateNavController::GetISOParams() const {
  auto* composite = dynamic_cast<TSyncActISOParams*>(Params());
  // Only the combined operation carries Initial Sync Out params. Plain activation gives null, so
  // the inherited new-database logic sees no rows.
  return composite ? &composite->InitialSyncOutParams() : nullptr;
}

bool TSyncActivateNavController::IsParamsFor(const QString& name) const {
  if (name == ActivateOnly)
    return dynamic_cast<TSyncActivateParams*>(Params()) != nullptr;
  if (name == ActivateThenISO)
    return dynamic_cast<TSyncActISOParams*>(Params()) != nullptr;
  return false;
}

std::unique_ptr<TSyncBaseParams> TSyncActivateNavController::MakeParams(const QString& name) {
  if (name == ActivateOnly)
    return CreateSync<TSyncActivateParams>(&Context().SyncParent);
  if (name == ActivateThenISO)
    return CreateSync<TSyncActISOParams>(&Context().SyncParent);
  return nullptr;
}

std::unique_ptr<TSyncBaseController> TSyncActivateNavController::CreateController() {
  // The controller class follows the params type last selected by NextPage.
  if (dynamic_cast<TSyncActISOParams*>(Params()))
    return CreateSync<TSyncActISOController>(&Context().SyncParent);
  return CreateSync<TSyncActivateController>(&Context().SyncParent);
}

void TSyncActivateNavController::AddDeliveryOptions(QStringList& list) {
  list << WebServiceMethod;
  // Save to File is offered only when the activation is followed by Initial Sync Out.
  if (dynamic_cast<TSyncActISOParams*>(Params()))
    list << SaveToFileMethod;
}

QString TSyncActivateNavController::ReservedDatabaseName() const {
  // During Sync Activate, the reserved name is the title being entered for this database.
  return ActivateParams() ? ActivateParams()->DBTitle() : QString();
}

void TSyncActivateNavController::ValidateNewDatabases(QStringList& errors) {
  // Delegates to the params' own SettingsAreValid; with no params there is nothing to check.
  if (Params())
    Params()->SettingsAreValid(errors);
}

TPageSetup TSyncActivateNavController::PageSetup(TPageKind kind) {
  // Selecting activation-only params before the first page is built keeps ActivateParams()
  // non-null there. The page's checkbox is bound to FFollowWithISO.
  if (kind == TPageKind::SyncActivate && !Params())
    SelectOperation(ActivateOnly);
  TPageSetup setup = TBaseInitialSyncOutNavController::PageSetup(kind);
  if (kind == TPageKind::SyncActivate) {
    setup.SyncItem = ActivateParams();
    setup.Option = &FFollowWithISO;
    setup.LoadNow = true;
  }
  return setup;
}

TPageKind TSyncActivateNavController::NextPage(TPageKind current) {
  if (current != TPageKind::SyncActivate)
    return TBaseInitialSyncOutNavController::NextPage(current);
  // Switching between the plain and the combined operation may change the object the title was
  // typed into. The title is therefore read first and set again on whatever ActivateParams()
  // returns afterwards.
  const QString title = ActivateParams()->DBTitle();
  SelectOperation(FFollowWithISO ? ActivateThenISO : ActivateOnly);
  ActivateParams()->SetDBTitle(title);
  // Without the follow-up, activation goes straight to the summary.
  return FFollowWithISO ? TPageKind::InitialSyncOut : TPageKind::Summary;
}

// ------------------------------------------------------------------ Initial Sync Out

TPageKind TInitialSyncOutNavController::GetFirstPageClass() {
  // Failed seedings waiting for a retry make the wizard open on the new-or-retry options page.
  // Otherwise the new Initial Sync Out params are selected at once.
  if (FailedSeedingCount(DBInfo()) > 0)
    return TPageKind::InitialSyncOutOptions;
  if (!Params())
    SelectOperation(QString::fromUtf16(NewInitialSyncOutOption));
  return TPageKind::InitialSyncOut;
}

QString TInitialSyncOutNavController::GetProcessTitle() const {
  return RetryParams() ? u"Initial Sync Out Retry"_s : u"Initial Sync Out"_s;
}

TInitialSyncOutRetryParams* TInitialSyncOutNavController::RetryParams() const {
  return dynamic_cast<TInitialSyncOutRetryParams*>(Params());
}

bool TInitialSyncOutNavController::IsParamsFor(const QString& name) const {
  if (name == QStringView(NewInitialSyncOutOption))
    return GetISOParams() != nullptr;
  if (name == QStringView(RetryInitialSyncOutOption))
    return RetryParams() != nullptr;
  return false;
}

std::unique_ptr<TSyncBaseParams> TInitialSyncOutNavController::MakeParams(const QString& name) {
  if (name == QStringView(NewInitialSyncOutOption))
    return CreateSync<TInitialSyncOutParams>(&Context().SyncParent);
  if (name == QStringView(RetryInitialSyncOutOption))
    return CreateSync<TInitialSyncOutRetryParams>(&Context().SyncParent);
  return nullptr;
}

std::unique_ptr<TSyncBaseController> TInitialSyncOutNavController::CreateController() {
  if (RetryParams())
    return CreateSync<TInitialSyncOutRetryController>(&Context().SyncParent);
  return CreateSync<TInitialSyncOutController>(&Context().SyncParent);
}

void TInitialSyncOutNavController::AddDeliveryOptions(QStringList& list) {
  list << WebServiceMethod;
  if (GetISOParams())
    list << SaveToFileMethod;
}

bool TInitialSyncOutNavController::OfferTaskPage() const {
  // A retry gets no scheduled-task page.
  return RetryParams() == nullptr;
}

void TInitialSyncOutNavController::ValidateNewDatabases(QStringList& errors) {
  // NewDatabaseNameInUse returns the clashing row or -1; only whether a clash exists is reported.
  if (const TInitialSyncOutParams* iso = GetISOParams();
      iso && NewDatabaseNameInUse(DBInfo(), iso->NewISODatabases()) >= 0)
    errors.append(u"This destination database name is already in use. Please enter a different name."_s);
}

void TInitialSyncOutNavController::RetryFileCheck(QStringList& errors) {
  const TInitialSyncOutRetryParams* retry = RetryParams();
  if (!retry)
    return;
  // Load failures and invalid-comment reasons go into one list, so the page shows a single error
  // that names all of them.
  TSyncExportFileValidator validator;
  QStringList reasons;
  try {
    validator.LoadFromFile(retry->FileNameDir());
    validator.ExportFileCommentValid(&DBInfo(), reasons);
  } catch (const std::exception& e) {
    reasons.append(ExceptionMessage(e));
  }
  if (!reasons.isEmpty())
    errors.append(FormatMsg(u"This file is invalid for the following reasons: \r\n%1"_s,
                            reasons.join(u"\r\n"_s)));
}

TPageSetup TInitialSyncOutNavController::PageSetup(TPageKind kind) {
  TPageSetup setup = TBaseInitialSyncOutNavController::PageSetup(kind);
  switch (kind) {
    case TPageKind::InitialSyncOutOptions:
      // The options page chooses among texts as the method page chooses among methods.
      FOption.Options = QStringList{QString::fromUtf16(NewInitialSyncOutOption),
                                    QString::fromUtf16(RetryInitialSyncOutOption)};
      FOption.Chosen = FOption.Options.first();
      setup.Delivery = &FOption;
      setup.SyncItem = nullptr;
      setup.LoadNow = true;
      break;
    case TPageKind::SyncRetryISO:
      setup.OnValidate = [this](QStringList& errors) { RetryFileCheck(errors); };
      setup.InitialDirectory = QDir::tempPath();
      break;
    default:
      break;
  }
  return setup;
}

TPageKind TInitialSyncOutNavController::NextPage(TPageKind current) {
  switch (current) {
    case TPageKind::InitialSyncOutOptions:
      SelectOperation(FOption.Chosen);
      // A retry goes to its file page and from there straight to the method page. It skips the
      // new-databases page, and with it the automatic choice of Save to File, leaving only Web
      // Service offered.
      return RetryParams() ? TPageKind::SyncRetryISO : TPageKind::InitialSyncOut;
    case TPageKind::SyncRetryISO:
      return TPageKind::TransferMethod;
    default:
      return TBaseInitialSyncOutNavController::NextPage(current);
  }
}

// ------------------------------------------------------------------ Initial Sync In

TPageKind TInitialSyncInNavController::GetFirstPageClass() {
  // The Initial Sync In params are built whatever the name is, so an empty name serves.
  if (!Params())
    SelectOperation(QString());
  return TPageKind::InitialSyncIn;
}

QString TInitialSyncInNavController::GetProcessTitle() const {
  return u"Initial Sync In"_s;
}

TInitialSyncInParams* TInitialSyncInNavController::InParams() const {
  return dynamic_cast<TInitialSyncInParams*>(Params());
}

std::unique_ptr<TSyncBaseParams> TInitialSyncInNavController::MakeParams(const QString&) {
  return CreateSync<TInitialSyncInParams>(&Context().SyncParent);
}

std::unique_ptr<TSyncBaseController> TInitialSyncInNavController::CreateController() {
  return CreateSync<TInitialSyncInController>(&Context().SyncParent);
}

std::pair<QString, QString> TInitialSyncInNavController::GetInitialDirectorySetting() const {
  // The settings group and key that name where the starting folder of the Initial Sync In page is
  // kept.
  return {u"SYNCIN"_s, u"LASTSYNCINDIR"_s};
}

TPageKind TInitialSyncInNavController::NextPage(TPageKind current) {
  // Initial Sync In has one page, followed by the summary.
  return current == TPageKind::InitialSyncIn ? TPageKind::Summary : TPageKind::None;
}

TPageSetup TInitialSyncInNavController::PageSetup(TPageKind kind) {
  TPageSetup setup = TSyncNavController::PageSetup(kind);
  if (kind == TPageKind::InitialSyncIn) {
    setup.InitialDirectory = GetInitialDirectory();
    setup.LoadNow = true;
  }
  return setup;
}

// ------------------------------------------------------------------ helpers

int FailedSeedingCount(const TSyncBaseDB& db) {
  // Counts the other identities that never reported an up-log (LastKnownUpLogFromDB below 1) and
  // are either active or marked with the transfer-failed contact name. The database's own entry is
  // skipped.
  int count = 0;
  const TSyncGUIDList& list = db.GuidList();
  for (int i = 0; i < list.Count(); ++i) {
    const TSyncGuidItem& item = list.Guids(i);
    if (&item == db.MyGUIDInfo() || item.LastKnownUpLogFromDB() >= 1)
      continue;
    if (item.IsActive() || item.ContactName() == QStringView(InitSyncOutTransferFailed))
      ++count;
  }
  return count;
}

QString MakeSafeFileName(const QString& name) {
  // Only a bare name is accepted; anything containing a slash or backslash throws.
  if (name.contains(u'/') || name.contains(u'\\'))
    throw Exception(u"Cannot pass full path to MakeSafeFileName"_s);
  QString safe = name;
  for (QChar& c : safe)
    if (QStringView(u" \\/:*?\"<>|").contains(c))
      c = u'_';
  return safe;
}

QString ProposedISOFileName(const QString& name, const QString& currentFile) {
  const QString trimmed = name.trimmed();
  // A blank or all-space name proposes no file at all.
  if (trimmed.isEmpty())
    return QString();
  QString safe;
  try {
    safe = MakeSafeFileName(trimmed);
  } catch (const Exception&) {
    // Deviation: a name with a slash would end the program from inside a key press; the file name
    // is left as it is, and the person sees why when the name is checked.
    return currentFile;
  }
  // The new file goes in the current file's folder, or in the temporary folder when no file is
  // set. For example, name " West Office " with current file /data/a.tis gives
  // /data/West_Office.tis.
  QString directory = currentFile.trimmed().isEmpty() ? QDir::tempPath()
                                                      : QFileInfo(currentFile.trimmed()).path();
  if (!directory.endsWith(u'/'))
    directory += u'/';
  return directory + safe + u".tis"_s;
}

int NewDatabaseNameInUse(const TSyncBaseDB& db, const TNewISODatabases& databases) {
  const TSyncGUIDList& list = db.GuidList();
  // Scans rows from last to first and compares each name exactly (case-sensitive) with the active
  // aliases. The highest clashing row is returned, or -1 when nothing clashes.
  for (int row = static_cast<int>(databases.size()) - 1; row >= 0; --row) {
    const QString& name = databases[static_cast<std::size_t>(row)]->DatabaseName();
    for (int i = 0; i < list.Count(); ++i)
      if (list.Guids(i).IsActive() && list.Guids(i).Alias() == name)
        return row;
  }
  return -1;
}

QString ExportTestMessage(int errorCode) {
  // Codes 5, 2001 and 2002 have their own texts; any other code, including 0, is shown with its
  // number.
  switch (errorCode) {
    case 5:
      return u"There is no request for an Initial Sync Out File to this Web Service for your login"_s;
    case 2001:
      return u"Invalid User Name/Password"_s;
    case 2002:
      return u"Unable to connect to Web Service"_s;
    default:
      return FormatMsg(u"Failed to connect to Web Service (ERRORCODE = \"%1\")"_s,
                       QString::number(errorCode));
  }
}

std::optional<TInitialSyncFileFacts> ReadInitialSyncFileFacts(const QString& fileName) {
  // A blank name, a path that is not a file, or a file the validator cannot load gives nullopt. A
  // file without a receiver identity gives an empty alias.
  if (fileName.trimmed().isEmpty() || !QFileInfo(fileName.trimmed()).isFile())
    return std::nullopt;
  try {
    TSyncExportFileValidator validator;
    validator.LoadFromFile(fileName.trimmed());
    TInitialSyncFileFacts facts;
    if (validator.ExportToGUIDInfo())
      facts.ReceiverAlias = validator.ExportToGUIDInfo()->Alias();
    facts.Created = validator.DateTimeCreated();
    return facts;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool IsInitialSyncFileStale(const QDateTime& created, const QDateTime& now) {
  // An invalid creation time never counts as stale. A valid one counts once more than seven days
  // have passed, so a file created exactly seven days before now is not yet stale.
  return created.isValid() && created.addDays(7) < now;
}

}  // namespace qvpsync
