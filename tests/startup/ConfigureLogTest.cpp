/*
 * Tests ConfigureLogFromCmdLine, which copies the masked command line into a run log and derives
 * the log's behavior from the log keys: the ignored levels, writing to a file and its name, saving
 * the cache on error, and the commit interval. It throws for VERBOSE with LOGERRONLY, but only
 * after the command line and the default filter are in place. With a named LOGTOFILE, the log's
 * entries land in that file and the log's error number becomes the exit code.
 */
#include <QFile>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "log/SyncLog.h"
#include "startup/CmdLineHelpers.h"
#include "support/Fakes.h"
#include "support/Printers.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using L = TEventLevel;

TEST(ConfigureLogTest, AppliesTheLogKeysToTheRunLog) {
  struct TCase {
    QString CommandLine;
    TSetOfTEventLevel Ignore;
    bool LogToFile;
    QString LogFileName;
    bool SaveCacheFileOnError;
    TSetOfTEventLevel SaveCacheFileOn;
    int CommitCacheInterval;
  };
  // The defaults ignore Unknown, Information and Status; VERBOSE keeps Information, LOGSTATUS
  // keeps Status, and LOGERRONLY also ignores Warning. A negative commit interval becomes 0, one
  // that is not a number keeps 1000, and of two LOGTOFILE keys the last name wins. DEBUG saves the
  // cache on every level and forces the interval to 0.
  const TCase cases[] = {
      {u"AUTO"_s, {L::alUnknown, L::alInformation, L::alStatus}, false, u""_s, false, {}, 1000},
      {u"VERBOSE LOGSTATUS"_s, {L::alUnknown}, false, u""_s, false, {}, 1000},
      {u"LOGERRONLY SAVECACHEONERROR"_s,
       {L::alUnknown, L::alInformation, L::alStatus, L::alWarning},
       false,
       u""_s,
       true,
       {L::alError},
       1000},
      {u"LOGTOFILE LOGCOMMITINTERVAL:-3"_s,
       {L::alUnknown, L::alInformation, L::alStatus},
       true,
       u""_s,
       false,
       {},
       0},
      {u"LOGTOFILE:/tmp/a.log LOGTOFILE:\"/tmp/b c.log\" LOGCOMMITINTERVAL:x"_s,
       {L::alUnknown, L::alInformation, L::alStatus},
       true,
       u"/tmp/b c.log"_s,
       false,
       {},
       1000},
      {u"LOGCOMMITINTERVAL:50 DEBUG"_s,
       {L::alUnknown, L::alInformation, L::alStatus},
       false,
       u""_s,
       true,
       TSetOfTEventLevel::All(),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CommandLine.toStdString());
    test::TLogTestEnvironment env;
    auto log = env.MakeLog();
    log->IgnoreAll(true);  // whatever the log had before is replaced by the default filter
    const TSyncCmdParams params(c.CommandLine);
    ConfigureLogFromCmdLine(*log, params);
    // The log holds the masked form, so secrets on the command line never reach it.
    EXPECT_EQ(log->CommandLine(), MaskedCommandLine(params));
    EXPECT_TRUE(log->Ignore() == c.Ignore);
    EXPECT_EQ(log->LogToFile(), c.LogToFile);
    EXPECT_EQ(log->LogFileName(), c.LogFileName);
    EXPECT_EQ(log->SaveCacheFileOnError(), c.SaveCacheFileOnError);
    EXPECT_TRUE(log->SaveCacheFileOn() == c.SaveCacheFileOn);
    EXPECT_EQ(log->CommitCacheInterval(), c.CommitCacheInterval);
  }
}

TEST(ConfigureLogTest, RefusesVerboseWithErrorsOnlyAfterSettingTheCommandLine) {
  test::TLogTestEnvironment env;
  auto log = env.MakeLog();
  const TSyncCmdParams params(u"VERBOSE LOGERRONLY DBPASSWORD:x"_s);
  try {
    ConfigureLogFromCmdLine(*log, params);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Cannot have both VERBOSE and LOGERRONLY in command line."_s);
  }
  // Even though the call threw, the command line, with its password masked, and the default filter
  // were already set.
  EXPECT_EQ(log->CommandLine(), u" VERBOSE LOGERRONLY DBPASSWORD:<xxxx>"_s);
  EXPECT_TRUE(log->Ignore() == (TSetOfTEventLevel{L::alUnknown, L::alInformation, L::alStatus}));
}

// LOGTOFILE with a file name: the run's log ends up in that file and stays after the run.
TEST(ConfigureLogTest, LogToFileKeepsTheNamedLogFile) {
  test::TLogTestEnvironment env;
  const QString logFile = env.Path(u"sync run.log"_s);
  {
    auto log = env.MakeLog();
    ConfigureLogFromCmdLine(*log, TSyncCmdParams(u"AUTO LOGTOFILE:\""_s + logFile + u"\""_s));
    // Error number 11 both goes into the file and becomes the exit code checked below.
    log->AddError(u"CMDLINE"_s, u"something failed"_s, 11);
  }
  // The log was released at the closing brace above, before its file is looked at.
  ASSERT_TRUE(QFile::exists(logFile));
  const QStringList lines = test::ReadLines(logFile);
  ASSERT_FALSE(lines.isEmpty());
  // Entries are tab-separated and end with the action and the text.
  EXPECT_TRUE(lines.first().endsWith(u"\tCMDLINE\tsomething failed"_s))
      << lines.first().toStdString();
  EXPECT_EQ(env.ExitCode.Value(), 11);
}

}  // namespace
}  // namespace qvpsync
