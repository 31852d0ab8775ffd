// Pictures of the desktop's screens for people (docs/desktop.md) and for checking the layout by
// eye: the login (both kinds), the main window in three states, the about window, every page of
// the wizards (Sync Out, Sync In, Sync Activate, Initial Sync Out and its retry, Initial Sync In),
// the progress pages after real runs, the unresolved-log viewer with entries, the scheduled-task
// wizard and the task list.
//   qvpsync-screenshots OUTDIR NOT_ACTIVATED.fdb PRIMARY.fdb COPY.fdb SYNCDIR
// The databases: a prepared one, an activated primary with one copy, and that copy; SYNCDIR an
// empty directory the Sync Out writes to and the Sync In reads. SYSDBA's password comes from
// FB_SYSDBA_PASSWORD (default masterkey). Boxes the windows would show are answered (No, cancel)
// and written to standard output instead.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <memory>

#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "desktop/DesktopContext.h"
#include "desktop/DialogService.h"
#include "desktop/InitialSyncNavControllers.h"
#include "desktop/NavController.h"
#include "desktop/SyncRefreshController.h"
#include "framework/SyncBaseController.h"
#include "log/StatusFilter.h"
#include "log/SyncLog.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/EventSink.h"
#include "platform/ExitStatus.h"
#include "startup/SyncCmdParams.h"
#include "tasks/SystemdTaskScheduler.h"
#include "ui/SyncWizards.h"
#include "ui/fmLogin.h"
#include "ui/fmMain.h"
#include "ui/fmSyncSchedTasks.h"
#include "ui/fmUnresolvedLogViewer.h"
#include "ui/frSyncBase.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// Answers every box without showing it: questions No, choosers cancelled; tells what it was asked.
class TAnsweringDialogs final : public IDialogService {
public:
  void ShowMessage(QWidget*, TMessageKind, const QString& text) override { Note(text); }
  bool AskYesNo(QWidget*, TMessageKind, const QString& question) override {
    Note(question);
    return false;
  }
  TAnswer AskYesNoCancel(QWidget*, TMessageKind, const QString& question) override {
    Note(question);
    return TAnswer::Cancel;
  }
  QString ChooseOpenFile(QWidget*, const TFileChoice& choice) override {
    Note(choice.Title);
    return {};
  }
  QString ChooseSaveFile(QWidget*, const TFileChoice& choice) override {
    Note(choice.Title);
    return {};
  }
  QString ChooseDirectory(QWidget*, const QString& title, const QString&) override {
    Note(title);
    return {};
  }

private:
  static void Note(const QString& text) {
    std::printf("box: %s\n", qPrintable(QString(text).replace(u"\r\n"_s, u" / "_s)));
  }
};

// systemctl for a walk without a user's service manager: every call succeeds; "show" tells of
// an enabled timer that ran a quarter of an hour ago and runs again in ten minutes.
class TQuietPrograms final : public IProgramRunner {
public:
  TProgramResult Run(const QString&, const QStringList& arguments, const QByteArray&) override {
    TProgramResult result{true, 0, {}, {}};
    if (arguments.contains(u"show"_s)) {
      const qint64 now = QDateTime::currentSecsSinceEpoch();
      result.Output = QStringLiteral("NextElapseUSecRealtime=@%1\nLastTriggerUSec=@%2\n"
                                     "UnitFileState=enabled\nActiveState=active\n\n"
                                     "ActiveState=inactive\nResult=success\n")
                          .arg(QString::number(now + 600), QString::number(now - 900))
                          .toUtf8();
    }
    return result;
  }
  std::optional<qint64> StartDetached(const QString&, const QStringList&) override {
    return std::nullopt;
  }
};

class TScreens {
public:
  TScreens(QString outDir, TDesktopContext& context) : FOut(std::move(outDir)), FContext(context) {}

  void Save(QWidget& widget, const QString& name) {
    widget.show();
    widget.raise();
    widget.activateWindow();
    Settle();
    const QString path = QDir(FOut).filePath(name + u".png"_s);
    if (!widget.grab().save(path))
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::printf("saved %s\n", qPrintable(path));
  }

  static void Settle() {
    for (int i = 0; i < 10; ++i) {
      QApplication::processEvents();
      QTimer timer;
      timer.setSingleShot(true);
      QEventLoop loop;
      QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
      timer.start(30);
      loop.exec();
    }
  }

