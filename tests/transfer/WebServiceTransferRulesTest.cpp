/*
 * Tests rules of the web service transfer that run without a server: comparing request versions,
 * reading the key and value comments of sync and initial-sync files, the delay between chunk
 * retries, the settings check and where the password is read from. Each test calls free functions
 * or uses a fresh TSyncWebService directly.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "startup/SyncCmdParams.h"
#include "startup/WebServiceKeys.h"
#include "transfer/SyncWebService.h"
#include "webservice/WebServiceClient.h"
#include "webservice/WebServiceConnection.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(WebServiceTransferRules, VersionComparison) {
  using V = TVersionCompare;
  struct TCase {
    const char16_t* Mine;
    const char16_t* Theirs;
    V Outcome;
  };
  const TCase cases[] = {
      {u"", u" ", V::BothEmpty},          {u"5.2.1.7", u"5.2.1.7", V::Equal},
      {u"5.2.1.7", u"5.2.9.7", V::Equal},  // the release number does not count
      {u"5.2.1.7", u"5.3.0.0", V::Older}, {u"5.2.1.8", u"5.2.1.7", V::Newer},
      {u"5.2", u"5.2.0.1", V::Older},  // equal so far: the longer one is newer
      {u"x.2", u"5.2", V::MineNotNumber}, {u"5.2", u"5.y", V::TheirsNotNumber},
      {u"117", u"116", V::Newer},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(CompareRequestVersions(QString::fromUtf16(c.Mine), QString::fromUtf16(c.Theirs)),
              c.Outcome)
        << QString::fromUtf16(c.Mine).toStdString() << " / "
        << QString::fromUtf16(c.Theirs).toStdString();
}

TEST(WebServiceTransferRules, CommentsOfSyncAndInitialFiles) {
  // Keys match regardless of case, as qvpver shows, and quotes around values are dropped. Lines
  // here are split on CRLF.
  const TSyncFileTransferFacts facts = ParseSyncFileComment(
      u"PLXVER = 117\r\nqvpver = \"5.2.0.7\"\r\nTOGUIDVAL = \"{A}\"\r\nSDSV = 70\r\nSDFV = 33\r\n"
      u"STARTUPLOGNO = 4\r\nENDUPLOGNO = 9\r\nSDSV = 71"_s);
  EXPECT_EQ(facts.PLXVer, u"117"_s);
  EXPECT_EQ(facts.QVPVer, u"5.2.0.7"_s);
  EXPECT_EQ(facts.ToGuid, u"{A}"_s);
  EXPECT_EQ(facts.SDSV, u"71"_s);  // later lines win
  EXPECT_EQ(facts.StartUpLogNo, u"4"_s);
  EXPECT_EQ(facts.EndUpLogNo, u"9"_s);

  // The initial comment uses plain newlines and no spaces. The SetGuids values become the target
  // identity, and the FROMGUID values become the own identity.
  const TWebServiceSettings s = ParseInitialSyncComment(
      u"PLXVER=117\nSetGuidsDBGuid=\"{B}\"\nSETGUIDNO=3\nSYNCDATABASEVER=70\nFROMGUID={A}\nFROMGUIDNO=1"_s);
  EXPECT_EQ(s.ToGuid, u"{B}"_s);
  EXPECT_EQ(s.ToGuidNo, 3);
  EXPECT_EQ(s.MyGuid, u"{A}"_s);
  EXPECT_EQ(s.MyGuidNo, 1);
  EXPECT_EQ(s.SyncOutFileVersion, u"33"_s);
  // A number with trailing characters raises EConvertError instead of being read as 3.
  EXPECT_THROW(ParseInitialSyncComment(u"SETGUIDNO=3x"_s), EConvertError);
}

TEST(WebServiceTransferRules, BackOffGrowsWithTheAttempts) {
  // Attempt 0 waits nothing. From attempt 1 on, the delay is 1000 plus 500 per attempt, so attempt
  // 3 gives 1000 + 1500 = 2500.
  const qint64 expected[] = {0, 1500, 2000, 2500, 3000, 3500, 4000};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(ChunkRetryDelay(i), expected[i]) << i;
}

TEST(WebServiceTransferRules, SettingsCheck) {
  auto transfer = CreateSync<TSyncWebService>(nullptr);
  QStringList errors;
  // A fresh object fails, with the three blank-field messages in this order.
  EXPECT_FALSE(transfer->SettingsAreValid(errors));
  EXPECT_EQ(errors, (QStringList{u"Webservice URL cannot be blank"_s,
                                 u"Webservice Username cannot be blank"_s,
                                 u"Webservice Password cannot be blank"_s}));
  transfer->SetWSDL(u"https://h/wsdl"_s);
  transfer->SetWebServiceName(u"IKordoSyncServiceservice"_s);
  transfer->SetPort(u"IKordoSyncServicePort"_s);
  transfer->SetUserName(u"u"_s);
  transfer->SetPassword(u"p"_s);
  errors.clear();
  EXPECT_TRUE(transfer->SettingsAreValid(errors)) << errors.join(u"; "_s).toStdString();
  transfer->SetProxyHost(u"proxy"_s);
  transfer->SetProxyPassword(u"x"_s);
  // Setting a proxy host and password makes the proxy port and the proxy user name required.
  EXPECT_FALSE(transfer->SettingsAreValid(errors));
  EXPECT_TRUE(errors.contains(u"Webservice Proxy Port invalid or not set."_s));
  EXPECT_TRUE(errors.contains(u"Webservice Proxy Username cannot be blank."_s));
  EXPECT_TRUE(transfer->DeleteFileAfterSuccessfulSend());
  transfer->SetDeleteFileAfterSuccessfulSend(false);
  // The web service transfer always deletes after sending; turning the setting off has no effect.
  EXPECT_TRUE(transfer->DeleteFileAfterSuccessfulSend());
}

// A password kept out of the command line: from the environment, or from a file it names.
TEST(WebServiceTransferRules, PasswordFromEnvironmentOrFile) {
  QTemporaryDir dir;
  QFile file(dir.filePath(u"pw"_s));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Only the file's first line is taken as the password.
  file.write("from-file\nignored\n");
  file.close();
  TSyncCmdParams params;
  params.Add(TSyncCmdParam(u"WSUSERNAME"_s, u"u"_s));
  auto transfer = CreateSync<TSyncWebService>(nullptr);
  qputenv("QVPSYNC_WSPASSWORD_FILE", file.fileName().toUtf8());
  ReadWebServiceCmdKeys(*transfer, params);
  EXPECT_EQ(transfer->Password(), u"from-file"_s);
  qputenv("QVPSYNC_WSPASSWORD", "from-env");
  ReadWebServiceCmdKeys(*transfer, params);
  EXPECT_EQ(transfer->Password(), u"from-file"_s);  // a password already set stays
  auto fresh = CreateSync<TSyncWebService>(nullptr);
  ReadWebServiceCmdKeys(*fresh, params);
  // A fresh object takes the environment variable ahead of the named file once both are set.
  EXPECT_EQ(fresh->Password(), u"from-env"_s);
  params.Add(TSyncCmdParam(u"WSPASSWORD"_s, u"given"_s));
  auto given = CreateSync<TSyncWebService>(nullptr);
  ReadWebServiceCmdKeys(*given, params);
  // A WSPASSWORD key on the command line wins over both the environment variable and the file.
  EXPECT_EQ(given->Password(), u"given"_s);
  // Both variables are removed so that later tests in the same process do not see them.
  qunsetenv("QVPSYNC_WSPASSWORD");
  qunsetenv("QVPSYNC_WSPASSWORD_FILE");
}

}  // namespace
}  // namespace qvpsync
