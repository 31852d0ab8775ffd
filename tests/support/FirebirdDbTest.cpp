/*
 * Gives each Firebird test a private database copied from a shared template. A template is built
 * once per content key, by scripts/fixture.sh or by creating a bare database, under a file lock so
 * parallel test processes build it only once, and then renamed into place. SetUp checks the
 * server, finds or builds the template and copies it under a fresh name; TearDown closes the
 * shared admin attachment and unlinks the copies. ExecSql, QueryRows and QueryInt share that
 * lazily opened attachment, each in its own committed transaction.
 */
#include "support/FirebirdDbTest.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Databases/Firebird/DatabaseError.h"
#include "Databases/Firebird/FbService.h"
#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "Databases/KordoIBUtils.h"
#include "support/SourceDir.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// Changes whenever this file changes what a template holds beyond the fixture scripts.
constexpr const char* HarnessVersion = "harness-1 forced-writes-off";

// Templates of fixture contents that no longer exist are removed after a week unused.
constexpr int StaleTemplateDays = 7;

// When set, a missing server fails the test in SetUp instead of skipping it.
bool FirebirdRequired() {
  return qEnvironmentVariable("QVPSYNC_REQUIRE_FIREBIRD") == u"1"_s;
}

// The server runs as user firebird: it must be able to open what the test (often root) made.
void HandToServer(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  ::chmod(native.constData(), 0666);
}

// Exclusive flock held for a scope.
class TFileLock {
public:
  // fchmod sets 0666 again because the umask can strip it, and the lock file is shared with
  // processes of other users. flock is retried while a signal interrupts it; if open fails, no
  // lock is held and IsLocked is false.
  explicit TFileLock(const QString& path) {
    FFd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (FFd >= 0) {
      ::fchmod(FFd, 0666);
      while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  ~TFileLock() {
    if (FFd >= 0) {
      ::close(FFd);  // releases the lock
    }
  }
  bool IsLocked() const { return FFd >= 0; }

private:
  int FFd = -1;
};

// Removes copies that test processes no longer running left behind (a crash skips TearDown).
void RemoveOrphanCopies(const QString& dir) {
  // Matches the names NewCopyName makes; the first group is the creating process id.
  static const QRegularExpression name(u"^t-(\\d+)-\\d+-[0-9a-f]+\\.fdb$"_s);
  for (const QString& file : QDir(dir).entryList({u"t-*.fdb"_s}, QDir::Files)) {
    const auto match = name.match(file);
    if (!match.hasMatch()) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(match.captured(1).toLongLong());
    // kill with signal 0 only probes; ESRCH means no such process, so copies of a live process
    // owned by another user (EPERM) are kept. Example: t-4242-3-00ab12cd.fdb is removed once
    // process 4242 is gone.
    if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
      QFile::remove(dir + u'/' + file);
    }
  }
}

bool CopyFile(const QString& from, const QString& to, QString* error) {
  std::error_code ec;
  // With no copy options, copy_file fails when the target exists; error must not be null.
  std::filesystem::copy_file(QFile::encodeName(from).toStdString(),
                             QFile::encodeName(to).toStdString(), ec);
  if (ec) {
    *error = QString::fromStdString(ec.message());
    return false;
  }
  return true;
}

// The key of the plain fixture database of a variant: the fixture scripts, the variant and this
// harness.
QByteArray FixtureTemplateKey(const QString& variant) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const QString root = testing::SourceDir();
  QStringList files;
  QDirIterator it(root + u"/fixtures"_s, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // Golden files are left out, so changing them does not force a new template.
    if (!path.contains(u"/fixtures/golden/"_s)) {
      files.append(path);
    }
  }
  // Sorting makes the key independent of directory order; the script is appended after the sort.
  files.sort();
  files.append(root + u"/scripts/fixture.sh"_s);
  for (const QString& path : files) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      // The path relative to the root and then the contents, each ended by a NUL, so moving bytes
      // between a name and a file changes the hash. Files that cannot be opened add nothing.
      hash.addData(path.mid(root.size()).toUtf8());
      hash.addData(QByteArrayView("\0", 1));
      hash.addData(file.readAll());
      hash.addData(QByteArrayView("\0", 1));
    }
  }
  hash.addData(variant.toUtf8());
  hash.addData(QByteArrayView(HarnessVersion));
  // The first 16 hex digits (8 bytes) of the digest behind the prefix crm-; any change to a hashed
  // file, the variant or HarnessVersion gives a new key and so a new template name.
  return "crm-" + hash.result().toHex().left(16);
}