  std::unique_ptr<TSyncIB> Database(const QString& path) {
    auto db = CreateSync<TSyncIB>(&FContext.SyncParent);
    db->SetUserName(u"SYSDBA"_s);
    const QString password = qEnvironmentVariable("FB_SYSDBA_PASSWORD");
    db->SetPassword(password.isEmpty() ? u"masterkey"_s : password);
    db->SetDBPath(path);
    db->SetUseCacheFile(false);
    db->SetSyncCheckValEnabled(false);
    return db;
  }

  std::unique_ptr<TSyncIB> Refreshed(const QString& path) {
    std::unique_ptr<TSyncIB> db = Database(path);
    auto refresh = CreateSync<TSyncRefreshController>(&FContext.SyncParent, *db);
    refresh->SetRaiseOnError(true);
    refresh->Execute();
    return db;
  }

  TDesktopContext& Context() { return FContext; }

private:
  QString FOut;
  TDesktopContext& FContext;
};

template <class T>
T* Find(QWidget& root, const QString& name) {
  T* child = root.findChild<T*>(name);
  if (!child)
    throw Exception(u"no widget "_s + name);
  return child;
}

// Walks a wizard: before each picture `act` fills in the current page; Next moves on.
void WalkWizard(TScreens& screens, TfmSyncBaseBuilder& wizard, const QString& prefix,
                const std::vector<std::pair<QString, std::function<void()>>>& pages) {
  int index = 1;
  for (const auto& [name, act] : pages) {
    if (act)
      act();
    screens.Save(wizard, u"%1-%2-%3"_s.arg(prefix).arg(index++).arg(name));
    if (wizard.CurrentPageKind() == TPageKind::Summary) {
      QEventLoop loop;
      QObject::connect(&wizard, &TfmSyncBaseBuilder::RunFinished, &loop, &QEventLoop::quit);
      wizard.Next();
      loop.exec();
      screens.Save(wizard, u"%1-%2-progress"_s.arg(prefix).arg(index++));
      return;
    }
    wizard.Next();
  }
}

// The database asks for the server's password (as one that keeps its own users does).
class TPasswordAskingNav final : public TInitialSyncOutNavController {
public:
  using TInitialSyncOutNavController::TInitialSyncOutNavController;
  bool IsServerPasswordNeeded() const override { return true; }
};

// The Initial Sync Out wizard without its web-service page's export test (no service runs here).
class TNoServiceNav final : public TInitialSyncOutNavController {
public:
  using TInitialSyncOutNavController::TInitialSyncOutNavController;
  TPageSetup PageSetup(TPageKind kind) override {
    TPageSetup setup = TInitialSyncOutNavController::PageSetup(kind);
    if (kind == TPageKind::WebService)
      setup.OnValidate = nullptr;
    return setup;
  }
};

// A web-service page's (or the sibling edition's page's) address and login.
void FillWebService(TfmSyncBaseBuilder& wizard) {
  if (auto* advanced = wizard.CurrentPage()->findChild<QPushButton*>(u"btnAdvanced"_s))
    advanced->click();
  Find<QLineEdit>(wizard, u"edtURL"_s)->setText(u"https://sync.example.net/SyncService"_s);
  Find<QLineEdit>(wizard, u"edtUserName"_s)->setText(u"mainoffice"_s);
  Find<QLineEdit>(wizard, u"edtPassword"_s)->setText(u"secret"_s);
  Find<QLineEdit>(wizard, u"edtVerify"_s)->setText(u"secret"_s);
}

// A field's text as typed and left (the page reacts to leaving it).
void Enter(QLineEdit* field, const QString& text) {
  field->setText(text);
  emit field->editingFinished();
}

// Past the first choice, when the wizard starts on it, to new copies.
void ChooseNewInitialSyncOut(TfmSyncBaseBuilder& wizard) {
  if (wizard.CurrentPageKind() != TPageKind::InitialSyncOutOptions)
    return;
  Find<QRadioButton>(wizard, u"rbOptionPerformanewInitialSyncOut"_s)->click();
  wizard.Next();
}

