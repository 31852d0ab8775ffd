// The command line of a scheduled task: written by the command-line writer without passwords,
// split into arguments, quoted for ExecStart= and for /bin/sh under cron, and read back by the
// program's own command-line readers (with the secrets file) to the very same settings.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>

#include <gtest/gtest.h>

#include "Databases/SyncIB.h"
#include "Databases/SyncOracle.h"
#include "initialsync/InitialSyncInParams.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/SyncActivateParams.h"
#include "log/SyncLog.h"
#include "startup/CmdLineHelpers.h"
#include "startup/DatabaseKeys.h"
#include "startup/OperationCmdKeys.h"
#include "startup/SecretsFile.h"
#include "startup/WebServiceKeys.h"
#include "startup/CmdKeyPrinters.h"
#include "support/Fakes.h"
#include "support/Printers.h"
#include "syncin/SyncInOutController.h"
#include "syncin/SyncInParams.h"
#include "syncout/SyncOutParams.h"
#include "tasks/SchedulerFixture.h"
#include "tasks/SyncCommandLineWriter.h"
#include "tasks/SyncScheduledTask.h"
#include "tasks/SystemdTaskScheduler.h"
#include "tasks/TaskCommandLine.h"
#include "transfer/SyncFromFile.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// The words /bin/sh makes of a command text.
QStringList ShellSplit(const QString& commandText) {
  // printf '%s\0' prints each word the shell makes of the text followed by a NUL, so blanks, tabs
  // and line breaks inside a word come back intact. The text goes in unquoted so the shell parses
  // it as given.
  QProcess shell;
  shell.start(u"/bin/sh"_s, {u"-c"_s, u"printf '%s\\0' "_s + commandText});
  EXPECT_TRUE(shell.waitForFinished(10000));
  EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
  QStringList words = QString::fromUtf8(shell.readAllStandardOutput()).split(QChar(0));
  // Since the output ends with a NUL, split leaves one extra empty string. Removing only that one
  // keeps a real empty last word: "a\0\0" splits into "a", "", "" and becomes "a", "".
  words.removeLast();  // after the last NUL
  return words;
}

// The first word, the program, is dropped. Double quotes stay inside the arguments and group
// blanks, and a run of blanks only separates words. An unclosed quote ends the list at the word
// before it.
TEST(TaskCommandLineTest, ArgumentsOfACommandLineText) {
  EXPECT_EQ(CommandLineArguments(
                u"\"/opt/kordo sync/qvpsync\" AUTO  DBPATH:\"/data/agency one/x.fdb\" "
                u"TOGUID:\"<<ALL>>\" SYNCOP:OUT"_s),
            (QStringList{u"AUTO"_s, u"DBPATH:\"/data/agency one/x.fdb\""_s,
                         u"TOGUID:\"<<ALL>>\""_s, u"SYNCOP:OUT"_s}));
  EXPECT_EQ(CommandLineArguments(u"AUTO DBPATH:\"/open"_s), QStringList{u"AUTO"_s});
}

