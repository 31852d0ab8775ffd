#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "desktop/NavController.h"
#include "initialsync/InitialSyncOutParams.h"

namespace qvpsync {

class TInitialSyncInParams;
class TInitialSyncOutRetryParams;
class TSyncActISOParams;
class TSyncActivateParams;

// The option texts of the Initial Sync Out wizard's first choice, and the parameters they make.
inline constexpr char16_t NewInitialSyncOutOption[] = u"Perform a new Initial Sync Out";
inline constexpr char16_t RetryInitialSyncOutOption[] = u"Retry sending an Initial Sync Out file";
// The contact name Initial Sync Out gives an identity whose file could not be delivered.
inline constexpr char16_t InitSyncOutTransferFailed[] = u"ERROR during InitSyncOut Transfer";

// The base of the wizards that seed new copies (Sync Activate with Initial Sync Out, Initial
// Sync Out and its retry): the new-databases page, the server password, the delivery method
// ("Web Service" or "Save to File"), the web-service page with its export test. Page order of
// the pages they share:
//
//   InitialSyncOut  -> ServerPwd when the server password is needed; else TransferMethod with
//                      fewer than 2 new databases; else Summary ("Save to File" chosen)
//   ServerPwd       -> TransferMethod with exactly one new database, else Summary ("Save to File")
//   TransferMethod  -> the method's page: WebService, or Summary for "Save to File"
//   WebService      -> CreateScheduledTask when OfferTaskPage, else Summary
//   CreateScheduledTask -> Summary
class TBaseInitialSyncOutNavController : public TSyncNavController {
public:
  using TSyncNavController::TSyncNavController;

  TPageSetup PageSetup(TPageKind kind) override;

  // --- virtual slots, after those of TSyncNavController
  // The new-databases page's check (after the parameters' own); adds error lines.
  virtual void ValidateNewDatabases(QStringList& errors) = 0;
  // The Initial Sync Out part of the parameters; null when they have none.
  virtual TInitialSyncOutParams* GetISOParams() const;
  // Whether the scheduled-task page follows the web-service page. Base: true.
  virtual bool OfferTaskPage() const { return true; }
  // Whether the server's SYSDBA password must be asked: the database keeps its own users and no
  // server password is stored. Asks the server.
  virtual bool IsServerPasswordNeeded() const;

  // The web-service page's check: whether the service holds a request for an initial sync file
  // for the login. A refusal becomes one error line in the words of its code.
  void ExportTest(QStringList& errors);
  // The server-password page's check: the server answers to SYSDBA with the stored password.
  void ServerPasswordTest(QStringList& errors);

  // The new databases with the identity numbers they will receive: the first gets the
  // identity generator's next value (2 when that is 1, the primary's), each further row one more.
  // Read in a transaction of its own. A generator that cannot be read throws Exception
  // "Error Setting Initial Sync Out Next GUID Items.\r\n\r\nError Message: <why>".
  std::vector<TExpectedReceiver> ExpectedNewDatabases();
  // What "Create Task" on the scheduled-task page does with the new databases: the window opens
  // the task list with them (the list is a window, which this floor does not make). Without it
  // the page's button is disabled.
  void SetTaskListOpener(std::function<void(std::vector<TExpectedReceiver>)> opener) {
    FOpenTaskList = std::move(opener);
  }

protected:
  bool IsTransferFor(const QString& name) const override;
  std::unique_ptr<TBaseSyncTransfer> MakeTransfer(const QString& name) override;
  TPageKind GetTransferFrameClass(const QString& name) const override;
  TPageKind NextPage(TPageKind current) override;
  // The name the new databases may not take. Base: this database's own alias.
  virtual QString ReservedDatabaseName() const;

private:
  // The page after the new databases (or the server password) by their number.
  TPageKind AfterNewDatabases(bool serverPasswordAsked);

  std::function<void(std::vector<TExpectedReceiver>)> FOpenTaskList;
};

// Sync Activate, optionally followed at once by Initial Sync Out ("Sync Activate/Initial Sync
// Out"). The activation page stores the name and the choice; the choice makes the parameters "A"
// (TSyncActivateParams, then the summary) or "AISO" (TSyncActISOParams, then the new-databases
// page); the name carries over between them.
class TSyncActivateNavController : public TBaseInitialSyncOutNavController {
public:
  using TBaseInitialSyncOutNavController::TBaseInitialSyncOutNavController;