// Sync Activate (its pages, not run), Initial Sync Out of one copy to a file (run), its pages with
// two copies and the server's password, the retry's pages, and Initial Sync In of the file (run).
void WalkSeeding(TScreens& screens, const QString& notActivated, const QString& primaryPath,
                 const QString& syncDir) {
  TDesktopContext& context = screens.Context();
  {
    std::unique_ptr<TSyncIB> prepared = screens.Refreshed(notActivated);
    std::unique_ptr<TfmSyncBaseBuilder> wizard =
        MakeWizardForm(WizardKindSyncActivate, context, *prepared);
    TfmSyncBaseBuilder& w = *wizard;
    Find<QLineEdit>(w, u"edtDBTitle"_s)->setText(u"Main Office"_s);
    Find<QCheckBox>(w, u"cbInitialSyncOut"_s)->setChecked(true);
    screens.Save(w, u"activate-1-name"_s);
    w.Next();
    Find<QLineEdit>(w, u"edtISOFileName"_s)->setText(syncDir + u"/x.tis"_s);
    Find<QLineEdit>(w, u"edtDestDatabaseName"_s)->setText(u"Dallas Branch"_s);
    Find<QLineEdit>(w, u"edtISOFileName"_s)->setText(syncDir + u"/Dallas_Branch.tis"_s);
    screens.Save(w, u"activate-2-new-databases"_s);
    w.Next();
    screens.Save(w, u"activate-3-method"_s);
    Find<QRadioButton>(w, u"rbMethodSavetoFile"_s)->click();
    w.Next();
    screens.Save(w, u"activate-4-summary"_s);
  }
  {
    // Two new copies: the list shows, the method page is skipped.
    std::unique_ptr<TSyncIB> primary = screens.Refreshed(primaryPath);
    auto wizard = std::make_unique<TfmSyncOutInWizard>(true, context, *primary);
    wizard->SetNavController(std::make_unique<TPasswordAskingNav>(context, *primary));
    TfmSyncBaseBuilder& w = *wizard;
    ChooseNewInitialSyncOut(w);
    Enter(Find<QLineEdit>(w, u"edtISOFileName"_s), syncDir + u"/Dallas.tis"_s);
    Find<QLineEdit>(w, u"edtDestDatabaseName"_s)->setText(u"Dallas"_s);
    Find<QPushButton>(w, u"btnAddDatabase"_s)->click();
    Enter(Find<QLineEdit>(w, u"edtISOFileName"_s), syncDir + u"/Austin.tis"_s);
    Enter(Find<QLineEdit>(w, u"edtDestDatabaseName"_s), u"Austin"_s);
    Find<QCheckBox>(w, u"cbNoCCData"_s)->setChecked(true);
    screens.Save(w, u"iso-new-databases-two"_s);
    w.Next();
    screens.Save(w, u"iso-server-password"_s);
  }
  QString isoFile;
  {
    std::unique_ptr<TSyncIB> primary = screens.Refreshed(primaryPath);
    // A name no identity has yet (each walk seeds one more copy).
    const int count = primary->GuidList().Count();
    const QString name = count <= 2 ? u"Houston"_s : u"Houston %1"_s.arg(count);
    isoFile = syncDir + u"/"_s + MakeSafeFileName(name) + u".tis"_s;
    std::unique_ptr<TfmSyncBaseBuilder> wizard =
        MakeWizardForm(WizardKindInitialSyncOut, context, *primary);
    TfmSyncBaseBuilder& w = *wizard;
    ChooseNewInitialSyncOut(w);
    WalkWizard(screens, w, u"iso"_s,
               {{u"new-database"_s,
                 [&] {
                   Find<QLineEdit>(w, u"edtDestDatabaseName"_s)->setText(name);
                   Find<QLineEdit>(w, u"edtISOFileName"_s)->setText(isoFile);
                 }},
                {u"method"_s, [&] { Find<QRadioButton>(w, u"rbMethodSavetoFile"_s)->click(); }},
                {u"summary"_s, nullptr}});
  }
  {
    // The copy seeded from that file has not reported back: the next wizard offers the retry.
    std::unique_ptr<TSyncIB> primary = screens.Refreshed(primaryPath);
    std::unique_ptr<TfmSyncBaseBuilder> wizard =
        MakeWizardForm(WizardKindInitialSyncOut, context, *primary);
    TfmSyncBaseBuilder& w = *wizard;
    Find<QRadioButton>(w, u"rbOptionRetrysendinganInitialSyncOutfile"_s)->click();
    screens.Save(w, u"iso-options"_s);
    w.Next();
    Enter(Find<QLineEdit>(w, u"edtISOFileName"_s), isoFile);
    screens.Save(w, u"iso-retry"_s);
  }
  {
    std::unique_ptr<TSyncIB> seeded = screens.Database(syncDir + u"/seeded.fdb"_s);
    std::unique_ptr<TfmSyncBaseBuilder> wizard =
        MakeWizardForm(WizardKindInitialSyncIn, context, *seeded);
    TfmSyncBaseBuilder& w = *wizard;
    WalkWizard(screens, w, u"isi"_s,
               {{u"file"_s, [&] { Enter(Find<QLineEdit>(w, u"edtISIFileName"_s), isoFile); }},
                {u"summary"_s, nullptr}});
  }
}