TEST(TaskCommandLineTest, QuotingForSystemdShellAndCron) {
  const QStringList words{u"/opt/kordo sync/qvpsync"_s,
                          u"plain"_s,
                          u"it's"_s,
                          u"\"quoted\""_s,
                          u"100% $HOME ${X} $$"_s,
                          u"back\\slash\\"_s,
                          u"a\\%b%%"_s,
                          u"semi;colon & pipe | `tick` *?[x]"_s,
                          u"tab\there"_s,
                          u"line\nbreak"_s,
                          u"Z\u00FCrich \u20AC \u65E5"_s,
                          u""_s};
  // Every word must come back from ExecStartWords unchanged, the empty one and the line break
  // included, while the text itself stays on one line.
  const QString execStart = ExecStartText(words.first(), words.mid(1));
  EXPECT_FALSE(execStart.contains(u'\n'));
  EXPECT_EQ(ExecStartWords(execStart), words);
  // These are systemd's own forms: double and single quotes, a \x41 hex escape, and \s for a
  // blank.
  EXPECT_EQ(ExecStartWords(u"/bin/x \"a b\" 'c d' e\\x41 \\s"_s),
            (QStringList{u"/bin/x"_s, u"a b"_s, u"c d"_s, u"eA"_s, u" "_s}));
  // An unclosed quote, a % specifier, a $ variable and an unknown escape are each refused with
  // nullopt.
  for (const char* bad : {"\"open", "%n", "$HOME", "a\\q"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ExecStartWords(QString::fromUtf8(bad)), std::nullopt);
  }
  // The Environment= text must keep $ and % literal on the way back.
  EXPECT_EQ(EnvironmentWords(EnvironmentText({u"A=$HOME 50%"_s})), QStringList{u"A=$HOME 50%"_s});

  const QString shell = ShellCommandText(words);
  // ShellCommandText must give the same words to a real /bin/sh and to ShellWords.
  EXPECT_EQ(ShellSplit(shell), words);
  EXPECT_EQ(ShellWords(shell), words);
  // Word 9, the one with the line break, is left out, because a crontab command is a single line.
  const QStringList oneLine = words.mid(0, 9) + words.mid(10);
  const QString crontab = CrontabCommandText(ShellCommandText(oneLine));
  EXPECT_EQ(ShellSplit(ShellTextOfCrontabCommand(crontab)), oneLine);
  // cron's own reading of a command: "\%" is a "%", an unescaped "%" ends the command.
  EXPECT_EQ(ShellTextOfCrontabCommand(u"echo a\\%b\\\\%c"_s), u"echo a%b\\\\"_s);
  // ShellWords refuses text whose reading would depend on expanding a variable.
  EXPECT_EQ(ShellWords(u"echo $HOME"_s), std::nullopt);
}

// ---- The writer ----

struct TRun {
  // One run's database, parameters and transfer are owned together, so the raw pointers handed to
  // a writer stay valid as long as the TRun does.
  std::unique_ptr<TSyncBaseDB> Db;
  std::unique_ptr<TSyncBaseParams> Params;
  std::unique_ptr<TCustomSync> Transfer;
};

class TaskCommandLineWriterTest : public ::testing::Test {
protected:
  // Each helper sets fixed credentials, so the tests can check where each password ends up.
  static std::unique_ptr<TSyncIB> InterBase() {
    auto db = CreateSync<TSyncIB>(nullptr);
    db->SetUserName(u"SYSDBA"_s);
    db->SetPassword(u"masterkey"_s);
    db->SetDBPath(u"/data/main.fdb"_s);
    return db;
  }
  static std::unique_ptr<TSyncOracle> Oracle() {
    auto db = CreateSync<TSyncOracle>(nullptr);
    db->SetUserName(u"KORDO"_s);
    db->SetPassword(u"tiger"_s);
    db->SetDBPath(u"dbhost:1521:CRM"_s);
    return db;
  }
  static std::unique_ptr<TSyncWebService> WebService() {
    auto ws = CreateSync<TSyncWebService>(nullptr);
    ws->SetURL(u"https://sync.example/soap/"_s);
    ws->SetUserName(u"office1"_s);
    ws->SetPassword(u"ws-secret"_s);
    return ws;
  }
  static std::unique_ptr<TSyncOutParams> SyncOut() {
    auto params = CreateSync<TSyncOutParams>(nullptr);
    params->SetToGUID(u"<<ALL>>"_s);
    return params;
  }

  test::TLogTestEnvironment FEnv;
  std::unique_ptr<TSyncLog> FLog = FEnv.MakeLog();
};