// scripts/fixture.sh create path variant; failures go through gtest assertions.
void CreateFixtureDatabase(const QString& path, const QString& variant) {
  const QString script = testing::SourceDir() + u"/scripts/fixture.sh"_s;
  // An ASSERT in a void function only returns; callers detect the failure with HasFatalFailure.
  ASSERT_TRUE(QFile::exists(script)) << "missing " << script.toStdString();
  QStringList arguments{script, u"create"_s, path};
  if (!variant.isEmpty()) {
    arguments.append(variant);
  }
  QProcess process;
  // Merged channels put the script's error output into the failure message.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(u"bash"_s, arguments);
  ASSERT_TRUE(process.waitForFinished(300000)) << "fixture.sh did not finish";
  const QByteArray output = process.readAll();
  ASSERT_TRUE(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
      << "fixture.sh create failed:\n"
      << output.toStdString();
}

// A new name for a copy of a template in the shared directory.
QString NewCopyName(const QString& dir) {
  static std::atomic<int> counter{0};
  // Process id, a per-process counter and 32 random bits as 8 zero-padded hex digits, e.g.
  // dir/t-1234-3-00ab12cd.fdb; the process id lets RemoveOrphanCopies find copies of dead
  // processes.
  return u"%1/t-%2-%3-%4.fdb"_s.arg(dir)
      .arg(::getpid())
      .arg(++counter)
      .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
}

}  // namespace

QString TFirebirdDbTest::SysdbaPassword() {
  const QString password = qEnvironmentVariable("FB_SYSDBA_PASSWORD");
  // Falls back to a built-in default when the variable is unset or empty.
  return password.isEmpty() ? u"masterkey"_s : password;
}

QString TFirebirdDbTest::TestDbDir() {
  const QString dir = qEnvironmentVariable("QVPSYNC_TEST_DB_DIR");
  return dir.isEmpty() ? u"/tmp/qvpsync-test-dbs"_s : dir;
}

bool TFirebirdDbTest::ServerAnswers() {
  // Probed once per process and cached, so a server started later in the same run is not seen.
  static const bool answers = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3050);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    // The socket is non-blocking, so connect usually reports EINPROGRESS; poll waits up to 2000 ms
    // for writability and SO_ERROR tells whether the connection succeeded.
    if (!connected && errno == EINPROGRESS) {
      pollfd wait{fd, POLLOUT, 0};
      if (::poll(&wait, 1, 2000) == 1) {
        int error = 0;
        socklen_t length = sizeof(error);
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
      }
    }
    ::close(fd);
    return connected;
  }();
  return answers;
}

QByteArray TFirebirdDbTest::TemplateKey() const {
  return FixtureTemplateKey(Variant());
}

void TFirebirdDbTest::CreateTemplate(const QString& path) const {
  CreateFixtureDatabase(path, Variant());
}

QString TFirebirdDbTest::TemplatePath() {
  return TemplatePathOf(TemplateKey(), Variant(),
                        [this](const QString& path) { CreateTemplate(path); });
}

QString TFirebirdDbTest::TemplatePathOf(const QByteArray& key, const QString& variantName,
                                        const std::function<void(const QString&)>& create) {
  const QString dir = TestDbDir();
  // Commas in the variant become plus signs, e.g. variant a,b with key K gives template-K-a+b.fdb.
  const QString variant =
      variantName.isEmpty() ? QString() : u"-"_s + QString(variantName).replace(u',', u'+');
  const QString base = dir + u"/template-"_s + QString::fromLatin1(key) + variant;
  const QString path = base + u".fdb"_s;
  // Checked without the lock first: a template only appears at its final name after the rename
  // below, so if it exists it is complete.
  if (QFile::exists(path)) {
    return path;
  }
  TFileLock lock(base + u".lock"_s);
  if (!lock.IsLocked()) {
    ADD_FAILURE() << "cannot lock " << base.toStdString() << ".lock";
    return QString();
  }
  if (QFile::exists(path)) {
    return path;  // another process built it while we waited
  }
  // Under the lock, each file matching template-*.fdb that was last modified more than
  // StaleTemplateDays days ago is removed, along with the lock file of the same base name.
  for (const QFileInfo& old : QDir(dir).entryInfoList({u"template-*.fdb"_s}, QDir::Files)) {
    if (old.lastModified().daysTo(QDateTime::currentDateTime()) > StaleTemplateDays) {
      QFile::remove(old.filePath());
      QFile::remove(old.path() + u'/' + old.completeBaseName() + u".lock"_s);
    }
  }
  const QString building = base + u".building.fdb"_s;
  QFile::remove(building);  // left by a process that died while building
  // Building under a temporary name keeps other processes from copying a half-made file.
  create(building);
  // A fatal failure inside create, or no file made, gives an empty path; the failure is already
  // recorded.
  if (::testing::Test::HasFatalFailure() || !QFile::exists(building)) {
    QFile::remove(building);
    return QString();
  }
  // Test copies need no synchronous writes; commits are several times faster without.
  try {
    TFbService::Attach(u"localhost"_s, u"SYSDBA"_s, SysdbaPassword())
        .SetForcedWrites(building, false);
  } catch (const Exception& e) {
    ADD_FAILURE() << "cannot switch forced writes off on the new template: " << e.what();
    return QString();
  }
  // Permissions are opened before the rename, so the server can use the template as soon as it is
  // visible.
  HandToServer(building);
  // A rename within one directory replaces atomically, so waiting processes see either no template
  // or a complete one.
  if (::rename(QFile::encodeName(building).constData(), QFile::encodeName(path).constData()) != 0) {
    ADD_FAILURE() << "cannot rename " << building.toStdString();
    return QString();
  }
  return path;
}

