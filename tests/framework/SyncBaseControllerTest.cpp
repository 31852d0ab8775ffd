/*
 * Tests that Execute always runs PostProcess, logs each failure once and leaves the exit code the
 * run should end with. TTestController calls each base phase, records the phase in Ran, and then
 * throws the failure a case asks for. The failure can be a numbered log error, an Exception, a std
 * exception or a thrown int. Entries reads the log's cache file back, so each case can compare the
 * exact Start, End and error lines. Two cases break the cache folder to show that PostProcess and
 * the exit code survive a log that cannot be written.
 */
#include <QDir>
#include <QFile>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "framework/SyncBaseController.h"
#include "log/SyncLog.h"
#include "support/Fakes.h"
#include "support/Printers.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::ReadLines;
using test::TLogTestEnvironment;

enum class TPhase { None, Pre, Process, Post };
enum class TFailure { None, LoggedError, PlainException, StdException, NotAnException };

// A controller whose phases fail on request.
class TTestController : public TSyncBaseController {
public:
  using TSyncBaseController::TSyncBaseController;
  QString GetActionName() const override { return u"TESTOP"_s; }

  // The phase that fails, and how it fails.
  TPhase FailIn = TPhase::None;
  TFailure Failure = TFailure::None;
  // Only Post is acted on, and it throws after any failure from MaybeFail.
  TPhase PostFailIn = TPhase::None;  // a second failure, in PostProcess
  QStringList Ran;

protected:
  // The base phase runs before Ran is appended. If the base phase itself throws, that phase is
  // missing from Ran.
  void PreProcess() override {
    TSyncBaseController::PreProcess();
    Ran.append(u"Pre"_s);
    MaybeFail(TPhase::Pre);
  }
  void Process() override {
    TSyncBaseController::Process();
    Ran.append(u"Process"_s);
    MaybeFail(TPhase::Process);
    // Reached only when Process did not throw, so a later PostProcess failure leaves success true.
    SetProcessSuccessful(true);
  }
  void PostProcess() override {
    TSyncBaseController::PostProcess();
    Ran.append(u"Post"_s);
    MaybeFail(TPhase::Post);
    if (PostFailIn == TPhase::Post)
      throw Exception(u"cleanup failed"_s);
  }

private:
  void MaybeFail(TPhase phase) {
    if (phase != FailIn)
      return;
    switch (Failure) {
      case TFailure::None:
        return;
      case TFailure::LoggedError:
        // AddErrorAndRaise logs the text with number 17 under the action name and throws. The
        // table shows it as "2|17|TESTOP|…".
        Log()->AddErrorAndRaise(ActionName(), u"Database not sync enabled"_s, 17);
      case TFailure::PlainException:
        throw Exception(u"boom"_s);
      case TFailure::StdException:
        throw std::runtime_error("std boom");
      case TFailure::NotAnException:
        // An int, not an Exception, to see what Execute lets through.
        throw 42;
    }
  }
};

// The cache file's entries as "level|number|action|text".
QStringList Entries(const TBaseLog& log) {
  QStringList result;
  for (const QString& line : ReadLines(log.CacheFileName())) {
    const QStringList f = line.split(u'\t');
    // The fields kept are level, number, action and text. The third tab field is skipped.
    result.append(f[0] + u'|' + f[1] + u'|' + f[3] + u'|' + f[4]);
  }
  return result;
}

const QString PreStart = u"1|0|TESTOP|PreProcess Start"_s;
const QString PreEnd = u"1|0|TESTOP|PreProcess End"_s;
const QString ProcStart = u"1|0|TESTOP|Process Start"_s;
const QString ProcEnd = u"1|0|TESTOP|Process End"_s;
const QString PostStart = u"1|0|TESTOP|PostProcess Start"_s;
const QString PostEnd = u"1|0|TESTOP|PostProcess End"_s;