TEST_F(TaskCommandLineWriterTest, PreconditionsAndPairings) {
  auto ib = InterBase();
  auto oracle = Oracle();
  auto ws = WebService();
  auto file = CreateSync<TSyncFromFile>(nullptr);
  auto out = SyncOut();
  auto iso = CreateSync<TInitialSyncOutParams>(nullptr);
  // Initial Sync In needs its seed file to exist, so an empty one is created.
  iso->AddNewISODatabase(u"Branch"_s, u"/tmp/branch.tis"_s, false);
  QTemporaryDir dir;
  QFile seed(dir.filePath(u"seed.tis"_s));
  ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
  seed.close();
  auto isi = CreateSync<TInitialSyncInParams>(nullptr);
  isi->SetFileNameDir(seed.fileName());
  auto noReceiver = CreateSync<TSyncOutParams>(nullptr);
  struct TCase {
    const char* Name;
    TSyncBaseParams* Params;
    TBaseLog* Log;
    TCustomSync* Transfer;
    TSyncBaseDB* Db;
    QString Reason;
  };
  // In each case one part is missing or the parameters are paired wrongly. For example, "no log"
  // must throw "Cannot Build Command Line. Reason: Log unknown or undefined".
  const TCase cases[] = {
      {"no log", out.get(), nullptr, file.get(), ib.get(), u"Log unknown or undefined"_s},
      {"no database", out.get(), FLog.get(), file.get(), nullptr,
       u"Database type unknown or undefined"_s},
      {"no transfer", out.get(), FLog.get(), nullptr, ib.get(), u"Transfer unknown or undefined"_s},
      {"no parameters", nullptr, FLog.get(), file.get(), ib.get(),
       u"Process Parameters unknown or undefined"_s},
      {"settings", noReceiver.get(), FLog.get(), file.get(), ib.get(),
       u"To GUID/GUID No not defined."_s},
      {"Oracle with Initial Sync Out", iso.get(), FLog.get(), ws.get(), oracle.get(),
       u"TInitialSyncOutParams cannot be paired with TSyncOracle"_s},
      {"web service with Initial Sync In", isi.get(), FLog.get(), ws.get(), ib.get(),
       u"TSyncWebService cannot be paired with TInitialSyncInParams"_s},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      TSyncCommandLineWriter(c.Params, c.Log, c.Transfer, c.Db).GetCommandLine();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Cannot Build Command Line. Reason: "_s + c.Reason);
    }
  }

  auto inOut = CreateSync<TSyncInOutParams>(nullptr);
  // Sync In & Out needs a receiver on its Sync Out part before a command line can be built.
  inOut->SyncOutParams().SetToGUIDNo(1);
  const TSyncCommandLineWriter writer(inOut.get(), FLog.get(), ws.get(), oracle.get());
  // GetCommandLine keeps both passwords: the database password after DBPWDENCRYPT:, and the web
  // service password in plain text.
  const QString full = writer.GetCommandLine();
  EXPECT_TRUE(full.startsWith(u"AUTO DBUSERNAME:KORDO DBPWDENCRYPT:"_s)) << full.toStdString();
  EXPECT_TRUE(full.contains(u" DBTYPE:ORACLE DBPATH:dbhost:1521:CRM SYNCOP:INOUT TOGUIDNO:1 "
                            u"SYNCTRANS:WEBSVC WSADDR:https://sync.example/soap/ "
                            u"WSUSERNAME:office1 WSPASSWORD:ws-secret"_s))
      << full.toStdString();
  // GetTaskCommandLine leaves both password keys out of Keys and returns the passwords in Secrets,
  // with the two unused slots empty.
  const TTaskCommandLine task = writer.GetTaskCommandLine();
  EXPECT_EQ(task.Keys, u"AUTO DBUSERNAME:KORDO DBTYPE:ORACLE DBPATH:dbhost:1521:CRM SYNCOP:INOUT "
                       u"TOGUIDNO:1 SYNCTRANS:WEBSVC WSADDR:https://sync.example/soap/ "
                       u"WSUSERNAME:office1"_s);
  EXPECT_EQ(task.Secrets, (TRunSecrets{u"tiger"_s, QString(), u"ws-secret"_s, QString()}));
  EXPECT_EQ(writer.DatabaseName(), u"CRM"_s);
}

