#include <QBuffer>
#include <QDir>

#include <gtest/gtest.h>

#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "ServiceFixture.h"
#include "TwoSiteService.h"
#include "support/Fakes.h"
#include "support/FirebirdDbTest.h"
#include "support/RunBinary.h"
#include "support/ScopedDataDir.h"
#include "syncfile/SyncFileComment.h"
#include "syncfile/SyncZipper.h"
#include "webservice/ResultCodes.h"
#include "webservice/WebServiceClient.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString Main = u"{6F1C2A40-MAIN}"_s;
const QString Branch = u"{6F1C2A40-BRANCH}"_s;

// The real program's Sync Out of an activated primary, delivering through the real service.
class WebServiceSyncOutTest : public TFirebirdDbTest {
protected:
  QString Variant() const override { return u"activated"_s; }

  void SetUp() override {
    TFirebirdDbTest::SetUp();
    FService =
        StartTwoSiteService(FStore.Url(), Main, Branch, QStringList{u"--chunk-size"_s, u"1000"_s});
  }

  std::unique_ptr<TWebServiceClient> BranchClient() {
    TWebServiceClientSettings settings;
    settings.UrlAddr = FService->Endpoint().toString();
    auto client = std::make_unique<TWebServiceClient>(settings, FClock);
    EXPECT_EQ(client->Login(u"branch"_s, u"pw"_s), WsResultOk);
    return client;
  }

  void AsAgent(const QStringList& statements) {
    const QString password = qEnvironmentVariable("FB_AGENT1_PASSWORD");
    TFbAttachment agent = Connect(u"AGENT1"_s, password.isEmpty() ? u"agent1pw"_s : password);
    for (const QString& sql : statements) {
      TFbTransaction transaction(agent);
      TFbStatement statement(transaction, sql);
      statement.Execute();
      transaction.Commit();
    }
  }

  TBinaryRun SyncOut(const QStringList& extra = {}) {
    return FRunner.Run(
        QStringList{u"AUTO"_s, u"SYNCOP:OUT"_s, u"DBPATH:"_s + DbPath(), u"DBUSERNAME:SYSDBA"_s,
                    u"DBPASSWORD:"_s + SysdbaPassword(), u"SYNCTRANS:WEBSVC"_s,
                    u"WSADDR:"_s + FService->Endpoint().toString(), u"WSUSERNAME:head"_s,
                    u"TOGUID:<<ALL>>"_s, u"CVOFF"_s, u"VERBOSE"_s, u"SHOWPROGRESS"_s, u"WSLOG"_s} +
        extra);
  }

  TScopedDataDir FDataDir;
  TBinaryRunner FRunner;
  TSqliteStore FStore;
  std::unique_ptr<TServiceProcess> FService;
  TFakeClock FClock;
};

// The branch asks, the primary's Sync Out uploads in chunks of 1000 bytes (the password from the
// environment), and the branch downloads the file the directory transfer would have written.
TEST_F(WebServiceSyncOutTest, UploadsTheRequestedChangesInChunks) {
  QStringList inserts;
  for (int i = 0; i < 60; ++i)
    inserts.append(
        u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (%1, 'Name %2 %3')"_s.arg(600 + i)
            .arg(i)
            .arg(QString(40, QChar(u'a' + i % 26))));
  AsAgent(inserts);
  qputenv("QVPSYNC_WSPASSWORD", "pw");
  auto branch = BranchClient();

  // Without a request there is nothing to send.
  const TBinaryRun idle = SyncOut();
  EXPECT_EQ(idle.ExitCode, 1) << idle.StandardOutput.toStdString();

  // A request whose versions this database cannot read is rejected, with the problems as reason.
  ASSERT_GE(branch->Request(Branch, Main, u"117"_s, u"x.1"_s, 70, 33, 0), 0);
  const TBinaryRun rejected = SyncOut();
  EXPECT_EQ(rejected.ExitCode, 14) << rejected.StandardOutput.toStdString();
  EXPECT_TRUE(rejected.StandardOutput.contains(
      u"Invalid QV Version (My Database=\"117\";  To GUID=\"x.1\") To GUID=\"{6F1C2A40-BRANCH}\""_s))
      << rejected.StandardOutput.toStdString();

  ASSERT_GE(branch->Request(Branch, Main, u"117"_s, u"117"_s, 70, 33, 0), 0);
  const TBinaryRun run = SyncOut();
  qunsetenv("QVPSYNC_WSPASSWORD");
  ASSERT_EQ(run.ExitCode, 6) << run.StandardOutput.toStdString();
  EXPECT_TRUE(run.StandardOutput.contains(u"AFTER FILE IS SENT TO WEB SERVICE"_s));
  EXPECT_TRUE(run.StandardOutput.contains(u"ChunkFilename="_s));  // WSLOG copies the client's lines

  QList<TDownloadRecord> list;
  ASSERT_EQ(branch->RetrieveDownloadList(list, Branch), WsResultOk);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].StartupLogno, 0);
  EXPECT_EQ(list[0].SyncOutFileVersion, 33);
  QTemporaryDir dir;
  const QString path = dir.filePath(u"in.tsf"_s);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  TWSDownloadFacts facts;
  ASSERT_EQ(branch->Download(Branch, Main, list[0].SyncDBVersion, 0, facts, file), WsResultOk);
  EXPECT_GT(file.size(), 1000);  // two chunks at least
  file.close();
  TSyncZipper zipper;
  const TSyncFileComment comment = TSyncFileComment::Parse(zipper.GetZipComment(path));
  EXPECT_EQ(comment.ToGuid, Branch);
  EXPECT_EQ(comment.EndUpLogNo, facts.EndUpLogNo);
  EXPECT_EQ(branch->CompleteDownload(Branch, Main), WsResultOk);
}

// A request beyond this database's last change (the database was probably restored from an older
// backup) stops the run with 113 and marks the database unsafe, so the next run refuses with 20
// instead of sending changes under reused numbers.
TEST_F(WebServiceSyncOutTest, ARequestBeyondTheLastChangeSetsTheFailFlag) {
  qputenv("QVPSYNC_WSPASSWORD", "pw");
  auto branch = BranchClient();
  ASSERT_GE(branch->Request(Branch, Main, u"117"_s, u"117"_s, 70, 33, 99999), 0);
  const TBinaryRun run = SyncOut();
  EXPECT_EQ(run.ExitCode, 113) << run.StandardOutput.toStdString();
  EXPECT_TRUE(run.StandardOutput.contains(u"Probable restore was done prior to request"_s))
      << run.StandardOutput.toStdString();
  const QStringList flag = QueryRows(
      u"SELECT FIELDSTRVALUE FROM KORDO_SETTINGS WHERE FIELDNO=49 AND FIELDNAME='DBUPFAILMSG'"_s);
  ASSERT_EQ(flag.size(), 1);
  EXPECT_TRUE(flag[0].contains(u"Probable restore was done prior to request"_s))
      << flag[0].toStdString();

  const TBinaryRun refused = SyncOut();
  qunsetenv("QVPSYNC_WSPASSWORD");
  EXPECT_EQ(refused.ExitCode, 20) << refused.StandardOutput.toStdString();
}

}  // namespace
}  // namespace qvpsync::test
