// Pictures of the desktop's screens for people (docs/desktop.md) and for checking the layout by
// eye: the login (both kinds), the main window in three states, the about window and every page
// of both wizards, the progress pages after real runs, the scheduled-task wizard and task list.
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
#include <cstdio>
#include <functional>
#include <memory>

#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "desktop/DesktopContext.h"
#include "desktop/DialogService.h"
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
#include "ui/SyncWizards.h"
#include "ui/fmLogin.h"
#include "ui/fmMain.h"
#include "tasks/SystemdTaskScheduler.h"
#include "ui/fmSyncSchedTasks.h"
#include "ui/frSyncBase.h"
#include "ui/frSyncTaskUserValidation.h"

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
    TfrCreateScheduledTask offer(context.Dialogs);
    offer.resize(620, 300);
    screens.Save(offer, u"task-offer"_s);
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