int Run(const QStringList& args) {
  if (args.size() != 6) {
    std::fprintf(stderr,
                 "usage: qvpsync-screenshots OUTDIR NOT_ACTIVATED.fdb PRIMARY.fdb COPY.fdb "
                 "SYNCDIR\n");
    return 2;
  }
  const QString outDir = args[1];
  const QString notActivated = args[2];
  const QString primaryPath = args[3];
  const QString copyPath = args[4];
  const QString syncDir = args[5];
  QDir().mkpath(outDir);

  TSystemClock clock;
  const std::unique_ptr<IEventSink> sink = CreateEventSinkFromEnvironment();
  TProcessExitCode exitCode;
  TSyncLog log(TLogPlatform{clock, *sink, StandardError(), exitCode});
  struct TParent final : TSyncBaseController {
    using TSyncBaseController::TSyncBaseController;
    QString GetActionName() const override { return u"GUI"_s; }
  };
  std::unique_ptr<TParent> parent = CreateSync<TParent>(nullptr);
  parent->SetLog(&log);
  TStatusMessageFilter filter(clock);
  TSyncCmdParams cmdLine = TSyncCmdParams::FromArguments({u"CVOFF"_s});
  TAnsweringDialogs dialogs;
  TDesktopContext context{*parent, cmdLine, filter, dialogs,
                          QDir(outDir).filePath(u"SYNC.ini"_s)};
  TScreens screens(outDir, context);

  {
    TfmLogin login(context);
    login.LoadDBInfo(screens.Database(primaryPath));
    screens.Save(login, u"login"_s);
    login.ChooseDatabaseType(u"Oracle"_s);
    Find<QLineEdit>(login, u"edtHost"_s)->setText(u"orahost"_s);
    Find<QLineEdit>(login, u"edtPort"_s)->setText(u"1521"_s);
    Find<QLineEdit>(login, u"edtSID"_s)->setText(u"CRM"_s);
    Find<QLineEdit>(login, u"edtLoginName"_s)->setText(u"KORDO"_s);
    screens.Save(login, u"login-oracle"_s);
  }
  for (const auto& [name, path] : {std::pair{u"main-not-activated"_s, notActivated},
                                   std::pair{u"main-primary"_s, primaryPath},
                                   std::pair{u"main-copy"_s, copyPath}}) {
    TfmMain window(context);
    window.SetDBInfo(screens.Refreshed(path));
    screens.Save(window, name);
    if (name == u"main-primary"_s) {
      window.ExecDialog = [&screens](QDialog& dialog) {
        screens.Save(dialog, u"about"_s);
        return 0;
      };
      window.ShowAbout();
    }
  }

  {
    std::unique_ptr<TSyncIB> primary = screens.Refreshed(primaryPath);
    std::unique_ptr<TfmSyncBaseBuilder> wizard =
        MakeWizardForm(WizardKindSyncOut, context, *primary);
    TfmSyncBaseBuilder& w = *wizard;
    WalkWizard(screens, w, u"syncout"_s,
               {{u"receiver"_s, nullptr},
                {u"method"_s, [&] { Find<QRadioButton>(w, u"rbMethodSavetoFile"_s)->click(); }},
                {u"start"_s, nullptr},
                {u"directory"_s,
                 [&] { Find<QLineEdit>(w, u"edtDirectory"_s)->setText(syncDir); }},
                {u"summary"_s, nullptr}});
  }
  {
    // The web-service page, simple and advanced, as the method's page.
    std::unique_ptr<TSyncIB> primary = screens.Refreshed(primaryPath);
    std::unique_ptr<TfmSyncBaseBuilder> wizard =
        MakeWizardForm(WizardKindSyncOut, context, *primary);
    wizard->Next();
    wizard->Next();
    Find<QLineEdit>(*wizard, u"edtURL"_s)->setText(u"https://sync.example.com/service"_s);
    Find<QLineEdit>(*wizard, u"edtUserName"_s)->setText(u"head"_s);
    screens.Save(*wizard, u"syncout-webservice-simple"_s);
    Find<QPushButton>(*wizard, u"btnAdvanced"_s)->click();
    screens.Save(*wizard, u"syncout-webservice-advanced"_s);
  }
  {
    // From the copy: one receiver, so the file page follows the start page.
    std::unique_ptr<TSyncIB> copy = screens.Refreshed(copyPath);
    std::unique_ptr<TfmSyncBaseBuilder> wizard = MakeWizardForm(WizardKindSyncOut, context, *copy);
    screens.Save(*wizard, u"syncout-copy-receiver"_s);
    wizard->Next();
    Find<QRadioButton>(*wizard, u"rbMethodSavetoFile"_s)->click();
    wizard->Next();
    wizard->Next();
    screens.Save(*wizard, u"syncout-copy-file"_s);
  }
  {
    std::unique_ptr<TSyncIB> copy = screens.Refreshed(copyPath);
    std::unique_ptr<TfmSyncBaseBuilder> wizard = MakeWizardForm(WizardKindSyncIn, context, *copy);
    TfmSyncBaseBuilder& w = *wizard;
    WalkWizard(screens, w, u"syncin"_s,
               {{u"method"_s, [&] { Find<QRadioButton>(w, u"rbMethodDirectory"_s)->click(); }},
                {u"directory"_s,
                 [&] { Find<QLineEdit>(w, u"edtDirectory"_s)->setText(syncDir); }},
                {u"after"_s, [&] { Find<QRadioButton>(w, u"rbRenameFileExt"_s)->click(); }},
                {u"summary"_s, nullptr}});
  }
  {
    std::unique_ptr<TSyncIB> copy = screens.Refreshed(copyPath);
    std::unique_ptr<TfmSyncBaseBuilder> wizard = MakeWizardForm(WizardKindSyncIn, context, *copy);
    Find<QRadioButton>(*wizard, u"rbMethodFile"_s)->click();
    wizard->Next();
    screens.Save(*wizard, u"syncin-file"_s);
  }
  {
    // The scheduled-task wizard and the task list, with systemd units in a folder of their own
    // (never the user's) and a systemctl that answers nothing.
    const QTemporaryDir units;
    const QString unitFolder = units.path();
    TQuietPrograms programs;
    TSystemdTaskScheduler scheduler(TSystemdSchedulerOptions{unitFolder, u"systemctl"_s, &programs});
    std::unique_ptr<TSyncIB> primary = screens.Refreshed(primaryPath);
    std::unique_ptr<TfmSyncBaseBuilder> wizard = MakeTaskWizard(context, *primary, scheduler);
    TfmSyncBaseBuilder& w = *wizard;
    int index = 1;
    const auto shot = [&](const QString& name) {
      screens.Save(w, u"task-%1-%2"_s.arg(index++).arg(name));
    };
    const auto check = [&w](const QString& name) { Find<QCheckBox>(w, name)->setChecked(true); };
    shot(u"name"_s);
    w.Next();
    Find<QRadioButton>(w, u"rbSyncOut"_s)->click();
    shot(u"operation"_s);
    w.Next();
    Find<QRadioButton>(w, u"rbMethodSavetoFile"_s)->click();
    shot(u"method"_s);
    w.Next();
    shot(u"receiver"_s);
    w.Next();
    shot(u"start"_s);
    w.Next();
    Find<QLineEdit>(w, u"edtDirectory"_s)->setText(syncDir);
    shot(u"directory"_s);
    w.Next();
    Find<QRadioButton>(w, u"rbMonthly"_s)->click();
    check(u"cbMonthFebruary"_s);
    Find<QRadioButton>(w, u"rbMonthlyDays"_s)->click();
    check(u"cbDayLast"_s);
    // The other kinds of the schedule page under the same number.
    screens.Save(w, u"task-%1-schedule-monthly"_s.arg(index));
    Find<QRadioButton>(w, u"rbWeekly"_s)->click();
    check(u"cbWeeklyMonday"_s);
    check(u"cbWeeklyThursday"_s);
    screens.Save(w, u"task-%1-schedule-weekly"_s.arg(index));
    Find<QRadioButton>(w, u"rbDaily"_s)->click();
    check(u"cbRepeat"_s);
    Find<QComboBox>(w, u"cmbRepeatEvery"_s)->setCurrentText(u"15 minutes"_s);
    Find<QComboBox>(w, u"cmbRepeatFor"_s)->setCurrentText(u"Indefinitely"_s);
    check(u"cbRandomDelay"_s);
    Find<QComboBox>(w, u"cmbRandomDelay"_s)->setCurrentText(u"1 minute"_s);
    Find<QComboBox>(w, u"cmbTimeLimit"_s)->setCurrentText(u"1 hour"_s);
    shot(u"schedule"_s);
    w.Next();
    shot(u"account"_s);
    w.Next();
    shot(u"summary"_s);
    w.Next();
    // A second task, Sync In from the directory, so the list has two.
    std::unique_ptr<TfmSyncBaseBuilder> second = MakeTaskWizard(context, *primary, scheduler);
    TfmSyncBaseBuilder& s2 = *second;
    Find<QLineEdit>(s2, u"edtTaskName"_s)->setText(u"primary_SYNCIN"_s);
    for (const auto& act : std::vector<std::function<void()>>{
             nullptr, [&] { Find<QRadioButton>(s2, u"rbSyncIn"_s)->click(); },
             [&] { Find<QRadioButton>(s2, u"rbMethodDirectory"_s)->click(); },
             [&] { Find<QLineEdit>(s2, u"edtDirectory"_s)->setText(syncDir); }, nullptr,
             [&] {
               Find<QCheckBox>(s2, u"cbRepeat"_s)->setChecked(true);
               Find<QComboBox>(s2, u"cmbRepeatEvery"_s)->setCurrentText(u"15 minutes"_s);
               Find<QComboBox>(s2, u"cmbRepeatFor"_s)->setCurrentText(u"Indefinitely"_s);
             },
             nullptr, nullptr}) {
      if (act)
        act();
      s2.Next();
    }
    TfmSyncSchedTasks list(context, *primary, scheduler);
    screens.Save(list, u"task-list"_s);
    {
      // The Initial Sync Out wizard's offer of a task, after the web service (its export test is
      // left out: no service runs here); the numbers are the primary's generator's.
      auto offer = std::make_unique<TfmSyncOutInWizard>(true, context, *primary);
      auto nav = std::make_unique<TNoServiceNav>(context, *primary);
      nav->SetTaskListOpener([](std::vector<TExpectedReceiver>) {});
      offer->SetNavController(std::move(nav));
      TfmSyncBaseBuilder& o = *offer;
      ChooseNewInitialSyncOut(o);
      Find<QLineEdit>(o, u"edtDestDatabaseName"_s)->setText(u"Denver"_s);
      Find<QLineEdit>(o, u"edtISOFileName"_s)->setText(syncDir + u"/Denver.tis"_s);
      o.Next();
      o.Next();
      FillWebService(o);
      o.Next();
      screens.Save(o, u"iso-task"_s);
    }
    {
      // The sibling edition's page, its tasks with the others.
      std::unique_ptr<TfmSyncBaseBuilder> vell =
          MakeWizardForm(WizardKindVellInitialSyncOut, context, *primary, nullptr, [&] {
            return std::make_unique<TSystemdTaskScheduler>(
                TSystemdSchedulerOptions{unitFolder, u"systemctl"_s, &programs});
          });
      FillWebService(*vell);
      screens.Save(*vell, u"vell-iso"_s);
    }
  }
  WalkSeeding(screens, notActivated, primaryPath, syncDir);
  {
    // The unresolved log of the copy with the entries the script wrote into it.
    std::unique_ptr<TSyncIB> copy = screens.Refreshed(copyPath);
    TfmUnresolvedLogViewer viewer(context, *copy);
    viewer.ExecDialog = [&screens](QDialog& dialog) {
      screens.Save(dialog, u"unresolved-details"_s);
      return 0;
    };
    screens.Save(viewer, u"unresolved-viewer"_s);
    viewer.List()->setCurrentItem(viewer.List()->topLevelItem(0));
    viewer.ShowDetails();
  }
  parent->SetLog(nullptr);
  return 0;
}

}  // namespace
}  // namespace qvpsync

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  try {
    return qvpsync::Run(QApplication::arguments());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvpsync-screenshots: %s\n", e.what());
    return 1;
  }
}
