#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qvpsync {

struct TDesktopContext;
class TBaseSyncTransfer;
class TCustomSync;
class TSyncBaseController;
class TSyncBaseDB;
class TSyncBaseParams;
class TSyncDMFactoryBase;
struct TTaskDraft;  // tasks/TaskNavController.h
class TInitialSyncOutVellNavController;  // tasks/VellInitialSyncOutNavController.h

// The pages of the wizards. A navigation controller names pages by kind; the window makes the
// widget of a kind (ui/WizardPages). New wizards add their kinds here.
enum class TPageKind {
  None,            // no page: stay where you are
  SyncOutAgency,   // receiver of a Sync Out
  SyncOutStart,    // where a Sync Out starts
  TransferMethod,  // "Delivery Method"
  WebService,
  File,
  Directory,
  SyncInAfter,  // what happens to a file after Sync In
  Summary,
  Progress,
  SyncActivate,           // the database's name in its new group; Initial Sync Out to follow?
  InitialSyncOutOptions,  // a new Initial Sync Out, or sending a failed one's file again
  InitialSyncOut,         // the new databases
  ServerPwd,              // the server's SYSDBA password
  SyncRetryISO,           // the initial sync file to send again
  InitialSyncIn,          // the initial sync file a new copy is made from
  // The scheduled-task wizard
  TaskName,
  TaskOperation,  // "Select an operation"
  TaskSchedule,
  TaskAccount,
  // The offer to create scheduled tasks, for the wizards that seed copies
  CreateScheduledTask,
  // The sibling edition's seeding, all on one page
  VellInitialSyncOut,
};

// The delivery methods a wizard offers on its method page, and the one chosen there.
struct TDeliveryChoice {
  QStringList Options;
  QString Chosen;
};

// A database an Initial Sync Out is about to seed, with the identity number it will receive: the
// receiver page of a task made for it lists it before it exists in SYNCDBGUID.
struct TExpectedReceiver {
  int GuidNo = 0;
  QString Name;
};

// What a page is given when the wizard makes it (and, for the start page, every time it is
// shown). Filled by the navigation controller, applied by the window.
struct TPageSetup {
  TCustomSync* SyncItem = nullptr;    // the object the page edits
  TSyncBaseDB* Database = nullptr;    // pages that show the database's identities
  TDeliveryChoice* Delivery = nullptr;  // the method page
  QString Caption;      // file and directory pages
  QString DeliveryCaption;  // transfer pages: the transfer's caption, heading their summary
  QString InitialText;  // file and directory pages: the text they start with (null: none)
  QString InitialDirectory;  // where a file chooser starts when the field is blank
  bool SaveFile = false;     // the file page chooses a file to write (Sync Out)
  // A page's yes/no choice that the page order depends on (the activation page's "Initial Sync
  // Out to follow"); the page stores it there.
  bool* Option = nullptr;
  // The new-databases page: the name no new database may take (this database's own).
  QString ReservedName;
  bool LoadNow = false;      // the page is loaded as soon as it is made
  // The page's check after its settings were stored; adds error lines. May throw (a connection
  // that fails), which keeps the wizard on the page.
  std::function<void(QStringList& errors)> OnValidate;
  // The start page: the change-log number a Sync Out from this date would start at.
  std::function<int(const QDate& date)> OnGetLogNoClosestToDate;
  // The scheduled-task wizard's pages: the task being made or edited.
  TTaskDraft* Task = nullptr;
  // The sibling edition's seeding page: its wizard, which keeps the page's fields and checks.
  TInitialSyncOutVellNavController* Vell = nullptr;
  // The offer to create scheduled tasks: opens the task list (the seeding wizard's own step).
  std::function<void()> OnCreateTask;
  // The same page: the new databases with the identity numbers they will receive (reads the
  // database; may throw).
  std::function<std::vector<TExpectedReceiver>()> OnGetExpectedReceivers;
};

// Decides the page order of one wizard from its settings, without widgets: the window asks it for
// the next page when the current page has validated, and tells it where it arrived. The flags say
// what the window does next (show the summary, run the operation, close).
//
// GUI thread.
class TCustomGUINavController {
public:
  TCustomGUINavController() = default;
  TCustomGUINavController(const TCustomGUINavController&) = delete;
  TCustomGUINavController& operator=(const TCustomGUINavController&) = delete;
  virtual ~TCustomGUINavController();

  // --- state
  bool ProcessDone() const { return FProcessDone; }
  bool ConfigSettingsChanged() const { return FConfigSettingsChanged; }
  bool OkToExecuteProcess() const { return FOkToExecuteProcess; }
  bool DisplaySummary() const { return FDisplaySummary; }
  bool OkToQuickProcess() const { return FOkToQuickProcess; }
  // Shown in one warning box when navigation is allowed.
  const QStringList& WarningMessages() const { return FWarningMessages; }

  virtual TPageKind GetFirstPageClass() = 0;
  virtual QString GetProcessTitle() const = 0;
  // Whether Next offers "Start Over" once the operation is done. Base: false.
  virtual bool GetDoAgainAllowed() const { return false; }