// PrepareTask: the task for the writer's run, with an existing task's name, no password among
// its arguments and the passwords set aside for the secrets file.
TEST_F(TaskCommandLineWriterTest, PrepareTask) {
  QTemporaryDir dir;
  // With both variables set, PrepareTask copies them into the task's environment, the data
  // directory first.
  const test::TScopedEnv config("QVPSYNC_CONFIG_DIR", dir.filePath(u"config"_s));
  const test::TScopedEnv data("QVPSYNC_DATA_DIR", dir.filePath(u"data"_s));
  test::TRecordingRunner systemctl;
  TSystemdTaskScheduler scheduler(
      TSystemdSchedulerOptions{dir.filePath(u"units"_s), u"systemctl"_s, &systemctl});
  const TTaskSchedule schedule = test::EveryQuarterHour("2026-03-02T10:00:00", 0);
  auto ib = InterBase();
  auto out = SyncOut();
  auto file = CreateSync<TSyncFromFile>(nullptr);
  const TSyncCommandLineWriter writer(out.get(), FLog.get(), file.get(), ib.get());
  const TPrepareTaskOptions options{u"/usr/bin/qvpsync"_s, u"qvpsync"_s};

  // Blanks around the name are trimmed. The SECRETSFILE argument comes last and names this task's
  // file, while the password moves to Secrets.
  TScheduledTask task = PrepareTask(scheduler, u" Main_SYNCOUT "_s, schedule, writer, options);
  EXPECT_EQ(task.Name, u"Main_SYNCOUT"_s);
  EXPECT_EQ(task.Program, u"/usr/bin/qvpsync"_s);
  EXPECT_EQ(task.Arguments,
            (QStringList{u"AUTO"_s, u"DBPATH:/data/main.fdb"_s, u"SYNCOP:OUT"_s, u"TOGUID:\"<<ALL>>\""_s,
                         u"SECRETSFILE:"_s + TaskSecretsFile(u"Main_SYNCOUT"_s)}));
  EXPECT_EQ(task.Secrets.DBPassword, u"masterkey"_s);
  EXPECT_EQ(task.Environment, (QStringList{u"QVPSYNC_DATA_DIR="_s + dir.filePath(u"data"_s),
                                           u"QVPSYNC_CONFIG_DIR="_s + dir.filePath(u"config"_s)}));
  EXPECT_EQ(task.Database, u"/data/main.fdb"_s);
  scheduler.SaveTask(task);

  // The same task asked for in other case: it is replaced, under its own name.
  task = PrepareTask(scheduler, u"main_syncout"_s, schedule, writer, options);
  // When a saved task matches in another case, its saved name is used, so saving replaces that
  // task instead of adding one.
  EXPECT_EQ(task.Name, u"Main_SYNCOUT"_s);

  TTaskSchedule everyTwoDays = schedule;
  everyTwoDays.Every = 2;
  // A schedule of every two days and an empty name throw ETaskSchedulerError. An empty database
  // password throws a generic Exception.
  EXPECT_THROW(PrepareTask(scheduler, u"x"_s, everyTwoDays, writer, options), ETaskSchedulerError);
  EXPECT_THROW(PrepareTask(scheduler, u""_s, schedule, writer, options), ETaskSchedulerError);
  ib->SetPassword(QString());
  EXPECT_THROW(PrepareTask(scheduler, u"x"_s, schedule, writer, options), Exception);
}

// ---- Many generated runs read back ----

class TGenerator {
public:
  // A fixed seed makes the same 150 runs every time, so an index reported by SCOPED_TRACE can be
  // reproduced.
  explicit TGenerator(quint32 seed) : FRandom(seed) {}

