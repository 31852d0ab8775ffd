#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "log/LogEntry.h"
#include "support/Fakes.h"
#include "support/Printers.h"
#include "support/RunBinary.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::TBinaryRun;
using test::TBinaryRunner;

QStringList Args(const char16_t* commandLine) {
  return QString::fromUtf16(commandLine).split(u' ', Qt::SkipEmptyParts);
}

// Runs that end before or instead of their operation: exit status, what standard error shows and
// what the one event record holds.
TEST(QvpsyncBinaryTest, RunsThatCannotStartTheirOperationReportWhy) {
  struct TCase {
    const char16_t* CommandLine;
    int ExitCode;
    const char16_t* ErrorLine;  // the line on standard error; empty: none
    QString Entry;              // action and message of the record's error entry
    const char16_t* MaskedCommandLine;
  };
  const TCase cases[] = {
      {u"AUTO", 11, u"", u"CMDLINE Sync Process unknown or undefined"_s, u" AUTO"},
      {u"AUTO SYNCTRANS:FTP SYNCOP:OUT", 10, u"",
       u"TSyncCommanderCmdLine Transfer method FTP is no longer supported.   Please contact "
       u"Kordo Sync support desk."_s,
       u" AUTO SYNCTRANS:FTP SYNCOP:OUT"},
      {u"AUTO DBTYPE:FB", 11, u"",
       u"CMDLINE Sync Process unknown or undefined\n"
       u"Database type \"FB\" unknown.  DBTYPE accepts \"IB\" or \"ORACLE\"."_s,
       u" AUTO DBTYPE:FB"},
      // Known operations that this version does not build say so.
      // The web-service transfer checks the run's settings like any other before the database is
      // opened (the path does not exist).
      {u"AUTO SYNCOP:OUT SYNCTRANS:WEBSVC TOGUIDNO:2 DBPATH:/nonexistent/x.fdb", 11, u"",
       u"CMDLINE Database Password cannot be blank"_s,
       u" AUTO SYNCOP:OUT SYNCTRANS:WEBSVC TOGUIDNO:2 DBPATH:/nonexistent/x.fdb"},
      // The service run type keeps only the keys every run type accepts.
      {u"AUTO SERVICE DEBUG", 11, u"qvpsync: Run Type \"3\" Unknown",
       u"STARTUP Run Type \"3\" Unknown"_s, u" DEBUG"},
      {u"SERVICE AUTO", 11, u"qvpsync: Run Type \"3\" Unknown", u"STARTUP Run Type \"3\" Unknown"_s,
       u""},
      {u"AUTO VERBOSE LOGERRONLY", 11,
       u"qvpsync: Cannot have both VERBOSE and LOGERRONLY in command line.",
       u"CMDLINE Cannot have both VERBOSE and LOGERRONLY in command line."_s,
       u" AUTO VERBOSE LOGERRONLY"},
      // The interactive run type keeps DBPATH but drops SYNCOP; without a display it ends at
      // once with one line.
      {u"SYNCOP:OUT DBPATH:/x.fdb", 11,
       u"qvpsync: No display for the desktop mode (DISPLAY and WAYLAND_DISPLAY are not set). "
       u"Start qvpsync on a desktop, or run an operation unattended with AUTO and its keys "
       u"(qvpsync --help lists them).",
       u"STARTUP No display for the desktop mode (DISPLAY and WAYLAND_DISPLAY are not set). "
       u"Start qvpsync on a desktop, or run an operation unattended with AUTO and its keys "
       u"(qvpsync --help lists them)."_s,
       u" DBPATH:/x.fdb"},
  };
  // A machine without a display, as a server running the scheduled runs is.
  TBinaryRunner runner;
  for (const QString& variable : {u"QT_QPA_PLATFORM"_s, u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s})
    runner.SetEnvironment(variable, QString());
  for (const TCase& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.CommandLine).toStdString());
    const TBinaryRun run = runner.Run(Args(c.CommandLine));
    ASSERT_TRUE(run.Started);
    ASSERT_EQ(run.ExitStatus, QProcess::NormalExit);
    EXPECT_EQ(run.ExitCode, c.ExitCode);
    EXPECT_EQ(run.StandardOutput, u""_s);
    const QString errorLine = QString::fromUtf16(c.ErrorLine);
    EXPECT_EQ(run.ErrorLines(), errorLine.isEmpty() ? QStringList() : QStringList{errorLine});

    ASSERT_EQ(run.EventRecords.size(), 1);
    const test::TFileEventRecord& record = run.EventRecords.first();
    EXPECT_EQ(record.Type, u"Error"_s);
    EXPECT_EQ(record.EventId, c.ExitCode);
    EXPECT_TRUE(record.Text.contains(u"\n\n**** ERROR\n"_s)) << record.Text.toStdString();
    EXPECT_TRUE(record.Text.contains(u'\n' + c.Entry + u'\n')) << record.Text.toStdString();
    EXPECT_TRUE(record.Text.contains(u"Password Filtered Command Line\n"_s +
                                     QString::fromUtf16(c.MaskedCommandLine) +
                                     u"\n--------------------------"_s))
        << record.Text.toStdString();
    EXPECT_TRUE(record.Text.endsWith(u"1 errors and 0 warnings"_s));
    // Nothing asked to keep the log's files.
    EXPECT_EQ(runner.LogFiles(), QStringList());
  }
}

