// The service as the administrator installs and runs it: the files it writes, the password typed
// at the administration's prompt, the documented commands and the systemd unit, the PostgreSQL
// password.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <array>
#include <cstring>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ServiceAgency.h"
#include "ServiceCommands.h"
#include "ServiceFixture.h"
#include "support/Printers.h"
#include "support/SourceDir.h"
#include "webservice/ResultCodes.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;

struct TRun {
  int Status = -1;
  QString Output;
  QString Errors;
};

// Runs the service program with exactly `args`, `input` on its standard input.
TRun RunProgram(const QStringList& args, const QByteArray& input = {},
                QProcessEnvironment env = ServiceEnvironment(),
                const std::function<void(QProcess&)>& setup = {}) {
  QProcess p;
  p.setProcessEnvironment(env);
  if (setup)
    setup(p);
  p.start(ServiceBinary(), args);
  p.write(input);
  p.closeWriteChannel();
  TRun run;
  if (!p.waitForFinished(60000))
    return run;
  run.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.Output = QString::fromUtf8(p.readAllStandardOutput());
  run.Errors = QString::fromUtf8(p.readAllStandardError());
  return run;
}

int Mode(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0)
    return -1;
  return int(info.st_mode & 07777);
}

QString ReadText(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(file.readAll());
}

QString UnitPath() {
  return testing::SourceDir() + u"/tools/service/qvpsync-service.service"_s;
}

// The unit's settings, continuation lines joined; a key set twice keeps its last value.
QHash<QString, QString> UnitSettings() {
  QHash<QString, QString> settings;
  const QString text = ReadText(UnitPath()).replace(u"\\\n"_s, u" "_s);
  for (const QString& line : text.split(u'\n')) {
    const qsizetype equals = line.indexOf(u'=');
    if (!line.startsWith(u'#') && equals > 0)
      settings.insert(line.left(equals), line.mid(equals + 1).simplified());
  }
  return settings;
}

// The administration's store, the files SQLite makes beside it and the chunk folder are the
// service user's alone, and so is a folder made for it, however permissive the umask of whoever
// made them.
TEST(ServiceAdminTest, StoreFilesArePrivateWhateverTheUmask) {
  QTemporaryDir dir;
  const QString made = dir.filePath(u"made"_s), folder = made + u"/here"_s;
  const QString path = folder + u"/service.db"_s;
  const auto openUmask = [](QProcess& p) { p.setChildProcessModifier([] { ::umask(0); }); };
  ASSERT_EQ(RunProgram({u"add-user"_s, u"bob"_s, u"--store"_s, u"sqlite:"_s + path}, "pw\n",
                       ServiceEnvironment(), openUmask)
                .Status,
            0);
  TServiceProcess service(u"sqlite:"_s + path, {}, openUmask);
  TSoapTestClient client(service.Endpoint());
  Login(client, u"bob"_s, u"pw"_s);
  EXPECT_EQ(Mode(made), 0700);
  EXPECT_EQ(Mode(folder), 0700);
  EXPECT_EQ(Mode(path + u"-chunks"_s), 0700);  // the files' chunks
  for (const QString& file : {path, path + u"-wal"_s, path + u"-shm"_s})
    EXPECT_EQ(Mode(file), 0600) << file.toStdString();
}

// At a terminal the password is typed unseen; either way it is trimmed, as the program trims the
// password it sends.
TEST(ServiceAdminTest, PasswordIsTypedUnseenAndTrimmed) {
  TSqliteStore store;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::array<char, 128> terminal{};
  ASSERT_EQ(::ptsname_r(master, terminal.data(), terminal.size()), 0);
  QProcess p;
  p.setProcessEnvironment(ServiceEnvironment());
  p.setChildProcessModifier([terminal] {
    ::setsid();  // the terminal becomes the administrator's
    const int fd = ::open(terminal.data(), O_RDWR);
    ::dup2(fd, STDIN_FILENO);
  });
  p.start(ServiceBinary(), {u"add-user"_s, u"dave"_s, u"--store"_s, store.Url(),
                            u"--password-rounds"_s, u"100000"_s});
  p.setReadChannel(QProcess::StandardError);
  QElapsedTimer waited;
  waited.start();
  while (!p.peek(256).contains("Password for dave:") && waited.elapsed() < 5000)
    p.waitForReadyRead(100);
  EXPECT_TRUE(p.readAllStandardError().contains("Password for dave:"));
  const char typed[] = "  s3cret \n";
  ASSERT_EQ(::write(master, typed, std::strlen(typed)), qsizetype(std::strlen(typed)));
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  QByteArray shown;
  pollfd ready{master, POLLIN, 0};
  std::array<char, 256> buffer{};
  while (::poll(&ready, 1, 200) > 0 && (ready.revents & POLLIN)) {
    const ssize_t n = ::read(master, buffer.data(), buffer.size());
    if (n <= 0)
      break;
    shown.append(buffer.data(), n);
  }
  ::close(master);
  EXPECT_FALSE(shown.contains("s3cret")) << "the terminal showed: " << shown.constData();

  TServiceProcess service(store.Url());
  TSoapTestClient client(service.Endpoint());
  EXPECT_FALSE(Login(client, u"dave"_s, u"s3cret"_s).isEmpty());
  // A hash cheap enough to make a stolen store cheap to attack is refused.
  EXPECT_EQ(RunProgram({u"add-user"_s, u"erin"_s, u"--store"_s, store.Url(), u"--password-rounds"_s,
                        u"99999"_s},
                       "pw\n")
                .Status,
            2);
}