  // Below(n) gives 0 to n-1, so Chance(30) is true for 30 of its 100 values.
  int Below(int n) { return static_cast<int>(FRandom.bounded(n)); }
  bool Chance(int percent) { return Below(100) < percent; }

  // A value a command line carries: no double quote, no blank at either end.
  QString Value(int minLength = 1) {
    static const QString pool =
        u"abcXYZ019 '$%\\;&|*?#~!`(){}<>=:,.-_/\u00E4\u00DF\u20AC\u65E5"_s;
    QString text;
    // The length runs from minLength to minLength+11 before trimming, and trimming may shorten it.
    // A value of blanks only becomes "v".
    const int length = minLength + Below(12);
    for (int i = 0; i < length; ++i)
      text += pool[Below(static_cast<int>(pool.size()))];
    text = text.trimmed();
    return text.isEmpty() ? u"v"_s : text;
  }
  // A password: anything but a line break, blanks at the ends included, at least 10 characters
  // so that it cannot turn up in another value by chance.
  QString Password() {
    // Unlike Value's pool, this one includes a double quote and a tab. "Pw" plus 10 to 19
    // characters gives 12 to 21, and one time in five a blank is added at each end.
    static const QString pool = u"pW0 '\"$%\\;&|*`#!\t\u00E4\u20AC\u65E5"_s;
    QString text = u"Pw"_s;
    const int length = 10 + Below(10);
    for (int i = 0; i < length; ++i)
      text += pool[Below(static_cast<int>(pool.size()))];
    return Chance(20) ? u' ' + text + u' ' : text;
  }
  // 8-bit text for what the cipher carries (the proxy user).
  QString Latin1Value() {
    // Characters above 0xFF become x, so the euro sign turns into x and ä stays.
    QString text = Value();
    for (QChar& c : text)
      if (c.unicode() > 0xFF)
        c = u'x';
    return text;
  }

private:
  QRandomGenerator FRandom;
};

class TaskCommandLineRoundTripTest : public TaskCommandLineWriterTest {
protected:
  // A directory or file with an awkward name that exists (Sync In checks).
  QString MakeDir(TGenerator& g) {
    // Slashes are replaced so the name stays one folder level. The running counter in front keeps
    // paths apart even when two values are the same.
    QString name = g.Value();
    name.replace(u'/', u'_');
    const QString path = FDir.filePath(QString::number(++FCount) + u' ' + name);
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }
  QString MakeFile(TGenerator& g) {
    // Creating the file is enough, and it closes when the QFile goes out of scope.
    QFile file(MakeDir(g) + u"/seed file.tis"_s);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
  }