  TPageKind GetFirstPageClass() override { return TPageKind::SyncActivate; }
  QString GetProcessTitle() const override;
  TPageSetup PageSetup(TPageKind kind) override;
  void ValidateNewDatabases(QStringList& errors) override;
  TInitialSyncOutParams* GetISOParams() const override;

  // The activation part of the parameters.
  TSyncActivateParams* ActivateParams() const;
  bool FollowWithInitialSyncOut() const { return FFollowWithISO; }

protected:
  bool IsParamsFor(const QString& name) const override;
  std::unique_ptr<TSyncBaseParams> MakeParams(const QString& name) override;
  std::unique_ptr<TSyncBaseController> CreateController() override;
  void AddDeliveryOptions(QStringList& list) override;
  TPageKind NextPage(TPageKind current) override;
  QString ReservedDatabaseName() const override;

private:
  bool FFollowWithISO = false;
};

// Initial Sync Out of new copies, or the retry of one whose delivery failed. It starts on the
// choice between the two when an identity waits for its file (FailedSeedingCount), else on the
// new-databases page.
//
//   InitialSyncOutOptions -> InitialSyncOut (new) or SyncRetryISO (retry)
//   SyncRetryISO          -> TransferMethod ("Web Service" only)
class TInitialSyncOutNavController : public TBaseInitialSyncOutNavController {
public:
  using TBaseInitialSyncOutNavController::TBaseInitialSyncOutNavController;

  TPageKind GetFirstPageClass() override;
  QString GetProcessTitle() const override;
  TPageSetup PageSetup(TPageKind kind) override;
  void ValidateNewDatabases(QStringList& errors) override;
  bool OfferTaskPage() const override;

  TInitialSyncOutRetryParams* RetryParams() const;
  // The retry page's check: the file named by the parameters fits this database.
  void RetryFileCheck(QStringList& errors);

protected:
  bool IsParamsFor(const QString& name) const override;
  std::unique_ptr<TSyncBaseParams> MakeParams(const QString& name) override;
  std::unique_ptr<TSyncBaseController> CreateController() override;
  void AddDeliveryOptions(QStringList& list) override;
  TPageKind NextPage(TPageKind current) override;

private:
  TDeliveryChoice FOption;
};

// Initial Sync In: the file, then the summary. No transfer.
class TInitialSyncInNavController : public TSyncNavController {
public:
  using TSyncNavController::TSyncNavController;

  TPageKind GetFirstPageClass() override;
  QString GetProcessTitle() const override;  // "Initial Sync In"
  TPageSetup PageSetup(TPageKind kind) override;

  TInitialSyncInParams* InParams() const;

protected:
  std::unique_ptr<TSyncBaseParams> MakeParams(const QString& name) override;
  bool IsTransferFor(const QString&) const override { return true; }
  std::unique_ptr<TSyncBaseController> CreateController() override;
  void AddDeliveryOptions(QStringList&) override {}
  std::pair<QString, QString> GetInitialDirectorySetting() const override;
  TPageKind NextPage(TPageKind current) override;
};

// --- what the pages of these wizards work out without widgets

// The identities other than the database's own that wait for their initial sync file: nothing
// uploaded yet (last known upload number below 1), and active, or inactive because the delivery
// of their file failed.
int FailedSeedingCount(const TSyncBaseDB& db);

// The name made safe for a file name: blank, \ / : * ? " < > | each become "_". Throws Exception
// "Cannot pass full path to MakeSafeFileName" for a name with a directory part.
QString MakeSafeFileName(const QString& name);
// The initial sync file proposed for a new database's name: the directory of currentFile (when
// it is blank, the temporary folder), the name made safe, ".tis". Empty for a blank name, and
// currentFile unchanged for a name with a directory part.
QString ProposedISOFileName(const QString& name, const QString& currentFile);

// The row (from the last) of the first new database whose name an active identity of the
// database already has (compared exactly); -1 when there is none.
int NewDatabaseNameInUse(const TSyncBaseDB& db, const TNewISODatabases& databases);

// The words of a failed export test by its code.
QString ExportTestMessage(int errorCode);

// What an initial sync file says of itself: the receiver's name and when it was made; nothing
// when the file is missing or cannot be read.
struct TInitialSyncFileFacts {
  QString ReceiverAlias;
  QDateTime Created;
};
std::optional<TInitialSyncFileFacts> ReadInitialSyncFileFacts(const QString& fileName);
// Whether a file made at `created` is older than 7 days at `now` (shown in red).
bool IsInitialSyncFileStale(const QDateTime& created, const QDateTime& now);

}  // namespace qvpsync