TEST(SyncBaseControllerTest, ExecuteRunsPostProcessOnEveryPathAndLogsFailuresOnce) {
  struct TCase {
    const char* Name;
    TPhase FailIn;
    TFailure Failure;
    bool PostAlsoFails;
    QStringList Ran;
    QStringList Entries;
    int ExitCode;
    bool Successful;
  };
  // A numbered error in PreProcess skips Process and sets exit 17. An unnumbered exception is
  // logged after PostProcess End, under the class name with number 10. A later PostProcess failure
  // replaces the first error's exit code.
  const TCase cases[] = {
      {"success",
       TPhase::None,
       TFailure::None,
       false,
       {u"Pre"_s, u"Process"_s, u"Post"_s},
       {PreStart, PreEnd, ProcStart, ProcEnd, PostStart, PostEnd},
       6,
       true},
      {"numbered error in PreProcess",
       TPhase::Pre,
       TFailure::LoggedError,
       false,
       {u"Pre"_s, u"Post"_s},
       {PreStart, u"2|17|TESTOP|Database not sync enabled"_s, PostStart, PostEnd},
       17,
       false},
      {"exception in Process",
       TPhase::Process,
       TFailure::PlainException,
       false,
       {u"Pre"_s, u"Process"_s, u"Post"_s},
       {PreStart, PreEnd, ProcStart, PostStart, PostEnd, u"2|10|TTestController|boom"_s},
       10,
       false},
      {"standard exception in PostProcess",
       TPhase::Post,
       TFailure::StdException,
       false,
       {u"Pre"_s, u"Process"_s, u"Post"_s},
       {PreStart, PreEnd, ProcStart, ProcEnd, PostStart, u"2|10|TTestController|std boom"_s},
       10,
       true},
      {"PostProcess failure replaces the earlier one",
       TPhase::Pre,
       TFailure::LoggedError,
       true,
       {u"Pre"_s, u"Post"_s},
       {PreStart, u"2|17|TESTOP|Database not sync enabled"_s, PostStart,
        u"2|10|TTestController|cleanup failed"_s},
       10,
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLogTestEnvironment env;
    {
      auto log = env.MakeLog();
      auto controller = CreateSync<TTestController>(nullptr);
      controller->SetLog(log.get());
      controller->FailIn = c.FailIn;
      controller->Failure = c.Failure;
      controller->PostFailIn = c.PostAlsoFails ? TPhase::Post : TPhase::None;
      EXPECT_NO_THROW(controller->Execute());
      EXPECT_EQ(controller->Ran, c.Ran);
      EXPECT_EQ(controller->ProcessSuccessful(), c.Successful);
      EXPECT_EQ(Entries(*log), c.Entries);
    }
    env.ExitCode.ApplyDefault();
    EXPECT_EQ(env.ExitCode.Value(), c.ExitCode);
  }
}

TEST(SyncBaseControllerTest, RaiseOnErrorReRaisesAfterLogging) {
  struct TCase {
    const char* Name;
    TFailure Failure;
    int LoggedNumber;
  };
  const TCase cases[] = {{"logged error", TFailure::LoggedError, 17},
                         {"unexpected exception", TFailure::PlainException, 10}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLogTestEnvironment env;
    auto log = env.MakeLog();
    auto controller = CreateSync<TTestController>(nullptr);
    controller->SetLog(log.get());
    // With RaiseOnError, Execute rethrows after PostProcess. The log's ErrorCode keeps the number
    // that was logged.
    controller->SetRaiseOnError(true);
    controller->FailIn = TPhase::Process;
    controller->Failure = c.Failure;
    EXPECT_THROW(controller->Execute(), Exception);
    EXPECT_EQ(controller->Ran.last(), u"Post"_s);
    EXPECT_EQ(log->ErrorCode(), c.LoggedNumber);
    // Only one error-level line may appear, so the rethrow is not logged again.
    EXPECT_EQ(Entries(*log).filter(u"2|"_s).size(), 1);  // logged once
  }
}

TEST(SyncBaseControllerTest, WhatIsNotAnExceptionPassesThroughAfterPostProcess) {
  TLogTestEnvironment env;
  auto log = env.MakeLog();
  auto controller = CreateSync<TTestController>(nullptr);
  controller->SetLog(log.get());
  controller->FailIn = TPhase::Pre;
  controller->Failure = TFailure::NotAnException;
  // A thrown int reaches the caller after PostProcess and sets no error code.
  EXPECT_THROW(controller->Execute(), int);
  EXPECT_EQ(controller->Ran, QStringList({u"Pre"_s, u"Post"_s}));
  EXPECT_EQ(log->ErrorCode(), 0);
}

TEST(SyncBaseControllerTest, RunWithAnUnwritableLogStillEndsWithTheFailure) {
  // Deviation: no entry can be written. Execute still returns, PostProcess still runs, the run
  // ends with 10 (the log itself is the failure) instead of 6, and standard error says why.
  TLogTestEnvironment env;
  {
    auto log = std::make_unique<TSyncLog>(env.Platform());
    // The cache directory does not exist, so even PreProcess Start cannot be written. Ran holds
    // only Post because the base PreProcess throws before "Pre" is recorded.
    log->SetCacheDirectory(env.Path(u"missing"_s));
    auto controller = CreateSync<TTestController>(nullptr);
    controller->SetLog(log.get());
    EXPECT_NO_THROW(controller->Execute());
    EXPECT_EQ(controller->Ran, QStringList({u"Post"_s}));
  }
  EXPECT_EQ(env.ExitCode.Value(), 10);
  EXPECT_FALSE(env.ErrorOutput.Lines.isEmpty());
}

TEST(SyncBaseControllerTest, NumberedErrorSurvivesALogThatBreaksOnTheWay) {
  // Deviation: the cache folder disappears when the numbered error is logged; the entries of the
  // PostProcess phase cannot be written either, yet PostProcess runs and the run ends with 17.
  TLogTestEnvironment env;
  ASSERT_TRUE(QDir(env.Dir.path()).mkdir(u"c"_s));
  {
    auto log = env.MakeLog();
    log->SetCacheDirectory(env.Path(u"c"_s));
    log->SetCommitCacheInterval(0);  // reopened for every entry
    // On the first error entry, the folder is renamed and a file is put at its old path. The check
    // for c2 makes this happen only once.
    log->SetOnLogChange([&](TEventLevel level, const QString&) {
      if (level != TEventLevel::alError || QFile::exists(env.Path(u"c2"_s)))
        return;
      ASSERT_TRUE(QDir(env.Dir.path()).rename(u"c"_s, u"c2"_s));
      QFile blocker(env.Path(u"c"_s));  // a file where the folder was
      ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    });
    auto controller = CreateSync<TTestController>(nullptr);
    controller->SetLog(log.get());
    controller->FailIn = TPhase::Pre;
    controller->Failure = TFailure::LoggedError;
    EXPECT_NO_THROW(controller->Execute());
    EXPECT_EQ(controller->Ran, QStringList({u"Pre"_s, u"Post"_s}));
  }
  EXPECT_EQ(env.ExitCode.Value(), 17);
  EXPECT_FALSE(env.ErrorOutput.Lines.isEmpty());
}

TEST(SyncBaseControllerTest, ControllerWithoutLogRunsQuietly) {
  auto controller = CreateSync<TTestController>(nullptr);
  controller->FailIn = TPhase::Process;
  controller->Failure = TFailure::PlainException;
  // Without a log the exception is still swallowed, and all three phases run.
  EXPECT_NO_THROW(controller->Execute());
  EXPECT_EQ(controller->Ran, QStringList({u"Pre"_s, u"Process"_s, u"Post"_s}));
}

TEST(SyncBaseControllerTest, ChildControllerSharesLogAndControllerParams) {
  TLogTestEnvironment env;
  auto log = env.MakeLog();
  auto parent = CreateSync<TTestController>(nullptr);
  EXPECT_EQ(parent->FindControllerParams(), nullptr);
  parent->SetLog(log.get());
  EXPECT_EQ(parent->ControllerParams().Log(), log.get());  // SetLog hands the log on
  // Fake addresses: the test only compares them and never uses them.
  auto* db = reinterpret_cast<TSyncBaseDB*>(0x10);
  auto* transfer = reinterpret_cast<TBaseSyncTransfer*>(0x20);
  auto* params = reinterpret_cast<TSyncBaseParams*>(0x30);
  parent->SetControllerParams(params, db, transfer);
  parent->SetEnableDebugging(true);

  // A controller created under a parent takes the parent's log, debugging flag and parameter
  // pointers. These are copied into a ControllerParams object of its own.
  auto child = CreateSync<TTestController>(parent.get());
  EXPECT_EQ(child->Log(), log.get());
  EXPECT_TRUE(child->EnableDebugging());
  EXPECT_EQ(child->ControllerParams().Log(), log.get());
  EXPECT_EQ(child->ControllerParams().DBInfo(), db);
  EXPECT_EQ(child->ControllerParams().TransferMethod(), transfer);
  EXPECT_EQ(child->ControllerParams().SyncParams(), params);
  EXPECT_NE(&child->ControllerParams(), &parent->ControllerParams());
  // The child's ControllerParams reports its own action name, not the controller's.
  EXPECT_EQ(child->ControllerParams().ActionName(), u"PROCESSPARAMS"_s);
}

}  // namespace
}  // namespace qvpsync