TEST(QvpsyncBinaryTest, PasswordsAreMaskedAndBlanksQuotedInTheRecordedCommandLine) {
  const TBinaryRunner runner;
  const TBinaryRun run =
      runner.Run({u"AUTO"_s, u"SYNCOP:OUT"_s, u"TOGUID:<<ALL>>"_s, u"DBPATH:/d b/x.fdb"_s,
                  u"DBPASSWORD:pw"_s, u"WSPASSWORD:x"_s});
  ASSERT_TRUE(run.Started);
  EXPECT_EQ(run.ExitCode, 10);  // the database cannot be opened
  ASSERT_EQ(run.EventRecords.size(), 1);
  const QString& text = run.EventRecords.first().Text;
  EXPECT_TRUE(
      text.contains(u"\nPassword Filtered Command Line\n AUTO SYNCOP:OUT TOGUID:<<ALL>> "
                    u"DBPATH:\"/d b/x.fdb\" DBPASSWORD:<xxxx> WSPASSWORD:<xxxx>\n"_s))
      << text.toStdString();
  EXPECT_FALSE(text.contains(u":pw"_s));
  EXPECT_FALSE(text.contains(u"WSPASSWORD:x"_s));
}

// SHOWPROGRESS echoes each entry of the log as it is made, in order, and ends with the exit code;
// the cache file kept by SAVECACHEONERROR holds what was logged.
TEST(QvpsyncBinaryTest, ShowProgressEchoesEveryEntryAndEndsWithTheExitCode) {
  const TBinaryRunner runner;
  const TBinaryRun run =
      runner.Run(Args(u"AUTO SHOWPROGRESS SAVECACHEONERROR SYNCTRANS:FTP SYNCOP:IN"));
  ASSERT_TRUE(run.Started);
  EXPECT_EQ(run.ExitCode, 10);
  EXPECT_EQ(run.StandardError, u""_s);

  const QStringList files = runner.LogFiles();
  ASSERT_EQ(files.size(), 1);
  ASSERT_TRUE(files.first().startsWith(u"SyncEventLogCache_"_s));
  QStringList expected;
  for (const QString& line : test::ReadLines(QDir(runner.Dir()).filePath(files.first()))) {
    const TLogEntry entry = TLogEntry::FromLine(line);
    if (entry.EventLevel() == TEventLevel::alError)
      expected.append(u"Error: "_s + entry.MessageText());
    else if (entry.EventLevel() == TEventLevel::alWarning)
      expected.append(u"Warning: "_s + entry.MessageText());
    else
      expected.append(entry.MessageText());
  }
  expected.append(u"ExitCode: 10"_s);
  EXPECT_EQ(run.OutputLines(), expected);
  EXPECT_EQ(run.OutputLines(),
            (QStringList{u"PreProcess Start"_s, u"PostProcess Start"_s, u"PostProcess End"_s,
                         u"Error: Transfer method FTP is no longer supported.   Please contact "
                         u"Kordo Sync support desk."_s,
                         u"ExitCode: 10"_s}));
}

