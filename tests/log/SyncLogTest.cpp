/*
 * Tests of TSyncLog, each run against a TLogTestEnvironment that supplies the process exit code,
 * an event sink, standard-error output and a private temporary folder. A test builds a log with
 * MakeLog (or directly with the environment's platform), feeds it entries and usually lets it go
 * out of scope, so the end-of-run work has happened before the checks. The checks cover how the
 * exit code is chosen from error and notice numbers, which entries reach the cache and the log
 * file and which files survive, the event record built at the end, and the behaviour when files or
 * the sink fail. Apply turns compact TCall rows into log calls so table-driven cases stay short.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "base/ProgramVersion.h"
#include "log/SyncLog.h"
#include "platform/ExitStatus.h"
#include "support/Fakes.h"
#include "support/Printers.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::FileMode;
using test::ReadLines;
using test::TLogTestEnvironment;

// One call of the log: 'E' AddError, 'W' AddWarning, 'I' AddInformation, 'S' AddStatus,
// 'V' AddEvent at error level.
struct TCall {
  // One of the letters listed above; any other letter makes Apply record a test failure.
  char Kind;
  // Passed to the log as the message number and also placed in the text as "message N"; 0 counts
  // as unnumbered in the exit-code rules checked below.
  int MsgNo;
};

// Every entry uses the source "TEST". FAIL() returns only from Apply, so the caller's loop goes on
// with the next call after the failure is recorded.
void Apply(TSyncLog& log, const TCall& call) {
  const QString text = u"message %1"_s.arg(call.MsgNo);
  switch (call.Kind) {
    case 'E':
      log.AddError(u"TEST"_s, text, call.MsgNo);
      break;
    case 'W':
      log.AddWarning(u"TEST"_s, text, call.MsgNo);
      break;
    case 'I':
      log.AddInformation(u"TEST"_s, text, call.MsgNo);
      break;
    case 'S':
      log.AddStatus(u"TEST"_s, text, call.MsgNo);
      break;
    case 'V':
      log.AddEvent(u"TEST"_s, text, TEventLevel::alError, call.MsgNo);
      break;
    default:
      FAIL() << "unknown call kind";
  }
}

// The table pins down the exit-code rules: a numbered error outranks any notice (information,
// warning, status), the last numbered error or notice wins within its group, an unnumbered error
// keeps the notice's code, and AddEvent sets nothing. An earlier code of 10 or more survives an
// error above 10, but an error of 10 or less, or an earlier code below 10, gives way to the error.
TEST(SyncLogTest, ExitCodeDecision) {
  struct TCase {
    const char* Name;
    int PriorExitCode;  // the process exit code before the log commits
    std::vector<TCall> Calls;
    int ExitCode;       // after the commit and the default for 0
    int ProcessStatus;  // what the process ends with
  };
  // Worked examples: prior 11 with error 17 stays 11; prior 11 with error 10 becomes 10; prior 5
  // with error 17 becomes 17; prior 0 with {I1, W123, S3} ends at 3, because the status is the
  // last numbered notice.
  const TCase cases[] = {
      {"nothing logged", 0, {}, 6, 6},
      {"nothing logged leaves an earlier code", 11, {}, 11, 11},
      {"only unnumbered entries", 0, {{'I', 0}, {'S', 0}, {'W', 0}}, 6, 6},
      {"information number", 0, {{'I', 1}, {'I', 0}}, 1, 1},
      {"last numbered notice decides", 0, {{'I', 1}, {'W', 123}, {'S', 3}}, 3, 3},
      {"warning number", 0, {{'W', 123}}, 123, 123},
      {"error beats later notices", 0, {{'E', 17}, {'I', 1}, {'W', 5}}, 17, 17},
      {"last numbered error decides", 0, {{'E', 17}, {'E', 2}}, 2, 2},
      {"error without number keeps the notice", 0, {{'I', 5}, {'E', 0}}, 5, 5},
      {"AddEvent changes no code", 0, {{'V', 30}}, 6, 6},
      {"earlier code of 10 or more stays for an error above 10", 11, {{'E', 17}}, 11, 11},
      {"earlier code of 10 stays too", 10, {{'E', 30}}, 10, 10},
      {"error of 10 replaces an earlier code", 11, {{'E', 10}}, 10, 10},
      {"error below 10 replaces an earlier code", 11, {{'E', 2}}, 2, 2},
      {"earlier code below 10 is replaced", 5, {{'E', 17}}, 17, 17},
      {"earlier code with notices only", 11, {{'I', 1}}, 1, 1},
      {"1101", 0, {{'E', 1101}}, 1101, 241},
      {"1102", 0, {{'E', 1102}}, 1102, 242},
      {"1103", 0, {{'E', 1103}}, 1103, 243},
      {"1104", 0, {{'E', 1104}}, 1104, 244},
      {"501", 0, {{'E', 501}}, 501, 245},
      {"2002", 0, {{'E', 2002}}, 2002, 246},
      {"204 fits", 0, {{'E', 204}}, 204, 204},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLogTestEnvironment env;
    // The prior code is set before the log exists, as if an earlier stage of the run had already
    // chosen it.
    env.ExitCode.Set(c.PriorExitCode);
    {
      // The inner block ends the log's life, so its commit has run before the exit code is read.
      auto log = env.MakeLog();
      for (const TCall& call : c.Calls)
        Apply(*log, call);
    }
    // ApplyDefault turns a code still at 0 into 6, which is why the runs that log nothing numbered
    // expect 6.
    env.ExitCode.ApplyDefault();
    EXPECT_EQ(env.ExitCode.Value(), c.ExitCode);
    // ProcessExitStatus keeps codes up to 255 (204 passes unchanged) and maps the listed large
    // numbers onto 241 to 246.
    EXPECT_EQ(ProcessExitStatus(env.ExitCode.Value()), c.ProcessStatus);
    // Neither a saved cache nor LogToFile is configured, so no file may remain after the run.
    EXPECT_TRUE(env.Files().isEmpty());
  }
}

TEST(SyncLogTest, CacheGetsEveryEntryAndTheLogFileTheUnfilteredOnes) {
  TLogTestEnvironment env;
  auto log = env.MakeLog();
  // The GUID is trimmed before it goes into both file names, so "  {ABC}  " yields names starting
  // with "{ABC}".
  log->SetMyGUID(u"  {ABC}  "_s);
  log->AddInformation(u"SYNCOUT"_s, u"PreProcess Start"_s);
  log->AddStatus(u"SYNCOUT"_s, u"Connecting to Database"_s);
  // The tab in the source and the CR LF in the text are removed when written, so each cache line
  // keeps exactly four tab separators (level, number, time, source, text).
  log->AddWarning(u"SYNC\tOUT"_s, u"careful\r\nnow"_s, 123);
  log->AddError(u"SYNCOUT"_s, u"Database not sync enabled"_s, 17);

  // The cache is created by the first entry of any level; every entry, status included, goes into
  // it.
  ASSERT_TRUE(log->CacheExists());
  const QString cache = log->CacheFileName();
  EXPECT_TRUE(QFileInfo(cache).fileName().startsWith(u"SyncEventLogCache_{ABC}{"_s));
  EXPECT_TRUE(cache.endsWith(u"}.log"_s));
  EXPECT_EQ(FileMode(cache), 0600u);
  const QStringList cacheLines = ReadLines(cache);
  ASSERT_EQ(cacheLines.size(), 4);
  for (const QString& line : cacheLines)
    EXPECT_EQ(line.count(u'\t'), 4) << line.toStdString();
  // The first field is the level number: information is 1 and warning 3 here, and the callback
  // test shows error as 2 and status as 4.
  EXPECT_EQ(cacheLines[0], u"1\t0\t07/29/21 12:00:00\tSYNCOUT\tPreProcess Start"_s);
  EXPECT_EQ(cacheLines[2], u"3\t123\t07/29/21 12:00:00\tSYNCOUT\tcarefulnow"_s);

  const QString logFile = log->CurrentLogFile();
  EXPECT_TRUE(QFileInfo(logFile).fileName().startsWith(u"SyncLog_{ABC}{"_s));
  EXPECT_EQ(FileMode(logFile), 0600u);
  // Only the warning and the error pass the log-file filter, and their lines are written
  // identically to the cache lines.
  EXPECT_EQ(ReadLines(logFile), QStringList({cacheLines[2], cacheLines[3]}));
}

// Entries of information and status level only: no log file is ever opened, the cache is removed
// at the end and no event record is sent, even though event viewer output is on.
TEST(SyncLogTest, RunWithoutFilteredEntriesLeavesNoFileAndNoRecord) {
  TLogTestEnvironment env;
  {
    auto log = env.MakeLog();
    log->SetWriteLogToEventViewer(true);
    log->AddInformation(u"A"_s, u"info"_s, 1);
    log->AddStatus(u"A"_s, u"status"_s);
    EXPECT_TRUE(log->CacheExists());
    EXPECT_TRUE(log->CurrentLogFile().isEmpty());
  }
  EXPECT_TRUE(env.Files().isEmpty());
  EXPECT_TRUE(env.EventSink.Records.isEmpty());
  // The information entry's number 1 still becomes the exit code, although nothing is kept on
  // disk.
  EXPECT_EQ(env.ExitCode.Value(), 1);
}

// The cache survives the run only if an entry's level is in the SaveCacheFileOn set; the default
// empty set keeps nothing, even after an error.
TEST(SyncLogTest, CacheStaysOnlyWhenASavedLevelOccurred) {
  struct TCase {
    const char* Name;
    TSetOfTEventLevel SaveOn;
    std::vector<TCall> Calls;
    bool CacheStays;
  };
  const TCase cases[] = {
      {"default keeps nothing", {}, {{'E', 17}, {'W', 1}}, false},
      {"error level and an error", {TEventLevel::alError}, {{'I', 0}, {'E', 17}}, true},
      {"error level without an error", {TEventLevel::alError}, {{'I', 0}, {'W', 3}}, false},
      {"warning level and a warning", {TEventLevel::alWarning}, {{'W', 0}}, true},
      {"all levels (DEBUG) and a status", TSetOfTEventLevel::All(), {{'S', 0}}, true},
      {"unnumbered error event", {TEventLevel::alError}, {{'V', 0}}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLogTestEnvironment env;
    QString cache;
    {
      auto log = env.MakeLog();
      log->SetSaveCacheFileOn(c.SaveOn);
      for (const TCall& call : c.Calls)
        Apply(*log, call);
      cache = log->CacheFileName();
    }
    EXPECT_EQ(QFile::exists(cache), c.CacheStays);
    // The log file (errors and warnings) never stays without LogToFile.
    EXPECT_EQ(env.Files().size(), c.CacheStays ? 1 : 0);
  }
}

// With event viewer output on, one record sums up the run: the source, type error and the exit
// code 17 as its identifier, followed by its strings.
TEST(SyncLogTest, EventRecordHoldsTheRunsErrorsAndWarnings) {
  TLogTestEnvironment env;
  QString cache;
  {
    auto log = env.MakeLog();
    log->SetWriteLogToEventViewer(true);
    // Keeping the cache on error makes the record's second string point to the saved cache file.
    log->SetSaveCacheFileOnError(true);
    log->SetCommandLine(u" AUTO SYNCOP:OUT DBPASSWORD:<xxxx>"_s);
    log->AddInformation(u"SYNCOUT"_s, u"PreProcess Start"_s);
    log->AddWarning(u"SYNCOUT"_s, u"something odd"_s, 0);
    log->AddError(u"SYNCOUT"_s, u"Database not sync enabled"_s, 17);
    log->AddInformation(u"SYNCOUT"_s, u"PostProcess End"_s, 1);
    cache = log->CacheFileName();
  }
  EXPECT_EQ(env.ExitCode.Value(), 17);
  ASSERT_EQ(env.EventSink.Records.size(), 1);
  const TEventRecord& record = env.EventSink.Records[0];
  EXPECT_EQ(record.Source, u"QVPSYNC"_s);
  EXPECT_EQ(record.Type, TEventType::Error);
  EXPECT_EQ(record.EventId, 17);
  ASSERT_EQ(record.Strings.size(), 5);
  // The first string holds the process id, the version text and the command line exactly as given
  // to SetCommandLine, closed by a dash rule.
  EXPECT_EQ(record.Strings[0], u"\r\nPROCESSID: "_s +
                                   QString::number(QCoreApplication::applicationPid()) +
                                   u"\r\n\r\nVersion Information\r\n"_s + ProgramVersionText() +
                                   u"\r\n\r\nPassword Filtered Command Line\r\n AUTO SYNCOP:OUT "
                                   u"DBPASSWORD:<xxxx>\r\n--------------------------"_s);
  EXPECT_EQ(record.Strings[1], u"\r\nQVPSYNC Progress Log Cache Saved To \""_s + cache + u'"');
  // Each warning and error gets its own string with a level banner, the time and "source text";
  // information entries are left out of the record.
  EXPECT_EQ(record.Strings[2],
            u"\r\n\r\n**** WARNING\r\n07/29/21 12:00:00\r\nSYNCOUT something odd"_s);
  EXPECT_EQ(record.Strings[3],
            u"\r\n\r\n**** ERROR\r\n07/29/21 12:00:00\r\nSYNCOUT Database not sync enabled"_s);
  // The summary counts only the entries that passed the log-file filter.
  EXPECT_EQ(record.Strings[4], u"\r\n1 errors and 1 warnings"_s);
  EXPECT_TRUE(QFile::exists(cache));
  // The cache stays because of SaveCacheFileOnError, while the log file is deleted since LogToFile
  // is off.
  EXPECT_EQ(env.Files(), QStringList({QFileInfo(cache).fileName()}));
}

// The record type follows the highest level seen; non-error records get identifier 9 whatever the
// message numbers, and an error's number is cut to 16 bits.
TEST(SyncLogTest, EventRecordTypeAndIdentifierFollowTheLevels) {
  struct TCase {
    const char* Name;
    bool Verbose;
    std::vector<TCall> Calls;
    TEventType Type;
    int EventId;
  };
  const TCase cases[] = {
      {"warnings only", false, {{'W', 123}, {'I', 1}}, TEventType::Warning, 9},
      {"information only, verbose", true, {{'I', 1}}, TEventType::Information, 9},
      {"error number above 16 bits", false, {{'E', 70000}}, TEventType::Error, 70000 & 0xFFFF},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLogTestEnvironment env;
    {
      auto log = env.MakeLog();
      log->SetWriteLogToEventViewer(true);
      // When information is not ignored, an information-only run still produces a record of type
      // Information.
      log->IgnoreInformation(!c.Verbose);
      for (const TCall& call : c.Calls)
        Apply(*log, call);
    }
    ASSERT_EQ(env.EventSink.Records.size(), 1);
    EXPECT_EQ(env.EventSink.Records[0].Type, c.Type);
    EXPECT_EQ(env.EventSink.Records[0].EventId, c.EventId);
  }
}

TEST(SyncLogTest, ExplicitLogFileStaysAfterTheRun) {
  TLogTestEnvironment env;
  const QString path = env.Path(u"run.log"_s);
  {
    auto log = env.MakeLog();
    // The name is trimmed and setting it switches LogToFile on.
    log->SetLogFileName(u"  "_s + path + u"  "_s);
    EXPECT_TRUE(log->LogToFile());
    EXPECT_EQ(log->LogFileName(), path);
    log->AddError(u"SYNCIN"_s, u"bad file"_s, 19);
  }
  EXPECT_EQ(env.Files(), QStringList({u"run.log"_s}));
  EXPECT_EQ(FileMode(path), 0600u);
  const QStringList lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 1);
  // The file keeps the same tab-separated line layout as the cache.
  EXPECT_TRUE(lines[0].endsWith(u"\tSYNCIN\tbad file"_s));
}

TEST(SyncLogTest, LogToFileWithoutANameKeepsTheGeneratedFile) {
  // Deviation: LOGTOFILE without a value leaves LogFileName empty; the log is not "moved" to an
  // empty name but stays where it was written.
  TLogTestEnvironment env;
  QString logFile;
  {
    auto log = env.MakeLog();
    // LogToFile without a name keeps the generated SyncLog_ file at its temporary path.
    log->SetLogToFile(true);
    log->AddError(u"A"_s, u"failed"_s, 10);
    logFile = log->CurrentLogFile();
  }
  EXPECT_TRUE(QFile::exists(logFile));
  EXPECT_EQ(ReadLines(logFile).size(), 1);
  EXPECT_EQ(env.Files(), QStringList({QFileInfo(logFile).fileName()}));
}

TEST(SyncLogTest, AppendingToAnExistingLogFileStillWritesTheRecord) {
  // Deviation: the record is made because entries passed the filter, also when the run appended
  // them to a file an earlier run created.
  TLogTestEnvironment env;
  const QString path = env.Path(u"run.log"_s);
  {
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    // A line written before the log exists; the run must append after it instead of replacing the
    // file.
    earlier.write("earlier run\n");
  }
  {
    auto log = env.MakeLog();
    log->SetWriteLogToEventViewer(true);
    log->SetLogFileName(path);
    log->AddError(u"A"_s, u"failed"_s, 31);
  }
  ASSERT_EQ(env.EventSink.Records.size(), 1);
  EXPECT_EQ(env.EventSink.Records[0].EventId, 31);
  // One line from the earlier run plus the run's own error line.
  EXPECT_EQ(ReadLines(path).size(), 2);
}

// A log file name given after the first entry makes the log move the generated file to that name
// at the end; if the name is already taken, the file gets a generated SyncLog_ name in the same
// folder and the existing file is left as it was.
TEST(SyncLogTest, RenamedLogFileIsMovedIntoPlace) {
  struct TCase {
    const char* Name;
    bool TargetExists;
  };
  for (const TCase c : {TCase{"free name", false}, TCase{"name taken", true}}) {
    SCOPED_TRACE(c.Name);
    TLogTestEnvironment env;
    ASSERT_TRUE(QDir(env.Dir.path()).mkdir(u"logs"_s));
    const QString target = env.Path(u"logs/final.log"_s);
    if (c.TargetExists) {
      QFile existing(target);
      ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
      existing.write("someone else's\n");
    }
    QString first;
    {
      auto log = env.MakeLog();
      log->AddError(u"A"_s, u"one"_s, 10);
      first = log->CurrentLogFile();
      // At this point the generated file already holds the first entry.
      log->SetLogFileName(target);  // after the first entry
      log->AddError(u"A"_s, u"two"_s, 10);
    }
    // In both cases the generated file has left its first location.
    EXPECT_FALSE(QFile::exists(first));
    const QStringList moved = QDir(env.Path(u"logs"_s)).entryList(QDir::Files, QDir::Name);
    if (c.TargetExists) {
      // Deviation: the unique name is chosen beside the configured file.
      ASSERT_EQ(moved.size(), 2);
      EXPECT_EQ(ReadLines(target), QStringList({u"someone else's"_s}));
      const QString other = moved[0] == u"final.log"_s ? moved[1] : moved[0];
      EXPECT_TRUE(other.startsWith(u"SyncLog_{"_s));
      // Both entries, written before and after the rename, are in the relocated file.
      EXPECT_EQ(ReadLines(env.Path(u"logs/"_s + other)).size(), 2);
    } else {
      EXPECT_EQ(moved, QStringList({u"final.log"_s}));
      EXPECT_EQ(ReadLines(target).size(), 2);
      // The move keeps the owner-only permissions of the generated file.
      EXPECT_EQ(FileMode(target), 0600u);
    }
  }
}

TEST(SyncLogTest, CommitIntervalZeroClosesTheCacheAfterEveryEntry) {
  TLogTestEnvironment env;
  auto log = env.MakeLog();
  // A negative interval is clamped to 0.
  log->SetCommitCacheInterval(-4);
  EXPECT_EQ(log->CommitCacheInterval(), 0);
  for (int i = 1; i <= 3; ++i) {
    log->AddStatus(u"A"_s, u"step %1"_s.arg(i));
    // With interval 0 each entry is closed off at once, so a reader sees i lines right after the
    // i-th entry.
    EXPECT_EQ(ReadLines(log->CacheFileName()).size(), i);
  }
}

TEST(SyncLogTest, MyGuidCannotPlaceFilesOutsideTheFolder) {
  // Deviation: only letters, digits and "-_.{}" of MYGUID reach the file names.
  TLogTestEnvironment env;
  ASSERT_TRUE(QDir(env.Dir.path()).mkdir(u"tmp"_s));
  auto log = std::make_unique<TSyncLog>(env.Platform());
  // SetCacheDirectory chooses the folder for both the cache and the generated log file.
  log->SetCacheDirectory(env.Path(u"tmp"_s));
  log->SetMyGUID(u"../../x y/{1}"_s);
  log->AddError(u"A"_s, u"failed"_s, 10);
  EXPECT_EQ(QFileInfo(log->CacheFileName()).absolutePath(), env.Path(u"tmp"_s));
  EXPECT_TRUE(
      QFileInfo(log->CacheFileName()).fileName().startsWith(u"SyncEventLogCache_....xy{1}{"_s));
  EXPECT_EQ(QFileInfo(log->CurrentLogFile()).absolutePath(), env.Path(u"tmp"_s));
  EXPECT_EQ(env.Files(), QStringList());  // nothing above tmp/
}

TEST(SyncLogTest, UnwritableLogKeepsTheFailureAndExplainsOnStandardError) {
  // Deviation: the temporary folder cannot be written, yet the run ends with the error's number
  // (not 6), the reason is on standard error and the event record is still made.
  TLogTestEnvironment env;
  {
    auto log = std::make_unique<TSyncLog>(env.Platform());
    // The folder does not exist, so the cache cannot be created and the first entry throws
    // EInOutError.
    log->SetCacheDirectory(env.Path(u"missing"_s));
    log->SetWriteLogToEventViewer(true);
    EXPECT_THROW(log->AddInformation(u"A"_s, u"PreProcess Start"_s), EInOutError);
    try {
      // AddErrorAndRaise records number 18 first and then throws ELogExceptionError carrying the
      // number and the text.
      log->AddErrorAndRaise(u"A"_s, u"Database not sync activated"_s, 18);
      ADD_FAILURE() << "no exception";
    } catch (const ELogExceptionError& e) {
      EXPECT_EQ(e.MsgNo(), 18);
      EXPECT_EQ(e.Message(), u"Database not sync activated"_s);
    }
  }
  // The failed cache does not mask the error's number with the default 6.
  EXPECT_EQ(env.ExitCode.Value(), 18);
  ASSERT_FALSE(env.ErrorOutput.Lines.isEmpty());
  EXPECT_TRUE(env.ErrorOutput.Lines[0].startsWith(u"QVPSYNC: the run log cannot be written: "_s));
  // The standard-error line names the folder that could not be written.
  EXPECT_TRUE(env.ErrorOutput.Lines[0].contains(env.Path(u"missing"_s)));
  ASSERT_EQ(env.EventSink.Records.size(), 1);
  EXPECT_EQ(env.EventSink.Records[0].EventId, 18);
  EXPECT_TRUE(env.EventSink.Records[0].Text().contains(u"Database not sync activated"_s));
}

TEST(SyncLogTest, ExplicitLogFileStillGetsEntriesWhenTheCacheFails) {
  TLogTestEnvironment env;
  const QString path = env.Path(u"run.log"_s);
  {
    auto log = std::make_unique<TSyncLog>(env.Platform());
    log->SetCacheDirectory(env.Path(u"missing"_s));
    log->SetLogFileName(path);
    // The cache failure throws, yet the explicit log file has already received the entry and the
    // error's number is kept as the exit code.
    EXPECT_THROW(log->AddError(u"A"_s, u"failed"_s, 28), EInOutError);
  }
  EXPECT_EQ(env.ExitCode.Value(), 28);
  EXPECT_EQ(ReadLines(path).size(), 1);
}

TEST(SyncLogTest, FailedReportLeavesTheShortRecordAndKeepsTheLogFile) {
  // Deviation: the short record sends the reader to the log file, so the file is not deleted.
  TLogTestEnvironment env;
  // The sink fails its first Report with system error 1502, which the log copies into the short
  // record.
  env.EventSink.FailCount = 1;
  env.EventSink.FailError = 1502;
  QString logFile;
  {
    auto log = env.MakeLog();
    log->SetWriteLogToEventViewer(true);
    log->AddWarning(u"A"_s, u"odd"_s, 123);
    logFile = log->CurrentLogFile();
  }
  // The sink keeps both the failed full record and the short fallback record.
  ASSERT_EQ(env.EventSink.Records.size(), 2);
  const TEventRecord& fallback = env.EventSink.Records[1];
  EXPECT_EQ(fallback.Type, TEventType::Warning);
  EXPECT_EQ(fallback.EventId, 9);
  EXPECT_EQ(fallback.Strings,
            QStringList({u"\r\n\r\nFailed to write messages into a log event."_s,
                         u"\r\nLast Error: 1502"_s, u"\r\nLog messages saved to "_s + logFile}));
  // The file named in the fallback record still holds the warning line.
  EXPECT_EQ(ReadLines(logFile).size(), 1);
  EXPECT_EQ(env.ExitCode.Value(), 123);
}

TEST(SyncLogTest, BrokenRecordIsLoggedAndBothFilesStay) {
  TLogTestEnvironment env;
  // Report throws instead of returning a failure result.
  env.EventSink.Throw = true;
  auto log = env.MakeLog();
  log->SetWriteLogToEventViewer(true);
  log->AddError(u"A"_s, u"failed"_s, 91);
  const QString cache = log->CacheFileName();
  const QString logFile = log->CurrentLogFile();
  // CommitCache returns false when sending the record throws.
  EXPECT_FALSE(log->CommitCache());
  EXPECT_EQ(env.ExitCode.Value(), 91);
  for (const QString& file : {cache, logFile}) {
    const QStringList lines = ReadLines(file);
    // The exception is logged as an extra entry, with the sink's message as its text, in both the
    // cache and the log file.
    ASSERT_EQ(lines.size(), 2) << file.toStdString();
    EXPECT_TRUE(
        lines[1].endsWith(u"\tError while writing event log from memory\tevent sink broken"_s));
  }
  EXPECT_EQ(env.ExitCode.Value(), 91);
}

TEST(SyncLogTest, CallbacksSeeEveryEntryAndCanSilenceStatus) {
  TLogTestEnvironment env;
  auto log = env.MakeLog();
  QStringList seen;
  // The callback gets the level as a number and the entry's text, without source or message
  // number.
  log->SetOnLogChange([&](TEventLevel level, const QString& text) {
    // The callback runs before anything is written.
    EXPECT_EQ(ReadLines(log->CacheFileName()).size(), seen.size());
    seen.append(QString::number(static_cast<int>(level)) + u':' + text);
  });
  // Status entries whose text the check accepts are dropped before the callback, before any write
  // and before any exit code is taken from them.
  log->SetOverVerboseMsgCheck([](const QString& text) { return text.startsWith(u"noise"_s); });
  log->AddStatus(u"A"_s, u"noise 1"_s, 4);
  log->AddStatus(u"A"_s, u"status"_s);
  log->AddError(u"A"_s, u"error"_s);
  EXPECT_EQ(seen, QStringList({u"4:status"_s, u"2:error"_s}));
  // "noise 1" carried number 4 but was silenced, and "status" had no number, so the information
  // code stays 0.
  EXPECT_EQ(log->InfoCode(), 0);  // the silenced status set no code
}

TEST(SyncLogTest, FileNameAndDirectoryExcludeEachOther) {
  TLogTestEnvironment env;
  auto log = env.MakeLog();
  // The directory is trimmed and switches LogToFile on.
  log->SetLogDirectory(u" /var/log/x "_s);
  EXPECT_EQ(log->LogDirectory(), u"/var/log/x"_s);
  EXPECT_TRUE(log->LogToFile());
  log->SetLogToFile(false);
  log->SetLogFileName(u"/var/log/x/a.log"_s);
  // Setting a file name clears the directory, so only one of the two is ever set.
  EXPECT_TRUE(log->LogDirectory().isEmpty());
  EXPECT_TRUE(log->LogToFile());
  log->SetLogToFile(false);
  log->SetLogFileName(u""_s);  // an empty name never switches LogToFile off or on
  EXPECT_FALSE(log->LogToFile());
  EXPECT_TRUE(log->LogFileName().isEmpty());
}

TEST(SyncLogTest, VersionTextNamesTheProgramAndFormatVersions) {
  // The version text is "v", the program file version, then a fixed suffix with the format
  // versions.
  EXPECT_EQ(ProgramVersionText(),
            u"v"_s + ProgramFileVersion() + u" - dated 07/29/21  (SDSV 70, SDFV 33)"_s);
}

}  // namespace
}  // namespace qvpsync