  TRun Generate(TGenerator& g) {
    TRun run;
    auto db = CreateSync<TSyncIB>(nullptr);
    db->SetUserName(g.Value());
    db->SetPassword(g.Password());
    // Half the paths carry a "server/3051:" prefix and half are local paths with a blank. Both
    // kinds are built under FDir.
    db->SetDBPath(g.Chance(50) ? u"server/3051:"_s + FDir.path() + u'/' + g.Value()
                               : FDir.path() + u"/x "_s + g.Value());
    if (g.Chance(50))
      db->SetMyGUID(g.Value());
    if (g.Chance(30))
      db->SetServerPassword(g.Password());
    if (g.Chance(30))
      db->SetUseCacheFile(false);
    else if (g.Chance(40))
      db->SetCustomCache(FDir.path() + u'/' + g.Value());
    run.Db = std::move(db);

    // Operation 0 is Sync Out, 1 Sync In, 2 In & Out, 3 Activate, 4 Initial Sync In and 5 Initial
    // Sync Out. A web service is never chosen for 4, the pairing the writer refuses.
    const int operation = g.Below(6);
    const bool webService = operation != 4 && g.Chance(50);
    if (operation == 0 || operation == 2) {
      auto out = CreateSync<TSyncOutParams>(nullptr);
      FillSyncOut(g, *out);
      if (operation == 0) {
        run.Params = std::move(out);
      } else {
        auto inOut = CreateSync<TSyncInOutParams>(nullptr);
        FillSyncOut(g, inOut->SyncOutParams());
        FillSyncIn(g, inOut->SyncInParams());
        run.Params = std::move(inOut);
      }
    } else if (operation == 1) {
      auto in = CreateSync<TSyncInParams>(nullptr);
      FillSyncIn(g, *in);
      run.Params = std::move(in);
    } else if (operation == 3) {
      auto activate = CreateSync<TSyncActivateParams>(nullptr);
      activate->SetDBTitle(g.Value());
      run.Params = std::move(activate);
    } else if (operation == 4) {
      auto initialIn = CreateSync<TInitialSyncInParams>(nullptr);
      initialIn->SetFileNameDir(MakeFile(g));
      run.Params = std::move(initialIn);
    } else {
      auto initialOut = CreateSync<TInitialSyncOutParams>(nullptr);
      initialOut->AddNewISODatabase(g.Value(), FDir.path() + u'/' + g.Value(), g.Chance(50));
      run.Params = std::move(initialOut);
    }
    if (g.Chance(30)) {
      // As the command line sets it: on Sync In & Out's parts as well.
      const qint64 size = 1 + g.Below(1000000);
      run.Params->SetStreamBufferSize(size);
      if (auto* inOut = dynamic_cast<TSyncInOutParams*>(run.Params.get())) {
        inOut->SyncInParams().SetStreamBufferSize(size);
        inOut->SyncOutParams().SetStreamBufferSize(size);
      }
    }

    if (webService) {
      auto ws = CreateSync<TSyncWebService>(nullptr);
      ws->SetURL(u"https://h.example/"_s + g.Value());
      ws->SetUserName(g.Value());
      ws->SetPassword(g.Password());
      ws->SetLogWSAccessMessages(g.Chance(30));
      if (g.Chance(50)) {
        ws->SetProxyHost(g.Value());
        ws->SetProxyPort(1 + g.Below(65000));
        ws->SetProxyUserName(g.Latin1Value());
        ws->SetProxyPassword(g.Password());
      }
      run.Transfer = std::move(ws);
    } else {
      run.Transfer = CreateSync<TSyncFromFile>(nullptr);
    }
    return run;
  }

  void FillSyncOut(TGenerator& g, TSyncOutParams& out) {
    switch (g.Below(3)) {
      case 0:
        out.SetToGUID(u"<<ALL>>"_s);
        break;
      case 1:
        out.SetToGUID(g.Value());
        break;
      default:
        out.SetToGUIDNo(1 + g.Below(100));
    }
    switch (g.Below(3)) {
      case 0:
        out.SetStartAt(TSyncOutStartAt::sosChangeLogNo);
        out.SetChangeLogNo(g.Below(100000));
        break;
      case 1:
        out.SetStartAt(TSyncOutStartAt::sosChangeLogDate);
        out.SetChangeLogDate(QDate(2000 + g.Below(30), 1 + g.Below(12), 1 + g.Below(28)).startOfDay());
        break;
      default:
        break;
    }
    if (g.Chance(50)) {
      out.SetFileNameGenMethod(TSyncOutFileNameGen::sofnFileName);
      out.SetSyncOutFileName(g.Value().replace(u'/', u'_').replace(u'\\', u'_'));
    } else if (g.Chance(50)) {
      out.SetFileNameGenMethod(TSyncOutFileNameGen::sofnChangeLogNo);
    }
    out.SetSyncOutDirectory(FDir.path() + u'/' + g.Value());
    if (g.Chance(30))
      out.SetMaxPurgeCount(g.Below(1000));
    if (g.Chance(30))
      out.SetPurgeDaysPrior(g.Below(1000));
  }