  // --- navigation (the window calls these)
  // Clears the warnings and asks for the page after current (whose settings are stored and
  // valid); TPageKind::None keeps the wizard on current. May throw (a failed check).
  TPageKind BeforeNavigate(TPageKind current);
  // The window has shown page (only after BeforeNavigate allowed it).
  void AfterNavigate(TPageKind page);
  // The window went back to page: clears DisplaySummary, OkToExecuteProcess, OkToQuickProcess.
  void NavigateToPrev(TPageKind page);
  // Back to the start (Start Over): the flags cleared.
  void Reset();
  // The operation has ended (the worker reported its end).
  void MarkProcessDone() { FProcessDone = true; }
  // Whether the last step replaced an object that pages made earlier edit: the window then drops
  // every page that is not on its way back to the first (they would edit the freed object).
  // Reading clears it.
  bool TakePagesOutdated() { return std::exchange(FPagesOutdated, false); }

protected:
  // --- virtual slots
  // Clears the five flags.
  virtual void ResetNavState();
  virtual void DoNavInit() {}
  // The page after current; settingsChanged tells whether the step changed the settings.
  virtual TPageKind GetNextFrameClass(TPageKind current, bool& settingsChanged) = 0;
  virtual void DoNavigateToPrev(TPageKind page);
  virtual void DoAfterNavigate(TPageKind page);

  void SetProcessDone(bool value) { FProcessDone = value; }
  void SetDisplaySummary(bool value) { FDisplaySummary = value; }
  void SetOkToExecuteProcess(bool value) { FOkToExecuteProcess = value; }
  void SetOkToQuickProcess(bool value) { FOkToQuickProcess = value; }
  void AddWarning(const QString& text) { FWarningMessages.append(text); }
  void MarkPagesOutdated() { FPagesOutdated = true; }

private:
  bool FPagesOutdated = false;
  bool FProcessDone = false;
  bool FConfigSettingsChanged = false;
  bool FOkToExecuteProcess = false;
  bool FDisplaySummary = false;
  bool FOkToQuickProcess = false;
  QStringList FWarningMessages;
};

// The navigation controller of the operation wizards: owns the operation's parameter object and
// transfer object (made by the wizard's own classes, with the desktop's top-level controller as
// parent, and given the settings of the command line), a data-module factory for the checks the
// pages make, and the choice of delivery method. Common page order:
// leaving the summary runs the operation (the progress page), arriving on the summary shows it.
class TSyncNavController : public TCustomGUINavController {
public:
  // context and db outlive the controller.
  TSyncNavController(const TDesktopContext& context, TSyncBaseDB& db);
  ~TSyncNavController() override;

  const TDesktopContext& Context() const { return FContext; }
  TSyncBaseDB& DBInfo() const { return FDB; }
  TSyncBaseParams* Params() const { return FParams.get(); }
  TBaseSyncTransfer* Transfer() const { return FTransfer.get(); }
  TDeliveryChoice& DeliveryChoice() { return FDelivery; }
  // Made on first use; for the checks of the pages (the operation makes its own).
  TSyncDMFactoryBase& DMFactory();

  // Keeps parameters that belong to the operation name (IsParamsFor), else frees them (and forgets
  // the last initial directory) and makes new ones (MakeParams; none: EDeveloperException "<name>
  // is an unsupported process"); then applies the command line's operation keys to them.
  // Replacing parameters marks the pages outdated (TakePagesOutdated).
  void SelectOperation(const QString& name);
  // The same for the transfer (IsTransferFor, MakeTransfer, "<name> is an unsupported
  // transfer"); the command line's transfer keys are applied to a new transfer only.
  void SelectTransfer(const QString& name);

  // What the window gives a page of this kind when it makes it.
  virtual TPageSetup PageSetup(TPageKind kind);

  // The operation's controller with the parameters, database and transfer of this wizard, the
  // desktop's top-level controller as parent.
  std::unique_ptr<TSyncBaseController> MakeController();
  // The objects the running operation reports status through.
  std::vector<TCustomSync*> StatusReporters() const;

  // The summary's heading lines: the program's version text, an empty line, "** Database
  // Settings", the database's alias, path, login name and table versions, a line of 36 "-".
  QStringList SummaryHeading() const;

  // The folder a file or directory chooser starts in: the one last used for this operation
  // (GetInitialDirectorySetting), else the temporary folder.
  QString GetInitialDirectory();
  // Remembers the folder of a chosen file or directory for the next wizard of this operation.
  void RememberDirectory(const QString& path);

protected:
  TPageKind GetNextFrameClass(TPageKind current, bool& settingsChanged) override;
  void DoAfterNavigate(TPageKind page) override;

  // --- virtual slots, in order
  // Whether the current parameters belong to the operation name. Base: true.
  virtual bool IsParamsFor(const QString& name) const;
  virtual std::unique_ptr<TSyncBaseParams> MakeParams(const QString& name) = 0;
  virtual bool IsTransferFor(const QString& name) const = 0;
  // Base: none.
  virtual std::unique_ptr<TBaseSyncTransfer> MakeTransfer(const QString& name);
  virtual std::unique_ptr<TSyncBaseController> CreateController() = 0;
  // The method names of the method page.
  virtual void AddDeliveryOptions(QStringList& list) = 0;
  // The page of a method; base: none.
  virtual TPageKind GetTransferFrameClass(const QString& name) const;
  virtual QString GetFileCaption() const { return QString(); }
  virtual QString GetDirectoryCaption() const { return QString(); }
  // The group and key of the settings file that remember the last folder ("SYNCOUT",
  // "LASTSYNCOUTDIR"); empty: none.
  virtual std::pair<QString, QString> GetInitialDirectorySetting() const { return {}; }
  // The page after a page of the wizard's own order (the common pages aside).
  virtual TPageKind NextPage(TPageKind current) = 0;

  // The delivery options filled and "Web Service" selected (the method page's preparation).
  void PrepareDeliveryChoice();

private:
  const TDesktopContext& FContext;
  TSyncBaseDB& FDB;
  std::unique_ptr<TSyncBaseParams> FParams;
  std::unique_ptr<TBaseSyncTransfer> FTransfer;
  std::unique_ptr<TSyncDMFactoryBase> FDMFactory;
  TDeliveryChoice FDelivery;
  QString FLastInitialDirectory;
};

}  // namespace qvpsync