void TFirebirdDbTest::SetUp() {
  // GTEST_SKIP and FAIL return from SetUp, so nothing below runs without a server.
  if (!ServerAnswers()) {
    const char* message =
        "no Firebird server answers on 127.0.0.1:3050 (start it with scripts/firebird.sh start)";
    if (FirebirdRequired()) {
      FAIL() << message << "; QVPSYNC_REQUIRE_FIREBIRD=1";
    }
    GTEST_SKIP() << message;
  }
  const QString dir = TestDbDir();
  if (!QDir().mkpath(dir)) {
    FAIL() << "cannot create " << dir.toStdString();
  }
  // World-writable with the sticky bit: processes of the server and of other users share it.
  ::chmod(QFile::encodeName(dir).constData(), 01777);
  // Orphan cleanup runs once per process, before the first template lookup.
  static std::once_flag cleaned;
  std::call_once(cleaned, [&] { RemoveOrphanCopies(dir); });

  const QString templatePath = TemplatePath();
  if (templatePath.isEmpty()) {
    FAIL() << "no template database for this test (see the failures above)";
  }
  FDbPath = NewCopyName(dir);
  QString error;
  if (!CopyFile(templatePath, FDbPath, &error)) {
    const QString failed = FDbPath;
    // Cleared so TearDown has no path to remove; the name is kept in failed for the message.
    FDbPath.clear();
    FAIL() << "cannot copy the template to " << failed.toStdString() << ": " << error.toStdString();
  }
  HandToServer(FDbPath);
}

void TFirebirdDbTest::DropAdmin() noexcept {
  FAdmin.reset();
}

// Another private copy, of any variant, made the same way as the test's own and removed in
// TearDown through FExtraPaths; returns an empty string on failure.
QString TFirebirdDbTest::NewDatabase(const QString& variant) {
  const QString templatePath =
      TemplatePathOf(FixtureTemplateKey(variant), variant,
                     [&variant](const QString& path) { CreateFixtureDatabase(path, variant); });
  if (templatePath.isEmpty()) {
    ADD_FAILURE() << "no template database of variant \"" << variant.toStdString() << '"';
    return QString();
  }
  const QString path = NewCopyName(TestDbDir());
  QString error;
  if (!CopyFile(templatePath, path, &error)) {
    ADD_FAILURE() << "cannot copy the template to " << path.toStdString() << ": "
                  << error.toStdString();
    return QString();
  }
  HandToServer(path);
  FExtraPaths.append(path);
  return path;
}

void TFirebirdDbTest::TearDown() {
  // The admin attachment is closed before the copies are unlinked.
  DropAdmin();
  for (const QString& path : FExtraPaths)
    QFile::remove(path);
  FExtraPaths.clear();
  if (!FDbPath.isEmpty()) {
    // Unlinking is enough even with attachments still open: the server keeps its handle on the
    // old file, and the next test uses a new name.
    QFile::remove(FDbPath);
    FDbPath.clear();
  }
}

TFbAttachment TFirebirdDbTest::Connect(const QString& user, const QString& password,
                                       const QString& role) const {
  QString pass = password;
  // Only SYSDBA, compared case-insensitively, gets the configured password when none is given;
  // other users keep theirs as given.
  if (pass.isEmpty() && user.compare(u"SYSDBA"_s, Qt::CaseInsensitive) == 0) {
    pass = SysdbaPassword();
  }
  return TFbAttachment::Attach({FDbPath, user, pass, role});
}