// Deviation: a run whose log cannot be written still ends with the code of its failure.
TEST(QvpsyncBinaryTest, AnUnwritableLogDoesNotTurnAFailureIntoSuccess) {
  const TBinaryRunner runner;
  // A temporary folder that is a plain file: no file can be created in it, not even by root.
  const QString notAFolder = QDir(runner.Dir()).filePath(u"not-a-folder"_s);
  QFile file(notAFolder);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // AUTO: the first entry of the run cannot be written, which Execute reports as unexpected.
  for (const auto& [commandLine, exitCode] :
       {std::pair{u"AUTO", 10}, std::pair{u"AUTO SERVICE", 11},
        std::pair{u"AUTO VERBOSE LOGERRONLY", 11}}) {
    SCOPED_TRACE(QString::fromUtf16(commandLine).toStdString());
    const TBinaryRun run = runner.Run(Args(commandLine), notAFolder);
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(run.ExitCode, exitCode);
    EXPECT_TRUE(run.StandardError.contains(u"QVPSYNC: the run log cannot be written"_s))
        << run.StandardError.toStdString();
  }
}

TEST(QvpsyncBinaryTest, HelpListsRunTypesKeysAndEveryExitCode) {
  // Every code the program documents, and the exit statuses of the numbers above 255.
  const int codes[] = {1,   2,   3,   5,   6,   10,  11,  14,   17,   18,   19,   20,  21,  22,
                       24,  26,  27,  28,  29,  30,  31,  32,   33,   34,   35,   36,  37,  38,
                       39,  41,  42,  43,  44,  45,  46,  47,   49,   50,   51,   52,  53,  54,
                       55,  56,  57,  58,  60,  61,  63,  64,   65,   66,   67,   68,  71,  72,
                       73,  74,  75,  76,  77,  78,  79,  80,   81,   82,   83,   84,  85,  86,
                       87,  88,  89,  90,  91,  92,  95,  96,   97,   98,   99,   100, 101, 102,
                       103, 108, 109, 110, 111, 112, 113, 114,  115,  116,  117,  118, 119, 120,
                       121, 122, 123, 124, 125, 204, 501, 1101, 1102, 1103, 1104, 2002};
  const TBinaryRunner runner;
  for (const QString& option : {u"--help"_s, u"-h"_s}) {
    SCOPED_TRACE(option.toStdString());
    const TBinaryRun run = runner.Run({u"AUTO"_s, option});
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.StandardError, u""_s);
    EXPECT_TRUE(run.EventRecords.isEmpty());
    EXPECT_EQ(runner.LogFiles(), QStringList());
    const QString& help = run.StandardOutput;
    for (const char16_t* text :
         {u"Run types:", u"1 interactive", u"2 command line", u"3 service", u"SHOWPROGRESS",
          u"STATUSMSGINTERVAL", u"PROXYPWDENCRYPT", u"QVPSYNC_EVENTLOG", u"REMOVEGUIDNO:n",
          u"UNRESLOGNO:n", u"  INITSYNCOUTRETRY  "})
      EXPECT_TRUE(help.contains(QString::fromUtf16(text)))
          << QString::fromUtf16(text).toStdString();
    for (const int code : codes)
      EXPECT_TRUE(help.contains(QRegularExpression(u"(?m)^ +%1  "_s.arg(code)))) << code;
    // What SYNCOP can run in this version, and what it cannot yet.
    const QString operations = help.simplified();
    EXPECT_TRUE(operations.contains(
        u"(any case; the first SYNCOP counts): OUT, IN, INOUT, INITSYNCIN, INITSYNCOUT, ACTIVATE, "
        u"INITSYNCOUTRETRY, REMOVEGUID, UNRESOLVED"_s))
        << help.toStdString();
    for (const auto& [code, status] :
         {std::pair{1101, 241}, std::pair{1102, 242}, std::pair{1103, 243}, std::pair{1104, 244},
          std::pair{501, 245}, std::pair{2002, 246}})
      EXPECT_TRUE(help.contains(u" %1 -> %2\n"_s.arg(code).arg(status))) << code;
  }
}

}  // namespace
}  // namespace qvpsync
