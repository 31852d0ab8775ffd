// The desktop stays responsive while a wizard runs: a Sync In of the sync files in a directory,
// run from the Sync In wizard (offscreen), with a 10 ms timer ticking on the GUI thread. Prints
// the run's wall time (Finish to the end of the run) and the longest gap between two ticks.
//   qvpsync_bench_wizard COPY.FDB SYNCDIR
// bench/wizard_syncin.sh makes the databases and the file, and times the same Sync In from the
// command line beside it.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "desktop/DesktopContext.h"
#include "desktop/DialogService.h"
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

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// Answers the completion question No and reports any other box.
class TBenchDialogs final : public IDialogService {
public:
  void ShowMessage(QWidget*, TMessageKind, const QString& text) override {
    std::fprintf(stderr, "box: %s\n", qPrintable(text));
  }
  bool AskYesNo(QWidget*, TMessageKind, const QString&) override { return false; }
  TAnswer AskYesNoCancel(QWidget*, TMessageKind, const QString&) override {
    return TAnswer::Cancel;
  }
  QString ChooseOpenFile(QWidget*, const TFileChoice&) override { return {}; }
  QString ChooseSaveFile(QWidget*, const TFileChoice&) override { return {}; }
  QString ChooseDirectory(QWidget*, const QString&, const QString&) override { return {}; }
};

constexpr int IdleSeconds = 5;

class TBenchParent final : public TSyncBaseController {
public:
  using TSyncBaseController::TSyncBaseController;
  QString GetActionName() const override { return u"GUI"_s; }
};

int Run(const QString& copyPath, const QString& syncDir) {
  TSystemClock clock;
  const std::unique_ptr<IEventSink> sink = CreateEventSinkFromEnvironment();
  TProcessExitCode exitCode;
  TSyncLog log(TLogPlatform{clock, *sink, StandardError(), exitCode});
  std::unique_ptr<TBenchParent> parent = CreateSync<TBenchParent>(nullptr);
  parent->SetLog(&log);
  TStatusMessageFilter filter(clock);
  // As the command-line run is started: without the check value.
  TSyncCmdParams cmdLine = TSyncCmdParams::FromArguments({u"CVOFF"_s});
  TBenchDialogs dialogs;
  TDesktopContext context{*parent, cmdLine, filter, dialogs, QString()};

  auto db = CreateSync<TSyncIB>(parent.get());
  db->SetUserName(u"SYSDBA"_s);
  const QString password = qEnvironmentVariable("FB_SYSDBA_PASSWORD");
  db->SetPassword(password.isEmpty() ? u"masterkey"_s : password);
  db->SetDBPath(copyPath);
  db->SetSyncCheckValEnabled(false);
  {
    auto refresh = CreateSync<TSyncRefreshController>(parent.get(), *db);
    refresh->SetRaiseOnError(true);
    refresh->Execute();
  }

  std::unique_ptr<TfmSyncBaseBuilder> wizard = MakeWizardForm(WizardKindSyncIn, context, *db);
  wizard->show();
  wizard->findChild<QRadioButton*>(u"rbMethodDirectory"_s)->click();
  wizard->Next();
  wizard->findChild<QLineEdit*>(u"edtDirectory"_s)->setText(syncDir);
  wizard->Next();  // to the after-Sync-In page (the download check found the files)
  wizard->Next();  // to the summary
  if (wizard->CurrentPageKind() != TPageKind::Summary) {
    std::fprintf(stderr, "qvpsync_bench_wizard: the wizard did not reach its summary\n");
    return 1;
  }

  QElapsedTimer sinceTick;
  qint64 longestGap = 0;
  qint64 ticks = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, sinceTick.restart());
    ++ticks;
  });
  // The same timer for a few seconds with nothing running: what the machine's load alone does
  // to it, beside what it does during the run.
  {
    QEventLoop idle;
    QTimer::singleShot(IdleSeconds * 1000, &idle, &QEventLoop::quit);
    sinceTick.start();
    ticker.start(10);
    idle.exec();
    ticker.stop();
  }
  const qint64 idleGap = longestGap;
  longestGap = 0;
  ticks = 0;
  QEventLoop loop;
  QObject::connect(wizard.get(), &TfmSyncBaseBuilder::RunFinished, &loop, &QEventLoop::quit);
  QElapsedTimer run;
  run.start();
  sinceTick.start();
  ticker.start(10);
  wizard->Next();  // Finish: the run starts on the worker thread
  loop.exec();
  const qint64 elapsed = run.elapsed();
  ticker.stop();
  std::printf(
      "wizard_seconds=%.3f longest_tick_gap_ms=%lld ticks=%lld idle_longest_tick_gap_ms=%lld "
      "exit=%d\n",
      static_cast<double>(elapsed) / 1000.0, static_cast<long long>(longestGap),
      static_cast<long long>(ticks), static_cast<long long>(idleGap), wizard->LastExitCode());
  wizard.reset();
  db.reset();
  parent->SetLog(nullptr);
  return 0;
}

}  // namespace
}  // namespace qvpsync

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: qvpsync_bench_wizard COPY.FDB SYNCDIR\n");
    return 2;
  }
  try {
    return qvpsync::Run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvpsync_bench_wizard: %s\n", e.what());
    return 1;
  }
}
