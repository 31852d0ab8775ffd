/*
 * Runs RunMainSequence end to end with scripted classes for operation, parameters, database and
 * transfer, registered for SYNCOP:OUT, InterBase and FromFile. A global TScript pointer, bound by
 * the fixture for each test, tells those classes whether their settings are valid and what the
 * operation does. It also collects a trace of creating, reading keys, checking, running and
 * freeing, so tests can check the order of these steps. The tests cover exit codes, console echo,
 * validation order, status throttling, early failures, unwritable logs, the JSON run report, the
 * interactive run type and the startup controller factory.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "framework/SyncBaseController.h"
#include "framework/SyncBaseParams.h"
#include "log/BaseLog.h"
#include "log/RunReport.h"
#include "log/StatusFilter.h"
#include "platform/FileSystem.h"
#include "startup/CmdKeySettings.h"
#include "startup/CmdLineHelpers.h"
#include "startup/MainSequence.h"
#include "startup/StartupControllerFactory.h"
#include "startup/SyncCommanderCmdLine.h"
#include "support/FailingFileSystem.h"
#include "support/Fakes.h"
#include "support/Printers.h"
#include "support/RunReportCheck.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace qvpsync {
namespace {

// What the operation's objects do in one run, and what happened to them.
struct TScript {
  // The value each SettingsAreValid override returns. A false result also appends that stage's
  // error text.
  bool DatabaseValid = true;
  bool ParamsValid = true;
  bool TransferValid = true;
  std::function<void(TSyncBaseController&)> Work;  // the operation's Process
  // Destructors append to the trace too, so it records the freeing order as well as the work.
  QStringList Trace;
};
// The main sequence creates these objects from the class tables, not from the test, so this
// pointer is how they reach the script. It is only set between SetUp and TearDown.
TScript* Script = nullptr;

class TFakeDatabase : public TCustomSync {
public:
  using TCustomSync::TCustomSync;
  ~TFakeDatabase() override { Script->Trace.append(u"free database"_s); }
  QString GetActionName() const override { return u"FAKEDB"_s; }
  // Records the check and reports the scripted result. The appended text shows up later as the
  // run's CMDLINE error entry.
  bool SettingsAreValid(QStringList& errors) override {
    Script->Trace.append(u"check database"_s);
    if (!Script->DatabaseValid)
      errors.append(u"database settings invalid"_s);
    return Script->DatabaseValid;
  }
};

class TFakeTransfer : public TCustomSync {
public:
  using TCustomSync::TCustomSync;
  ~TFakeTransfer() override { Script->Trace.append(u"free transfer"_s); }
  QString GetActionName() const override { return u"FAKETRANSFER"_s; }
  bool SettingsAreValid(QStringList& errors) override {
    Script->Trace.append(u"check transfer"_s);
    if (!Script->TransferValid)
      errors.append(u"transfer settings invalid"_s);
    return Script->TransferValid;
  }
  // Set only by SetUpFakeTransfer. The construction test reads it to show that the set-up hook ran
  // on the transfer the commander holds.
  bool DeleteFileAfterSuccessfulSend = false;
};

class TFakeParams : public TSyncBaseParams {
public:
  using TSyncBaseParams::TSyncBaseParams;
  ~TFakeParams() override { Script->Trace.append(u"free params"_s); }
  QString GetActionName() const override { return u"FAKEOP"_s; }
  bool SettingsAreValid(QStringList& errors) override {
    Script->Trace.append(u"check params"_s);
    if (!Script->ParamsValid)
      errors.append(u"operation settings invalid"_s);
    return Script->ParamsValid;
  }
};

class TFakeOperation : public TSyncBaseController {
public:
  using TSyncBaseController::TSyncBaseController;
  ~TFakeOperation() override { Script->Trace.append(u"free operation"_s); }
  QString GetActionName() const override { return u"FAKEOP"_s; }

protected:
  // The base Process runs first, then the trace entry and the scripted work. If Work throws,
  // SetProcessSuccessful is never reached.
  void Process() override {
    TSyncBaseController::Process();
    Script->Trace.append(u"run operation"_s);
    if (Script->Work)
      Script->Work(*this);
    SetProcessSuccessful(true);
  }
};

void ReadDatabaseKeysOfFake(TCustomSync&, const TSyncCmdParams&) {
  Script->Trace.append(u"read database keys"_s);
}

// Reads the Sync Out keys for real, so a key that must be a number can fail.
void ReadParamsKeysOfFake(TCustomSync&, const TSyncCmdParams& params) {
  Script->Trace.append(u"read params keys"_s);
  TSyncOutKeySettings settings;
  // A real read means a key like TOGUIDNO:x can fail here, which the validation test expects to
  // end with 10.
  ReadOperationKeys(settings, params);
}

void ReadTransferKeysOfFake(TCustomSync&, const TSyncCmdParams&) {
  Script->Trace.append(u"read transfer keys"_s);
}

void SetUpFakeTransfer(TCustomSync& transfer) {
  // The transfer table pairs this hook only with TFakeTransfer, which this downcast relies on.
  static_cast<TFakeTransfer&>(transfer).DeleteFileAfterSuccessfulSend = true;
  Script->Trace.append(u"set up transfer"_s);
}

// Classes whose base is only declared here: created and owned through TCustomSync.
template <class T, class TBase>
TSyncClassRef<TBase> OwnedClassOf(TReadCmdKeysFunc readCmdKeys,
                                  TSetUpForCmdLineFunc setUp = nullptr) {
  TSyncClassRef<TBase> ref;
  ref.ClassName = SyncClassName(typeid(T));
  ref.CreateOwned = [](TCustomSync* aParent) -> TOwnedSyncObject<TBase> {
    Script->Trace.append(u"create "_s + SyncClassName(typeid(T)));
    return {CreateSync<T>(aParent), nullptr};
  };
  ref.ReadCmdKeys = readCmdKeys;
  ref.SetUpForCmdLine = setUp;
  return ref;
}

// The tables are function statics, so the pointers placed in the options stay valid across runs.
// Only OUT is registered, which is why SYNCOP:IN is refused. The operation and params use
// SyncClassOf, so their creation adds no trace entry.
const std::vector<TOperationClasses>& FakeOperations() {
  static const std::vector<TOperationClasses> table = {
      {u"OUT"_s, SyncClassOf<TFakeOperation, TSyncBaseController>(),
       SyncClassOf<TFakeParams, TSyncBaseParams>(&ReadParamsKeysOfFake)}};
  return table;
}

const std::vector<TDatabaseClasses>& FakeDatabases() {
  static const std::vector<TDatabaseClasses> table = {
      {TDatabaseKind::InterBase,
       OwnedClassOf<TFakeDatabase, TSyncBaseDB>(&ReadDatabaseKeysOfFake)}};
  return table;
}

const std::vector<TTransferClasses>& FakeTransfers() {
  static const std::vector<TTransferClasses> table = {
      {TTransferMethodKind::FromFile, OwnedClassOf<TFakeTransfer, TBaseSyncTransfer>(
                                          &ReadTransferKeysOfFake, &SetUpFakeTransfer)}};
  return table;
}

class MainSequenceTest : public ::testing::Test {
protected:
  // Each test's scripted classes write into this fixture's FScript. TearDown clears the pointer
  // again.
  void SetUp() override { Script = &FScript; }
  void TearDown() override { Script = nullptr; }

  // Runs the main sequence with the fake operation classes (SYNCOP:OUT) on the fake platform.
  int Run(const QString& commandLine, const QString& cacheDirectory = QString()) {
    // The command line is split at single blanks into an argument list without a program path. A
    // cache directory can be passed in to point the log somewhere it cannot write.
    TMainSequenceOptions options;
    options.Tables = {&FakeOperations(), &FakeDatabases(), &FakeTransfers()};
    options.LogCacheDirectory = cacheDirectory.isEmpty() ? Env.Dir.path() : cacheDirectory;
    options.RunReportTarget = FReportTarget;
    // The four outputs of a run: the clock, the event sink, the console for the echo, and the
    // error output.
    return RunMainSequence(TSyncCmdParams::FromArguments(commandLine.split(u' ')),
                           {Env.Clock, Env.EventSink, Output, Env.ErrorOutput}, options);
  }
  // The text of the one event record of the run.
  QString RecordText() const {
    // Returns empty text unless the run wrote exactly one record, so a run that writes more than
    // one fails the text checks.
    return Env.EventSink.Records.size() == 1 ? Env.EventSink.Records.first().Text() : QString();
  }

  TScript FScript;
  test::TLogTestEnvironment Env;
  test::TMemoryConsole Output;
  QString FReportTarget;  // QVPSYNC_RUN_REPORT of the runs
};

// Every entry made by the scripted operation carries the action FAKEOP.
QJsonObject EntryJson(int msgNo, const QString& text) {
  return {{u"msgNo"_s, msgNo}, {u"action"_s, u"FAKEOP"_s}, {u"text"_s, text}};
}

// The warnings or errors of a report without their times.
QJsonArray EntriesWithoutTime(const QJsonObject& report, const QString& level) {
  // The time is removed so that entries compare independently of the clock.
  QJsonArray entries;
  for (const QJsonValue& entry : report[level].toArray()) {
    QJsonObject object = entry.toObject();
    object.remove(u"time"_s);
    entries.append(object);
  }
  return entries;
}

TEST_F(MainSequenceTest, TheLastNumberedEntryDecidesTheExitCodeAndSixMeansSuccess) {
  struct TCase {
    const char* Name;
    std::function<void(TSyncBaseController&)> Work;
    int ExitCode;
  };
  // With no numbered entry the code is 6. Otherwise the last numbered entry decides, except that
  // an error outranks a later information (17, not 3). A number above 255 is returned unchanged by
  // Run.
  const TCase cases[] = {
      {"no numbered entry", nullptr, 6},
      {"information 1",
       [](TSyncBaseController& c) {
         c.Log()->AddInformation(u"FAKEOP"_s, u"Nothing to send"_s, 1);
       },
       1},
      {"warning after information",
       [](TSyncBaseController& c) {
         c.Log()->AddInformation(u"FAKEOP"_s, u"i"_s, 1);
         c.Log()->AddWarning(u"FAKEOP"_s, u"w"_s, 123);
       },
       123},
      {"error wins over a later notice",
       [](TSyncBaseController& c) {
         c.Log()->AddError(u"FAKEOP"_s, u"e"_s, 17);
         c.Log()->AddInformation(u"FAKEOP"_s, u"i"_s, 3);
       },
       17},
      {"number above 255",
       [](TSyncBaseController& c) {
         c.Log()->AddErrorAndRaise(u"FAKEOP"_s, u"cannot move"_s, 1102);
       },
       1102},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const bool showProgress : {false, true}) {
      SCOPED_TRACE(showProgress ? "SHOWPROGRESS" : "quiet");
      // The fixture lives across the loop, so the script and console are reset for each case.
      FScript = TScript();
      FScript.Work = c.Work;
      Output.Lines.clear();
      EXPECT_EQ(Run(showProgress ? u"AUTO SYNCOP:OUT SHOWPROGRESS"_s : u"AUTO SYNCOP:OUT"_s),
                c.ExitCode);
      EXPECT_TRUE(FScript.Trace.contains(u"run operation"_s));
      if (showProgress) {
        ASSERT_FALSE(Output.Lines.isEmpty());
        // With SHOWPROGRESS the echo ends with the exit code.
        EXPECT_EQ(Output.Lines.last(), u"ExitCode: "_s + QString::number(c.ExitCode));
      } else {
        EXPECT_EQ(Output.Lines, QStringList());
      }
      EXPECT_EQ(Env.ErrorOutput.Lines, QStringList());
    }
  }
}

// Deviation: the echo starts when the log is set, so it also shows the first "PreProcess Start".
TEST_F(MainSequenceTest, ShowProgressEchoesTheEntriesOfTheWholeRunInOrder) {
  FScript.Work = [](TSyncBaseController& c) {
    c.Log()->AddWarning(u"FAKEOP"_s, u"careful"_s, 0);
    c.Log()->AddError(u"FAKEOP"_s, u"broken"_s, 0);
  };
  // Entries numbered 0 do not set the code, so the run still ends with 6.
  EXPECT_EQ(Run(u"AUTO SYNCOP:OUT SHOWPROGRESS"_s), 6);
  // The phase lines come in two nested rounds, with the scripted warning and error echoed inside
  // the inner Process.
  EXPECT_EQ(Output.Lines,
            (QStringList{u"PreProcess Start"_s, u"PreProcess End"_s, u"Process Start"_s,
                         u"PreProcess Start"_s, u"PreProcess End"_s, u"Process Start"_s,
                         u"Warning: careful"_s, u"Error: broken"_s, u"Process End"_s,
                         u"PostProcess Start"_s, u"PostProcess End"_s, u"Process End"_s,
                         u"PostProcess Start"_s, u"PostProcess End"_s, u"ExitCode: 6"_s}));
}

TEST_F(MainSequenceTest, BuildsTheFourObjectsReadsTheirKeysAndFreesThemInOrder) {
  QStringList seen;
  FScript.Work = [&seen](TSyncBaseController& c) {
    const TProcessParams& params = c.ControllerParams();
    seen << c.Parent()->ClassName() << (c.Log() ? u"log"_s : u"no log"_s)
         << (c.EnableDebugging() ? u"debug"_s : u"no debug"_s)
         << (params.SyncParams() ? params.SyncParams()->ClassName() : u"no params"_s);
    auto* cmdLine = static_cast<TSyncCommanderCmdLine*>(c.Parent());
    seen << cmdLine->DBInfo()->ClassName() << cmdLine->TransferMethod()->ClassName()
         << (static_cast<TFakeTransfer*>(cmdLine->TransferMethod())->DeleteFileAfterSuccessfulSend
                 ? u"delete after send"_s
                 : u"keep after send"_s);
  };
  EXPECT_EQ(Run(u"AUTO SYNCOP:OUT DEBUG VERBOSE"_s), 6);
  // The operation's parent is the command-line commander, which holds the log, the DEBUG flag, the
  // params, and the database and transfer the tables built.
  EXPECT_EQ(seen, (QStringList{u"TSyncCommanderCmdLine"_s, u"log"_s, u"debug"_s, u"TFakeParams"_s,
                               u"TFakeDatabase"_s, u"TFakeTransfer"_s, u"delete after send"_s}));
  // Database and transfer are created and the transfer set up before any key is read. Each stage
  // then reads its keys and is checked in turn: database, params, transfer. Freeing runs
  // operation, transfer, params, database.
  EXPECT_EQ(FScript.Trace,
            (QStringList{u"create TFakeDatabase"_s, u"create TFakeTransfer"_s, u"set up transfer"_s,
                         u"read database keys"_s, u"check database"_s, u"read params keys"_s,
                         u"check params"_s, u"read transfer keys"_s, u"check transfer"_s,
                         u"run operation"_s, u"free operation"_s, u"free transfer"_s,
                         u"free params"_s, u"free database"_s}));
  // With DEBUG each object's freeing is logged first, in the same order.
  const QString record = RecordText();
  qsizetype at = 0;
  for (const QString& name :
       {u"FController"_s, u"FTransferMethod"_s, u"FSyncParams"_s, u"FDBInfo"_s}) {
    // Each search starts where the last one matched, so the four names must appear in this order.
    at = record.indexOf(u"\nCMDLINE Freeing "_s + name + u'\n', at);
    EXPECT_GE(at, 0) << name.toStdString();
  }
}

TEST_F(MainSequenceTest, ValidationStopsAtTheFirstStageThatFails) {
  struct TCase {
    const char* Name;
    QString CommandLine;
    bool DatabaseValid, ParamsValid, TransferValid;
    QStringList Checks;  // the reading and checking steps, in order
    int ExitCode;
    QString Entry;  // the record's error entry
  };
  const QStringList allSteps = {u"read database keys"_s, u"check database"_s,
                                u"read params keys"_s,   u"check params"_s,
                                u"read transfer keys"_s, u"check transfer"_s};
  // When a check fails, the remaining stages still read their keys but are not checked. This list
  // shows that for a failing database.
  const QStringList readOnly = {u"read database keys"_s, u"check database"_s, u"read params keys"_s,
                                u"read transfer keys"_s};
  // The first three cases fail before any key is read. A failing params check still reads the
  // transfer keys. A key that must be a number but is not ends with 10 under the commander's own
  // action name.
  const TCase cases[] = {
      {"no operation",
       u"AUTO"_s,
       true,
       true,
       true,
       {},
       11,
       u"CMDLINE Sync Process unknown or undefined"_s},
      {"operation without a class",
       u"AUTO SYNCOP:IN"_s,
       true,
       true,
       true,
       {},
       11,
       u"CMDLINE Sync Process IN is not available in this version."_s},
      {"bad database type",
       u"AUTO SYNCOP:OUT DBTYPE:IB DBTYPE:FB"_s,
       true,
       true,
       true,
       {},
       11,
       u"CMDLINE Database type \"FB\" unknown.  DBTYPE accepts \"IB\" or \"ORACLE\"."_s},
      {"database", u"AUTO SYNCOP:OUT"_s, false, true, true, readOnly, 11,
       u"CMDLINE database settings invalid"_s},
      {"params",
       u"AUTO SYNCOP:OUT"_s,
       true,
       false,
       true,
       {u"read database keys"_s, u"check database"_s, u"read params keys"_s, u"check params"_s,
        u"read transfer keys"_s},
       11,
       u"CMDLINE operation settings invalid"_s},
      {"transfer", u"AUTO SYNCOP:OUT"_s, true, true, false, allSteps, 11,
       u"CMDLINE transfer settings invalid"_s},
      {"a number that is not one",
       u"AUTO SYNCOP:OUT TOGUIDNO:x"_s,
       true,
       true,
       true,
       {u"read database keys"_s, u"check database"_s, u"read params keys"_s},
       10,
       u"TSyncCommanderCmdLine "_s},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FScript = TScript();
    FScript.DatabaseValid = c.DatabaseValid;
    FScript.ParamsValid = c.ParamsValid;
    FScript.TransferValid = c.TransferValid;
    Env.EventSink.Records.clear();
    EXPECT_EQ(Run(c.CommandLine), c.ExitCode);
    // Filtering twice loses the interleaving of reads and checks, so the steps are put back in
    // trace order below.
    QStringList checks = FScript.Trace.filter(u"read "_s) + FScript.Trace.filter(u"check "_s);
    QStringList ordered;
    for (const QString& step : FScript.Trace)
      if (checks.contains(step))
        ordered.append(step);
    EXPECT_EQ(ordered, c.Checks);
    EXPECT_FALSE(FScript.Trace.contains(u"run operation"_s));
    // Whatever was created is freed.
    EXPECT_EQ(FScript.Trace.count(u"create TFakeDatabase"_s),
              FScript.Trace.count(u"free database"_s));
    EXPECT_EQ(FScript.Trace.count(u"create TFakeTransfer"_s),
              FScript.Trace.count(u"free transfer"_s));
    EXPECT_EQ(FScript.Trace.count(u"free operation"_s), FScript.Trace.count(u"free params"_s));
    const QString record = RecordText();
    EXPECT_TRUE(record.contains(u"\n**** ERROR\n"_s));
    EXPECT_TRUE(record.contains(u'\n' + c.Entry)) << record.toStdString();
    // Only one error block may be written, even when several stages report.
    EXPECT_EQ(record.count(u"**** ERROR"_s), 1);
  }
}

TEST_F(MainSequenceTest, StatusChangesAreLoggedOnceAndRecordMessagesThrottled) {
  // Repeated texts are shown once. A range becomes "@ position of total". "gbak:" lines are never
  // echoed. "Processing Log No" lines pass only after the throttle interval, which the 60 s clock
  // advances cover.
  FScript.Work = [this](TSyncBaseController& c) {
    c.SetStatus(u"Connecting to Database"_s);
    c.SetStatus(u"Connecting to Database"_s);
    c.SetStatus(u"Copying"_s, 0, 10);
    c.SetStatusPosition(5);
    c.SetStatus(u"gbak: restoring"_s);
    c.SetStatus(u"Processing Log No: 1"_s);  // throttled: the interval has not passed yet
    Env.Clock.Advance(60s);
    c.SetStatus(u"Processing Log No: 2"_s);
    c.SetStatus(u"Processing Log No: 3"_s);
    Env.Clock.Advance(60s);
    c.SetStatus(u"Processing Log No: 4"_s);
  };
  EXPECT_EQ(Run(u"AUTO SYNCOP:OUT SHOWPROGRESS LOGSTATUS"_s), 6);
  // Log No 1 and 3 are withheld because each came before the interval had passed.
  EXPECT_EQ(Output.Lines.filter(u"Status:"_s),
            (QStringList{u"Status: Connecting to Database"_s, u"Status: Copying"_s,
                         u"Status: Copying @ 5 of 10"_s, u"Status: Processing Log No: 2"_s,
                         u"Status: Processing Log No: 4"_s}));
  // Under the action name of the object that reported.
  EXPECT_TRUE(RecordText().contains(u"\nFAKEOP Status: Copying @ 5 of 10\n"_s));

  // DEBUG: no throttling, but "gbak:" is still never shown.
  Output.Lines.clear();
  // The second run reuses the same Work. DEBUG sets the interval to 0, so all four Log No lines
  // appear.
  EXPECT_EQ(Run(u"AUTO SYNCOP:OUT SHOWPROGRESS DEBUG"_s), 6);
  EXPECT_EQ(Output.Lines.filter(u"Status: Processing"_s).size(), 4);
  EXPECT_EQ(Output.Lines.filter(u"gbak"_s), QStringList());
}

// Deviation: a run that ends before its operation starts is not reported as a success (6).
TEST_F(MainSequenceTest, FailuresBeforeTheOperationEndWithElevenNotSix) {
  struct TCase {
    QString CommandLine;
    QString Reason;
  };
  // SERVICE makes run type 3, which the main sequence does not run. A missing AUTO means the
  // interactive run type, which has no creator in these options.
  const TCase cases[] = {
      {u"AUTO SERVICE"_s, u"Run Type \"3\" Unknown"_s},
      {u"AUTO VERBOSE LOGERRONLY SHOWPROGRESS"_s,
       u"Cannot have both VERBOSE and LOGERRONLY in command line."_s},
      {u"SYNCOP:OUT"_s,
       u"The desktop mode is not available in this build: start qvpsync with AUTO and the keys "
       u"of an operation (qvpsync --help lists them)."_s},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.CommandLine.toStdString());
    Env.EventSink.Records.clear();
    Env.ErrorOutput.Lines.clear();
    Output.Lines.clear();
    EXPECT_EQ(Run(c.CommandLine), 11);
    // The reason goes to the error output, prefixed with "qvpsync: ", and into the record. The
    // console stays silent even with SHOWPROGRESS, and no scripted object is created.
    EXPECT_EQ(Env.ErrorOutput.Lines, QStringList{u"qvpsync: "_s + c.Reason});
    EXPECT_TRUE(RecordText().contains(u' ' + c.Reason + u'\n')) << RecordText().toStdString();
    EXPECT_EQ(Output.Lines, QStringList());
    EXPECT_TRUE(FScript.Trace.isEmpty());
  }
}

// Deviation: a log that cannot be written does not turn a failure into 6.
TEST_F(MainSequenceTest, AnUnwritableLogStillEndsWithTheFailure) {
  // A directory that does not exist makes the log unwritable.
  const QString missing = Env.Dir.filePath(u"missing"_s);
  struct TCase {
    QString CommandLine;
    int ExitCode;
  };
  // The operation cannot log its phases: Execute ends it as an unexpected failure.
  for (const TCase& c : {TCase{u"AUTO SYNCOP:OUT"_s, 10}, TCase{u"AUTO SERVICE"_s, 11},
                         TCase{u"AUTO SYNCOP:OUT VERBOSE LOGERRONLY"_s, 11}}) {
    SCOPED_TRACE(c.CommandLine.toStdString());
    Env.ErrorOutput.Lines.clear();
    EXPECT_EQ(Run(c.CommandLine, missing), c.ExitCode);
    EXPECT_FALSE(Env.ErrorOutput.Lines.filter(u"the run log cannot be written"_s).isEmpty());
  }
}

TEST_F(MainSequenceTest, TheRunReportTellsTheExitCodeWithTheEntryThatDecidedIt) {
  QTemporaryDir reports;
  FReportTarget = reports.filePath(u"run.json"_s);
  struct TCase {
    const char* Name;
    std::function<void(TSyncBaseController&)> Work;
    QJsonObject Exit;
    QJsonArray Warnings;
    QJsonArray Errors;
  };
  const TCase cases[] = {
      {"no numbered entry", nullptr,
       {{u"status"_s, 6}, {u"msgNo"_s, 6}, {u"text"_s, QJsonValue()}}, {}, {}},
      {"information",
       [](TSyncBaseController& c) {
         c.Log()->AddInformation(u"FAKEOP"_s, u"Nothing to send"_s, 1);
       },
       {{u"status"_s, 1}, {u"msgNo"_s, 1}, {u"text"_s, u"Nothing to send"_s}}, {}, {}},
      {"a warning after an information",
       [](TSyncBaseController& c) {
         c.Log()->AddInformation(u"FAKEOP"_s, u"i"_s, 1);
         c.Log()->AddWarning(u"FAKEOP"_s, u"w"_s, 123);
       },
       {{u"status"_s, 123}, {u"msgNo"_s, 123}, {u"text"_s, u"w"_s}}, {EntryJson(123, u"w"_s)}, {}},
      {"an error before a later notice and an unnumbered error",
       [](TSyncBaseController& c) {
         c.Log()->AddError(u"FAKEOP"_s, u"e\r\nsecond line"_s, 17);
         c.Log()->AddInformation(u"FAKEOP"_s, u"i"_s, 3);
         c.Log()->AddError(u"FAKEOP"_s, u"unnumbered"_s, 0);
         // An error-level event is listed among the errors, but unlike AddError it does not change
         // the exit code.
         c.Log()->AddEvent(u"FAKEOP"_s, u"an event sets no code"_s, TEventLevel::alError, 4);
       },
       {{u"status"_s, 17}, {u"msgNo"_s, 17}, {u"text"_s, u"e\r\nsecond line"_s}},
       {},
       {EntryJson(17, u"e\r\nsecond line"_s), EntryJson(0, u"unnumbered"_s),
        EntryJson(4, u"an event sets no code"_s)}},
      {"a number above 255",
       [](TSyncBaseController& c) {
         c.Log()->AddErrorAndRaise(u"FAKEOP"_s, u"cannot move"_s, 1102);
       },
       {{u"status"_s, 242}, {u"msgNo"_s, 1102}, {u"text"_s, u"cannot move"_s}},
       {},
       {EntryJson(1102, u"cannot move"_s)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FScript = TScript();
    FScript.Work = c.Work;
    // The operation is given in lower case but is reported as OUT. The start time comes from the
    // test clock.
    Run(u"AUTO SYNCOP:out DBPATH:/srv/head.fdb MYGUID:{A1}"_s);
    // An empty result means the report passes the schema check.
    EXPECT_EQ(test::RunReportSchemaProblems(FReportTarget), QString());
    const QJsonObject report = test::ReadRunReport(FReportTarget);
    EXPECT_EQ(report[u"exit"_s].toObject(), c.Exit);
    EXPECT_EQ(EntriesWithoutTime(report, u"warnings"_s), c.Warnings);
    EXPECT_EQ(EntriesWithoutTime(report, u"errors"_s), c.Errors);
    EXPECT_EQ(report[u"operation"_s].toString(), u"OUT"_s);
    EXPECT_EQ(report[u"database"_s].toObject(),
              (QJsonObject{{u"path"_s, u"/srv/head.fdb"_s}, {u"agency"_s, QJsonValue()}}));
    EXPECT_EQ(report[u"identity"_s][u"guid"_s].toString(), u"{A1}"_s);
    EXPECT_EQ(report[u"start"_s].toString(), u"2021-07-29T10:00:00.000Z"_s);
  }
}

TEST_F(MainSequenceTest, ARunRefusedBeforeItsOperationReportsWhy) {
  QTemporaryDir reports;
  FReportTarget = reports.filePath(u"run.json"_s);
  FScript.DatabaseValid = false;
  EXPECT_EQ(Run(u"AUTO SYNCOP:OUT"_s), 11);
  EXPECT_EQ(test::RunReportSchemaProblems(FReportTarget), QString());
  const QJsonObject report = test::ReadRunReport(FReportTarget);
  // The exit text comes from the failed database check, logged under CMDLINE.
  EXPECT_EQ(report[u"exit"_s][u"text"_s].toString(), u"database settings invalid"_s);
  EXPECT_EQ(report[u"errors"_s][0][u"action"_s].toString(), u"CMDLINE"_s);
  // No files and no unresolved counts are reported, and the database object is null.
  EXPECT_EQ(report[u"files"_s].toArray(), QJsonArray());
  EXPECT_EQ(report[u"unresolved"_s].toObject(),
            (QJsonObject{{u"before"_s, QJsonValue()}, {u"after"_s, QJsonValue()}}));
  EXPECT_TRUE(report[u"database"_s].isNull());
}

// A folder gets one file per run; a file is replaced whole or not at all, always mode 0600, and a
// report that cannot be written is said on the error output without changing the exit code.
TEST_F(MainSequenceTest, RunReportsAreWrittenWholeAndPrivate) {
  QTemporaryDir reports;
  // A trailing '/' marks the target as a folder, giving one file per run named from the run's
  // start time.
  FReportTarget = reports.path() + u'/';
  EXPECT_EQ(Run(u"AUTO SYNCOP:OUT"_s), 6);
  Env.Clock.Advance(1500ms);
  EXPECT_EQ(Run(u"AUTO SYNCOP:OUT"_s), 6);
  const QStringList perRun = QDir(reports.path()).entryList(QDir::Files | QDir::Hidden);
  ASSERT_EQ(perRun.size(), 2) << perRun.join(u' ').toStdString();
  EXPECT_TRUE(perRun.first().startsWith(u"qvpsync-run-20210729T100000.000Z-"_s))
      << perRun.first().toStdString();
  for (const QString& name : perRun)
    EXPECT_EQ(test::FileMode(reports.filePath(name)), 0600u) << name.toStdString();

  QTemporaryDir single;
  FReportTarget = single.filePath(u"last-run.json"_s);
  QFile old(FReportTarget);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  // The old report is made readable by group and others, so the later run must set 0600 again.
  ASSERT_TRUE(QFile::setPermissions(FReportTarget, QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ReadGroup | QFile::ReadOther));
  {
    test::TFailingFileSystem failing;
    // With rename failing, the old file must stay untouched and no other file may be left beside
    // it. The exit code stays 6.
    failing.RenameError = EIO;
    const TFileSystemOverride useFailing(failing);
    EXPECT_EQ(Run(u"AUTO SYNCOP:OUT"_s), 6);
  }
  EXPECT_EQ(test::ReadLines(FReportTarget), QStringList{u"old"_s});
  EXPECT_EQ(QDir(single.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{u"last-run.json"_s});
  ASSERT_EQ(Env.ErrorOutput.Lines.size(), 1);
  EXPECT_TRUE(Env.ErrorOutput.Lines.first().startsWith(
      u"qvpsync: Cannot write the run report \""_s + FReportTarget + u"\": "_s))
      << Env.ErrorOutput.Lines.first().toStdString();

  Env.ErrorOutput.Lines.clear();
  // Once the override is gone, a run replaces the file whole and sets its mode to 0600.
  EXPECT_EQ(Run(u"AUTO SYNCOP:OUT"_s), 6);
  EXPECT_EQ(Env.ErrorOutput.Lines, QStringList());
  EXPECT_EQ(test::FileMode(FReportTarget), 0600u);
  EXPECT_EQ(test::ReadRunReport(FReportTarget)[u"report"_s].toString(), u"qvpsync run"_s);

  // A folder that does not exist gives one error line and still ends with 6.
  FReportTarget = single.filePath(u"missing/"_s);
  EXPECT_EQ(Run(u"AUTO SYNCOP:OUT"_s), 6);
  EXPECT_EQ(Env.ErrorOutput.Lines.size(), 1);
}

// A run that floods its log keeps its report small: the first thousand warnings, the rest counted.
TEST_F(MainSequenceTest, TheRunReportKeepsTheFirstThousandWarnings) {
  QTemporaryDir reports;
  FReportTarget = reports.filePath(u"run.json"_s);
  FScript.Work = [](TSyncBaseController& c) {
    // Writes three more warnings than the report keeps.
    for (int i = 0; i < TRunReport::MaxEntriesPerLevel + 3; ++i)
      c.Log()->AddWarning(u"FAKEOP"_s, QString::number(i), 0);
  };
  EXPECT_EQ(Run(u"AUTO SYNCOP:OUT"_s), 6);
  EXPECT_EQ(test::RunReportSchemaProblems(FReportTarget), QString());
  const QJsonObject report = test::ReadRunReport(FReportTarget);
  const QJsonArray warnings = report[u"warnings"_s].toArray();
  // The first MaxEntriesPerLevel are kept, ending with "999". The three beyond them are only
  // counted under "omitted".
  ASSERT_EQ(warnings.size(), TRunReport::MaxEntriesPerLevel);
  EXPECT_EQ(warnings.last()[u"text"_s].toString(), u"999"_s);
  EXPECT_EQ(report[u"omitted"_s].toObject(),
            (QJsonObject{{u"warnings"_s, 3}, {u"errors"_s, 0}}));
}

TEST_F(MainSequenceTest, TheInteractiveRunTypeGetsItsControllerAndTheInteractiveKeys) {
  class TDesktop : public TSyncBaseController {
  public:
    using TSyncBaseController::TSyncBaseController;
    QString GetActionName() const override { return u"GUI"_s; }
  };
  TMainSequenceOptions options;
  options.LogCacheDirectory = Env.Dir.path();
  bool created = false;
  // Without AUTO the run type is interactive, and the controller comes from this creator.
  options.CreateInteractive = [&created] {
    created = true;
    return std::unique_ptr<TSyncBaseController>(CreateSync<TDesktop>(nullptr));
  };
  EXPECT_EQ(RunMainSequence(TSyncCmdParams::FromArguments({u"SYNCOP:OUT"_s, u"VERBOSE"_s,
                                                           u"SHOWPROGRESS"_s, u"DBPATH:/a b"_s}),
                            {Env.Clock, Env.EventSink, Output, Env.ErrorOutput}, options),
            6);
  EXPECT_TRUE(created);
  EXPECT_EQ(Output.Lines, QStringList());  // no console echo outside the command-line run type
  // The recorded command line is filtered for run type 1: SYNCOP and SHOWPROGRESS are dropped, and
  // DBPATH is quoted again for its blank.
  EXPECT_TRUE(RecordText().contains(u"\n VERBOSE DBPATH:\"/a b\"\n"_s))
      << RecordText().toStdString();
  EXPECT_TRUE(RecordText().contains(u"\nGUI PreProcess Start\n"_s));
}

TEST(StartupControllerFactoryTest, TheRunTypeIsComputedOnceAndFiltersTheKeys) {
  struct TCase {
    const char16_t* CommandLine;
    int RunType;
    QStringList Kept;
  };
  // Empty input gives run type 1. "-auto" reads as AUTO and gives 2, dropping the unknown
  // NOSUCHKEY. SERVICE gives 3 even with AUTO, and lower-case "service" counts too.
  const TCase cases[] = {
      {u"", 1, {}},
      {u"SYNCOP:OUT DBPATH:x VERBOSE", 1, {u"DBPATH"_s, u"VERBOSE"_s}},
      {u"-auto SYNCOP:OUT NOSUCHKEY", 2, {u"AUTO"_s, u"SYNCOP"_s}},
      {u"SERVICE AUTO DBPATH:x DEBUG", 3, {u"DEBUG"_s}},
      {u"AUTO service", 3, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.CommandLine).toStdString());
    TSyncCmdParams params = TSyncCmdParams::FromArguments(
        QString::fromUtf16(c.CommandLine).split(u' ', Qt::SkipEmptyParts));
    EXPECT_EQ(RunTypeFromCmdLine(params), c.RunType);
    test::TFakeClock clock;
    TStatusMessageFilter filter(clock);
    test::TMemoryConsole output;
    TStartupControllerFactory startup(params, TStartupEnvironment{filter, output, {}, {}});
    EXPECT_EQ(startup.GetRunType(), c.RunType);
    QStringList kept;
    for (const TSyncCmdParam& param : startup.CmdLineParams())
      kept.append(param.ParamName());
    EXPECT_EQ(kept, c.Kept);
    // Computed once: a key added afterwards changes nothing.
    params.Add(TSyncCmdParam(u"SERVICE"_s, QString()));
    EXPECT_EQ(startup.GetRunType(), c.RunType);
  }
}

TEST(StartupControllerFactoryTest, OneStartupControllerAtATime) {
  TSyncCmdParams params = TSyncCmdParams::FromArguments({u"AUTO"_s});
  test::TFakeClock clock;
  TStatusMessageFilter filter(clock);
  test::TMemoryConsole output;
  TStartupControllerFactory startup(params, TStartupEnvironment{filter, output, {}, {}});
  EXPECT_EQ(startup.GetStartupController(), nullptr);
  // The startup controller for AUTO is the command-line commander, created without a parent.
  TSyncBaseController& controller = startup.CreateStartupController();
  EXPECT_EQ(controller.ClassName(), u"TSyncCommanderCmdLine"_s);
  EXPECT_EQ(controller.Parent(), nullptr);
  EXPECT_EQ(startup.GetStartupController(), &controller);
  try {
    // A second creation while one exists throws EDeveloperException.
    startup.CreateStartupController();
    ADD_FAILURE() << "no exception";
  } catch (const EDeveloperException& e) {
    EXPECT_EQ(e.Message(), u"StartupController Already Exists"_s);
  }
  // Freeing clears the slot, so a new controller could be created after this.
  startup.FreeStartupController();
  EXPECT_EQ(startup.GetStartupController(), nullptr);
}

TEST(SyncCommanderCmdLineTest, RejectedLogKeysAreLoggedAsElevenWhenTheLogIsSet) {
  test::TLogTestEnvironment env;
  auto log = env.MakeLog();
  const TSyncCmdParams params(u"AUTO VERBOSE LOGERRONLY"_s);
  TStatusMessageFilter filter(env.Clock);
  test::TMemoryConsole output;
  auto controller =
      CreateSync<TSyncCommanderCmdLine>(nullptr, TCmdLineEnvironment{params, filter, output, {}});
  try {
    // The conflicting log keys are only checked when the log is set, which throws with number 11.
    controller->SetLog(log.get());
    ADD_FAILURE() << "no exception";
  } catch (const ELogExceptionError& e) {
    EXPECT_EQ(e.MsgNo(), 11);
    EXPECT_EQ(e.Message(), u"Cannot have both VERBOSE and LOGERRONLY in command line."_s);
  }
  // The error also becomes the log's error code and its single cache-file line.
  EXPECT_EQ(log->ErrorCode(), 11);
  const QStringList lines = test::ReadLines(log->CacheFileName());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines.first().endsWith(
      u"\tCMDLINE\tCannot have both VERBOSE and LOGERRONLY in command line."_s));
}

}  // namespace
}  // namespace qvpsync