// The administration commands of docs/webservice/service.md, run as written (sudo -u only
// stands aside, the test being one user), reach the store the systemd unit's ExecStart serves:
// both use the one default, the unit's state folder.
TEST(ServiceAdminTest, DocumentedCommandsUseTheStoreTheUnitServes) {
  const auto unit = UnitSettings();
  EXPECT_EQ(DefaultStateDirectory, u"/var/lib/"_s + unit.value(u"StateDirectory"_s));
  const QString unitText = ReadText(UnitPath());
  for (const QString& override : {u"QVPSYNC_SERVICE_STORE="_s, u"--store"_s}) {
    EXPECT_FALSE(QRegularExpression(u"^[^#\\n]*"_s + QRegularExpression::escape(override),
                                    QRegularExpression::MultilineOption)
                     .match(unitText)
                     .hasMatch())
        << override.toStdString();
  }

  QTemporaryDir dir;
  const QString bin = dir.filePath(u"bin"_s), state = dir.filePath(u"state"_s);
  ASSERT_TRUE(QDir().mkpath(bin));
  ASSERT_TRUE(QDir().mkpath(state));
  ASSERT_TRUE(QFile::link(ServiceBinary(), bin + u"/qvpsync-service"_s));
  QFile sudo(bin + u"/sudo"_s);
  ASSERT_TRUE(sudo.open(QIODevice::WriteOnly));
  sudo.write(
      "#!/bin/sh\n# sudo -u USER COMMAND...: here the command, as this user\n"
      "while [ $# -gt 0 ]; do case \"$1\" in -u) shift 2 ;; -*) shift ;; *) break ;; esac; "
      "done\nexec \"$@\"\n");
  sudo.close();
  sudo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // systemd names the unit's state folder in STATE_DIRECTORY; here it stands for it on both sides.
  QProcessEnvironment env = ServiceEnvironment();
  env.insert(u"PATH"_s, bin + u':' + env.value(u"PATH"_s));
  env.insert(u"STATE_DIRECTORY"_s, state);
  env.remove(u"QVPSYNC_SERVICE_STORE"_s);

  const QString docs = ReadText(testing::SourceDir() + u"/docs/webservice/service.md"_s);
  const qsizetype start = docs.indexOf(u"```sh\n"_s);
  ASSERT_GE(start, 0);
  const QStringList commands =
      docs.mid(start + 6, docs.indexOf(u"```"_s, start + 6) - start - 6).trimmed().split(u'\n');
  ASSERT_GE(commands.size(), 4);
  for (const QString& command : commands) {
    SCOPED_TRACE(command.toStdString());
    QProcess shell;
    shell.setProcessEnvironment(env);
    shell.start(u"bash"_s, {u"-c"_s, command});
    shell.write("PASSWORD\n");  // typed at the prompt
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().constData();
  }

  // The unit's command, on loopback and without its certificate.
  QStringList args = unit.value(u"ExecStart"_s).split(u' ', Qt::SkipEmptyParts).mid(1);
  ASSERT_EQ(args.value(0), u"serve"_s);
  args.removeFirst();
  for (const QString& dropped : {u"--listen"_s, u"--tls-cert"_s, u"--tls-key"_s}) {
    const qsizetype at = args.indexOf(dropped);
    if (at >= 0)
      args.remove(at, 2);
  }
  args.removeIf([](const QString& a) { return a.startsWith(u'$'); });  // unset variables
  TServiceProcess service({}, args, [&](QProcess& p) { p.setProcessEnvironment(env); });
  TSoapTestClient client(service.Endpoint());
  EXPECT_FALSE(Login(client, u"headoffice"_s, u"PASSWORD"_s).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(state + u"/service.db"_s));
}