  void FillSyncIn(TGenerator& g, TSyncInParams& in) {
    // A trailing slash marks a directory; otherwise an existing file is named.
    in.SetFileNameDir(g.Chance(50) ? MakeDir(g) + u'/' : MakeFile(g));
    switch (g.Below(4)) {
      case 0:
        in.SetAfterSyncInFileHandler(TSyncInFileHandler::sifhRenameFileExt);
        in.SetRenameFileExtension(g.Value());
        break;
      case 1:
        in.SetAfterSyncInFileHandler(TSyncInFileHandler::sifhMoveFile);
        in.SetMoveToDirectory(MakeDir(g));
        break;
      case 2:
        in.SetAfterSyncInFileHandler(TSyncInFileHandler::sifhDeleteFile);
        break;
      default:
        break;
    }
    if (g.Chance(30))
      in.SetVPKCacheSize(1 + g.Below(1000000));
    in.SetStoreEofRecordsInDatabase(g.Chance(30));
  }

  // A new object of each class with the arguments read into it as an unattended run reads them.
  TRun ReadBack(const TRun& original, const QStringList& arguments) {
    // The arguments are read as an unattended run reads them: filtered to the command-line keys,
    // and then the secrets file's values are added.
    TSyncCmdParams params = TSyncCmdParams::FromArguments(arguments);
    params.Filter(CommandLineCmdKeys());
    ReadSecretsFilesIntoCmdLine(params);
    TRun run;
    run.Db = CreateSync<TSyncIB>(nullptr);
    ReadDatabaseCmdKeys(*run.Db, params);
    const TSyncBaseParams& p = *original.Params;
    if (dynamic_cast<const TSyncOutParams*>(&p)) {
      run.Params = CreateSync<TSyncOutParams>(nullptr);
      ReadSyncOutCmdKeys(*run.Params, params);
    } else if (dynamic_cast<const TSyncInParams*>(&p)) {
      run.Params = CreateSync<TSyncInParams>(nullptr);
      ReadSyncInCmdKeys(*run.Params, params);
    } else if (dynamic_cast<const TSyncInOutParams*>(&p)) {
      run.Params = CreateSync<TSyncInOutParams>(nullptr);
      ReadSyncInOutCmdKeys(*run.Params, params);
    } else if (dynamic_cast<const TSyncActivateParams*>(&p)) {
      run.Params = CreateSync<TSyncActivateParams>(nullptr);
      ReadActivateCmdKeys(*run.Params, params);
    } else if (dynamic_cast<const TInitialSyncInParams*>(&p)) {
      run.Params = CreateSync<TInitialSyncInParams>(nullptr);
      ReadInitialSyncInCmdKeys(*run.Params, params);
    } else {
      run.Params = CreateSync<TInitialSyncOutParams>(nullptr);
      ReadInitialSyncOutCmdKeys(*run.Params, params);
    }
    // Only a web service transfer has keys to read back; a file transfer is left null.
    if (dynamic_cast<const TSyncWebService*>(original.Transfer.get())) {
      run.Transfer = CreateSync<TSyncWebService>(nullptr);
      ReadWebServiceCmdKeys(*run.Transfer, params);
    }
    return run;
  }

