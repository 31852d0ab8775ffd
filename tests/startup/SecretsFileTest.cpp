// The secrets file of an unattended run: written for its owner only, refused when others may read
// it, read into the command line where SECRETSFILE stands.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/Exception.h"
#include "startup/CmdLineHelpers.h"
#include "startup/SecretsFile.h"
#include "startup/SyncCmdParams.h"
#include "support/Printers.h"
#include "support/RunBinary.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// Masks st_mode with 07777, so setuid, setgid and sticky bits count too and a comparison with 0600
// fails if any of them is set. If stat fails, the zero-initialised struct makes the result 0.
mode_t ModeOf(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  return info.st_mode & 07777;
}

// Writes the bytes directly rather than through WriteSecretsFile, then sets the mode with chmod so
// each test gets exactly the permissions it names, whatever the umask. An ASSERT failure returns
// only from this helper, not from the calling test.
void WriteRaw(const QString& path, const QByteArray& content, mode_t mode) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
  file.close();
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Each test gets its own fresh temporary directory, which is deleted with the fixture.
class SecretsFileTest : public ::testing::Test {
protected:
  QString Path(const QString& name) const { return FDir.filePath(name); }
  QTemporaryDir FDir;
};

TEST_F(SecretsFileTest, WrittenForItsOwnerAndReadBack) {
  // The values hold leading and trailing spaces, both quote kinds, a tab, $ and %, an empty field,
  // non-ASCII text containing '=', and a leading '#'. All must come back unchanged, so the format
  // may not trim, unquote, expand or skip any of them.
  const TRunSecrets secrets{u" pa ss\"w'rd\t$HOME% "_s, QString(), u"\u00E4\u20AC\u65E5=x"_s,
                            u"#not a comment"_s};
  const QString path = Path(u"task.secrets"_s);
  WriteSecretsFile(path, secrets);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ReadSecretsFile(path), secrets);
  // Replaced whole, still private.
  WriteSecretsFile(path, TRunSecrets{u"new"_s, {}, {}, {}});
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ReadSecretsFile(path), (TRunSecrets{u"new"_s, {}, {}, {}}));
  // A value containing a newline cannot be stored in the line-based format, so building the text
  // throws instead of writing a broken file.
  EXPECT_THROW(SecretsFileText(TRunSecrets{u"line\nbreak"_s, {}, {}, {}}), Exception);
}

TEST_F(SecretsFileTest, FileWrittenByHand) {
  const QString path = Path(u"hand.secrets"_s);
  // Uses CRLF endings, a blank line, a comment line, a lower-case key and a space before '='. The
  // expected result shows that keys match without regard to case, that the value is everything
  // after the first '=' with its leading space kept, and that the trailing CR is dropped.
  WriteRaw(path, "# for the nightly run\r\n\r\ndbpassword=masterkey\r\nWSPASSWORD = w=1\n", 0600);
  EXPECT_EQ(ReadSecretsFile(path), (TRunSecrets{u"masterkey"_s, {}, u" w=1"_s, {}}));
}

TEST_F(SecretsFileTest, RefusesFilesOthersMayUseAndLinesItCannotRead) {
  const QString path = Path(u"open.secrets"_s);
  // Each mode adds a single group or other bit (read, write or execute), so any access by others
  // is refused, not only reading.
  for (const mode_t mode : {0644, 0640, 0620, 0604, 0601}) {
    SCOPED_TRACE(mode);
    WriteRaw(path, "DBPASSWORD=masterkey\n", mode);
    try {
      ReadSecretsFile(path);
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), SecretsFileOpenToOthersMessage().arg(path));
    }
  }
  // A line without '=' is rejected. The message counts lines from 1 and must not repeat the line's
  // text.
  WriteRaw(path, "DBPASSWORD=fine\nsecretvalue\n", 0600);
  try {
    ReadSecretsFile(path);
    ADD_FAILURE() << "read";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().startsWith(u"Line 2 of the secrets file"_s));
    EXPECT_FALSE(e.Message().contains(u"secretvalue"_s)) << "the line may be a password";
  }
  // A missing file fails with EInOutError, not with the permission message.
  EXPECT_THROW(ReadSecretsFile(Path(u"missing"_s)), EInOutError);
}

TEST_F(SecretsFileTest, ReadIntoTheCommandLineWhereItStands) {
  const QString path = Path(u"run one.secrets"_s);
  WriteSecretsFile(path, TRunSecrets{u"from file"_s, u"server"_s, u"ws"_s, u"proxy"_s});
  TSyncCmdParams params = TSyncCmdParams::FromArguments(
      {u"AUTO"_s, u"DBPASSWORD:early"_s, u"SECRETSFILE:"_s + path, u"WSPASSWORD:late"_s});
  ReadSecretsFilesIntoCmdLine(params);
  QStringList keys;
  for (const TSyncCmdParam& param : params)
    keys.append(param.ParamName() + u'=' + param.ParamValue());
  // The file's four values are inserted directly after the SECRETSFILE entry in the order DB,
  // SERVER, WS, PROXY. Entries before and after it stay where they were, and the SECRETSFILE entry
  // itself is kept.
  EXPECT_EQ(keys, (QStringList{u"AUTO="_s, u"DBPASSWORD=early"_s, u"SECRETSFILE="_s + path,
                               u"DBPASSWORD=from file"_s, u"SERVERPASSWORD=server"_s,
                               u"WSPASSWORD=ws"_s, u"PROXYPASSWORD=proxy"_s,
                               u"WSPASSWORD=late"_s}));
  // Every password value is masked as <xxxx>. The path, which contains a space, is shown in
  // quotes.
  EXPECT_EQ(MaskedCommandLine(params),
            u" AUTO DBPASSWORD:<xxxx> SECRETSFILE:\"%1\" DBPASSWORD:<xxxx> SERVERPASSWORD:<xxxx> "
            u"WSPASSWORD:<xxxx> PROXYPASSWORD:<xxxx> WSPASSWORD:<xxxx>"_s.arg(path));

  // A SECRETSFILE key with no value throws instead of being ignored.
  TSyncCmdParams empty = TSyncCmdParams::FromArguments({u"AUTO"_s, u"SECRETSFILE"_s});
  EXPECT_THROW(ReadSecretsFilesIntoCmdLine(empty), Exception);
}

// Runs the real program, so the refusal is checked end to end: the exit code, the message on
// standard error, and a single event record that must not contain the password.
TEST_F(SecretsFileTest, TheProgramRefusesAFileOthersMayRead) {
  const QString path = Path(u"open.secrets"_s);
  WriteRaw(path, "DBPASSWORD=masterkey\n", 0644);
  const test::TBinaryRunner runner;
  const test::TBinaryRun run =
      runner.Run({u"AUTO"_s, u"SYNCOP:OUT"_s, u"DBPATH:/nowhere.fdb"_s, u"DBUSERNAME:SYSDBA"_s,
                  u"SECRETSFILE:"_s + path});
  EXPECT_EQ(run.ExitCode, 11);
  EXPECT_TRUE(run.StandardError.contains(SecretsFileOpenToOthersMessage().arg(path)))
      << run.StandardError.toStdString();
  ASSERT_EQ(run.EventRecords.size(), 1);
  EXPECT_FALSE(run.EventRecords[0].Text.contains(u"masterkey"_s));
}

}  // namespace
}  // namespace qvpsync