void TFirebirdDbTest::CommitLateChangeLogRow(int logNo, int recNo) {
  // Inserts one unprocessed change-log row with action U, using recNo for both LOCAL_RECNO1 and
  // CREATE_RECNO1 and 1 for the table link and CREATE_DBGUIDNO; ExecSql commits it at once.
  ExecSql(QStringLiteral(
              "INSERT INTO SYNCCHANGELOG (SYNCCHANGELOGNO, SYNCTABLEID_LINKNO, LOCAL_RECNO1, "
              "CREATE_DBGUIDNO, CREATE_RECNO1, SYNCMODDATETIME, LOGACTION, PROCESSED) VALUES (%1, "
              "1, %2, 1, %2, CURRENT_TIMESTAMP, 'U', 0)")
              .arg(logNo)
              .arg(recNo));
}

void TFirebirdDbTest::ExecSql(const QString& sql) {
  // Opened on first use with Connect()'s default arguments and kept until DropAdmin.
  if (!FAdmin) {
    FAdmin = std::make_unique<TFbAttachment>(Connect());
  }
  TFbTransaction transaction(*FAdmin);
  // Each call commits its own transaction, so the change is visible to later attachments.
  transaction.ExecuteImmediate(sql);
  transaction.Commit();
}

QStringList TFirebirdDbTest::QueryRows(const QString& sql) {
  if (!FAdmin) {
    FAdmin = std::make_unique<TFbAttachment>(Connect());
  }
  return QueryRowsOf(*FAdmin, sql);
}

QStringList QueryRowsOf(TFbAttachment& attachment, const QString& sql) {
  TFbTransaction transaction(attachment);
  // Positional parameter style; each row becomes its columns joined by |, with NULL as <null> and
  // values trimmed, e.g. 1, NULL, 'AB  ' gives 1|<null>|AB.
  TFbStatement statement(transaction, sql, TFbParamStyle::Positional);
  statement.Open();
  QStringList rows;
  while (statement.Fetch()) {
    QStringList columns;
    for (int i = 0; i < statement.ColumnCount(); ++i)
      columns.append(statement.IsNull(i) ? u"<null>"_s : statement.AsString(i).trimmed());
    rows.append(columns.join(u'|'));
  }
  statement.Close();
  transaction.Commit();
  return rows;
}

void ExecAsAgent(const QString& dbPath, const QStringList& statements) {
  const QString password = qEnvironmentVariable("FB_AGENT1_PASSWORD");
  // The password comes from FB_AGENT1_PASSWORD or a built-in default; the role is KORDO_USER.
  TFbAttachment agent = TFbAttachment::Attach(
      {dbPath, u"AGENT1"_s, password.isEmpty() ? u"agent1pw"_s : password, u"KORDO_USER"_s});
  // Each statement is committed on its own, so earlier statements stay committed if a later one
  // throws.
  for (const QString& sql : statements) {
    TFbTransaction transaction(agent);
    TFbStatement statement(transaction, sql);
    statement.Execute();
    transaction.Commit();
  }
}

void DropTestDatabase(const QString& path) {
  if (!QFileInfo::exists(path))
    return;
  // A server-side drop is tried first, and if it throws the file is simply unlinked; a path that
  // does not exist is ignored.
  try {
    DropIBDatabase(u"localhost:"_s + path, u"SYSDBA"_s, TFirebirdDbTest::SysdbaPassword());
  } catch (const std::exception&) {
    QFile::remove(path);
  }
}

std::int64_t TFirebirdDbTest::QueryInt(const QString& sql) {
  if (!FAdmin) {
    FAdmin = std::make_unique<TFbAttachment>(Connect());
  }
  TFbTransaction transaction(*FAdmin);
  TFbStatement statement(transaction, sql, TFbParamStyle::Positional);
  statement.Open();
  // Only the first column of the first row is read; when there is no row, an Exception naming the
  // SQL is thrown.
  if (!statement.Fetch()) {
    throw Exception(u"No row from: %1"_s.arg(sql));
  }
  const std::int64_t value = statement.AsInt64(0);
  statement.Close();
  transaction.Commit();
  return value;
}

QByteArray TFirebirdEmptyDbTest::TemplateKey() const {
  // A fixed key, so the empty template does not depend on the fixture scripts or HarnessVersion.
  return "empty-1";
}

void TFirebirdEmptyDbTest::CreateTemplate(const QString& path) const {
  try {
    // Creates the database file and detaches at once; FAIL records a fatal failure that
    // TemplatePathOf checks.
    TFbAttachment attachment =
        TFbAttachment::Create({path, u"SYSDBA"_s, SysdbaPassword(), {}}, {8192, false});
    attachment.Detach();
  } catch (const Exception& e) {
    FAIL() << "cannot create " << path.toStdString() << ": " << e.what();
  }
}

}  // namespace qvpsync