  static void ExpectSameSettings(const TRun& a, const TRun& b) {
    EXPECT_EQ(SnapshotDatabaseKeys(*a.Db), SnapshotDatabaseKeys(*b.Db));
    const TSyncBaseParams& p = *a.Params;
    if (const auto* out = dynamic_cast<const TSyncOutParams*>(&p)) {
      EXPECT_EQ(SyncOutKeySettingsOf(*out),
                SyncOutKeySettingsOf(static_cast<TSyncOutParams&>(*b.Params)));
    } else if (const auto* in = dynamic_cast<const TSyncInParams*>(&p)) {
      EXPECT_EQ(SyncInKeySettingsOf(*in), SyncInKeySettingsOf(static_cast<TSyncInParams&>(*b.Params)));
    } else if (const auto* inOut = dynamic_cast<const TSyncInOutParams*>(&p)) {
      EXPECT_EQ(SyncInOutKeySettingsOf(*inOut),
                SyncInOutKeySettingsOf(static_cast<TSyncInOutParams&>(*b.Params)));
    } else if (const auto* act = dynamic_cast<const TSyncActivateParams*>(&p)) {
      EXPECT_EQ(SyncActivateKeySettingsOf(*act),
                SyncActivateKeySettingsOf(static_cast<TSyncActivateParams&>(*b.Params)));
    } else if (const auto* isi = dynamic_cast<const TInitialSyncInParams*>(&p)) {
      EXPECT_EQ(InitialSyncInKeySettingsOf(*isi),
                InitialSyncInKeySettingsOf(static_cast<TInitialSyncInParams&>(*b.Params)));
    } else {
      EXPECT_EQ(InitialSyncOutKeySettingsOf(static_cast<const TInitialSyncOutParams&>(p)),
                InitialSyncOutKeySettingsOf(static_cast<TInitialSyncOutParams&>(*b.Params)));
    }
    if (const auto* ws = dynamic_cast<const TSyncWebService*>(a.Transfer.get())) {
      EXPECT_EQ(WebServiceKeySettingsOf(*ws),
                WebServiceKeySettingsOf(static_cast<TSyncWebService&>(*b.Transfer)));
    }
  }

  // The folder name puts a blank, a quote, a $ and a % into every generated path, and
  // QTemporaryDir fills in the XXXXXX.
  QTemporaryDir FDir{QDir::tempPath() + u"/qvpsync task's $dir 100%-XXXXXX"_s};
  int FCount = 0;
};

TEST_F(TaskCommandLineRoundTripTest, GeneratedRunsReadBackToTheSameSettings) {
  ASSERT_TRUE(FDir.isValid());
  TGenerator g(20260329);
  const QString program = FDir.filePath(u"bin dir/qvpsync"_s);
  for (int i = 0; i < 150; ++i) {
    SCOPED_TRACE(i);
    const TRun run = Generate(g);
    const TSyncCommandLineWriter writer(run.Params.get(), FLog.get(), run.Transfer.get(),
                                        run.Db.get());
    const TTaskCommandLine commandLine = writer.GetTaskCommandLine();
    SCOPED_TRACE(commandLine.Keys.toStdString());
    // The secrets file path also has a blank and quotes, and QuoteIfBlank must carry it through
    // both quotings.
    const QString secretsFile = FDir.filePath(u"secrets %1 'x'.secrets"_s.arg(i));
    WriteSecretsFile(secretsFile, commandLine.Secrets);
    QStringList arguments = CommandLineArguments(commandLine.Keys);
    arguments.append(u"SECRETSFILE:"_s + QuoteIfBlank(secretsFile));

    for (const QString& secret : {commandLine.Secrets.DBPassword, commandLine.Secrets.ServerPassword,
                                  commandLine.Secrets.WSPassword, commandLine.Secrets.ProxyPassword}) {
      if (!secret.isEmpty()) {
        EXPECT_FALSE(commandLine.Keys.contains(secret)) << "a password in the command line";
      }
    }
    // Each argument list must survive both ExecStart= and a crontab line read by /bin/sh, and then
    // read back to the original settings.
    EXPECT_EQ(ExecStartWords(ExecStartText(program, arguments)),
              QStringList{program} + arguments);
    EXPECT_EQ(ShellSplit(ShellTextOfCrontabCommand(
                  CrontabCommandText(ShellCommandText(QStringList{program} + arguments)))),
              QStringList{program} + arguments);

    ExpectSameSettings(run, ReadBack(run, arguments));
  }
}

}  // namespace
}  // namespace qvpsync