TEST(ServiceAdminTest, UnitIsHardened) {
  const auto unit = UnitSettings();
  struct TSetting {
    const char* Key;
    const char* Value;  // nullptr: any value, empty included
  };
  const TSetting required[] = {
      {"CapabilityBoundingSet", ""},     {"SystemCallArchitectures", "native"},
      {"ProtectKernelModules", "yes"},   {"ProtectKernelLogs", "yes"},
      {"ProtectClock", "yes"},           {"ProtectHostname", "yes"},
      {"RestrictNamespaces", "yes"},     {"LockPersonality", "yes"},
      {"MemoryDenyWriteExecute", "yes"}, {"RestrictSUIDSGID", "yes"},
      {"RestrictRealtime", "yes"},       {"NoNewPrivileges", "yes"},
      {"LimitNOFILE", nullptr},          {"MemoryMax", nullptr},
  };
  for (const TSetting& s : required) {
    const QString key = QString::fromLatin1(s.Key);
    EXPECT_TRUE(unit.contains(key)) << s.Key;
    if (s.Value) {
      EXPECT_EQ(unit.value(key), QString::fromLatin1(s.Value)) << s.Key;
    }
  }
  EXPECT_TRUE(ReadText(UnitPath()).contains(u"\nSystemCallFilter=@system-service\n"_s));

  const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_s);
  if (analyze.isEmpty())
    GTEST_SKIP() << "no systemd-analyze: the settings above are the check";
  QProcess p;
  p.start(analyze, {u"security"_s, u"--offline=true"_s, u"--no-pager"_s, UnitPath()});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString report = QString::fromUtf8(p.readAllStandardOutput());
  const auto found =
      QRegularExpression(u"Overall exposure level for qvpsync-service.service: ([0-9.]+)"_s)
          .match(report);
  ASSERT_TRUE(found.hasMatch()) << report.toStdString() << p.readAllStandardError().constData();
  EXPECT_LT(found.captured(1).toDouble(), 2.0) << report.toStdString();
}

// A command line is readable by every user of the machine: the store's password comes from a
// file only its owner may read, or from libpq's own PGPASSFILE.
TEST(ServiceAdminTest, StorePasswordNeverComesFromTheCommandLine) {
  EXPECT_EQ(RunProgram({u"list-databases"_s, u"--store"_s,
                        u"postgresql://qvpsync:secret@127.0.0.1:1/qvpsync"_s})
                .Status,
            2);
  const TPostgresTestStore postgres;
  const QString& store = postgres.Url();
  if (store.isEmpty()) {
    if (PostgresRequired())
      FAIL() << "QVPSYNC_TEST_POSTGRES_URL is not set; QVPSYNC_REQUIRE_POSTGRES=1";
    GTEST_SKIP() << "no PostgreSQL for tests (QVPSYNC_TEST_POSTGRES_URL)";
  }
  const QUrl url(qEnvironmentVariable("QVPSYNC_TEST_POSTGRES_URL"));
  QProcessEnvironment env = ServiceEnvironment();
  env.remove(u"PGPASSWORD"_s);
  const QStringList list{u"list-databases"_s, u"--store"_s, store};
  EXPECT_EQ(RunProgram(list, {}, env).Status, 1);  // no password at all

  QTemporaryDir dir;
  const QString file = dir.filePath(u"store-password"_s);
  QFile secret(file);
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write(url.password().toUtf8() + "\n");
  secret.close();
  secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
  const TRun loose = RunProgram(list + QStringList{u"--store-password-file"_s, file}, {}, env);
  EXPECT_EQ(loose.Status, 1);
  EXPECT_TRUE(loose.Errors.contains(u"may be read by others"_s)) << loose.Errors.toStdString();
  secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const TRun fromFile = RunProgram(list + QStringList{u"--store-password-file"_s, file}, {}, env);
  EXPECT_EQ(fromFile.Status, 0) << fromFile.Errors.toStdString();

  QFile pgpass(dir.filePath(u"pgpass"_s));
  ASSERT_TRUE(pgpass.open(QIODevice::WriteOnly));
  pgpass.write(u"%1:%2:%3:%4:%5\n"_s.arg(url.host())
                   .arg(url.port())
                   .arg(url.path().mid(1), url.userName(), url.password())
                   .toUtf8());
  pgpass.close();
  pgpass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  env.insert(u"PGPASSFILE"_s, pgpass.fileName());
  const TRun fromPgpass = RunProgram(list, {}, env);
  EXPECT_EQ(fromPgpass.Status, 0) << fromPgpass.Errors.toStdString();
}

}  // namespace
}  // namespace qvpsync::test
