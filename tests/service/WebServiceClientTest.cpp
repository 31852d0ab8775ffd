/*
 * Runs the web service client against the real service through a fault proxy: chunked upload and
 * download, retry and back-off per result code, session renewal, refused logins, a stalled service
 * and the initial sync out. The store and service process live for the whole suite, while each
 * test gets a fresh proxy, fake clock and log. Faults are scripted per operation name, and proxy
 * call counts, logged lines and fake-clock time show what the client did. Requests and transfers
 * from earlier tests stay in the shared store, and the tests post with distinct start numbers.
 */
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FaultProxy.h"
#include "ServiceFixture.h"
#include "TwoSiteService.h"
#include "base/Exception.h"
#include "support/Fakes.h"
#include "syncfile/OneEntryZipWriter.h"
#include "transfer/SyncWebService.h"
#include "webservice/ResultCodes.h"
#include "webservice/WebServiceClient.h"
#include "webservice/WebServiceConnection.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// Fixed database identities registered with the service as the primary (login head) and its copy
// (login branch).
const QString Primary = u"{7B000000-0001-4000-8000-000000000001}"_s;
const QString Copy = u"{7B000000-0002-4000-8000-000000000002}"_s;

// The real qvpsync-service on loopback (chunks of 1000 bytes) behind a proxy that can answer a
// scripted fault instead of forwarding; waits between attempts go through a fake clock.
class TWebServiceClientTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    FStore = new TSqliteStore;
    // release hands ownership to the static raw pointer, which TearDownTestSuite deletes.
    FService =
        StartTwoSiteService(FStore->Url(), Primary, Copy, {u"--chunk-size"_s, u"1000"_s}).release();
  }
  static void TearDownTestSuite() {
    delete FService;
    delete FStore;
  }

  TWebServiceClientTest() : FProxy(FService->Endpoint()) {}

  // One timeout covers connect, send and receive. The client talks to the proxy, never to the
  // service directly, and waits on FClock, so back-off shows in WaitedMs instead of taking real
  // time; its log lines collect in FLog for Logged.
  std::unique_ptr<TWebServiceClient> Client(std::chrono::milliseconds timeout = 10000ms) {
    TWebServiceClientSettings settings;
    settings.UrlAddr = FProxy.Endpoint().toString();
    settings.ConnectTimeout = timeout;
    settings.SendTimeout = timeout;
    settings.ReceiveTimeout = timeout;
    auto client = std::make_unique<TWebServiceClient>(settings, FClock);
    client->OnLog = [this](const QString& line) { FLog.append(line); };
    return client;
  }
  std::unique_ptr<TWebServiceClient> LoggedIn(const QString& user) {
    auto client = Client();
    // EXPECT, not ASSERT: a failed login is recorded, but the client is still handed back.
    EXPECT_EQ(client->Login(user, u"pw"_s), WsResultOk);
    return client;
  }
  // The copy asks the primary for everything from startLogNo on.
  void PostRequest(int startLogNo) {
    const int code =
        LoggedIn(u"branch"_s)->Request(Copy, Primary, u"9.1"_s, u"5.2.0.7"_s, 70, 33, startLogNo);
    // A non-negative code counts as success, and DuplicateRequest means the same request is
    // already open. The ASSERT only leaves this helper; the calling test goes on.
    ASSERT_TRUE(code >= 0 || code == WsCode::DuplicateRequest) << code;
  }
  // Two steps: RequestUpload hands back the download number and chunk size that UploadFile must be
  // given. Returns the first code other than WsResultOk. The file covers startLogNo to startLogNo
  // + 9, e.g. 100 to 109.
  int Upload(TWebServiceClient& head, const QByteArray& data, int startLogNo) {
    int downloadNo = 0;
    int chunkSize = 0;
    int code = head.RequestUpload(Primary, Copy, u"9.1"_s, u"5.2.0.7"_s, 70, 33, startLogNo,
                                  data.size(), downloadNo, chunkSize);
    if (code != WsResultOk)
      return code;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return head.UploadFile(Primary, Copy, u"9.1"_s, u"5.2.0.7"_s, u"/out/AB.sync"_s, 70, 33,
                           startLogNo, startLogNo + 9, downloadNo, chunkSize, buffer);
  }
  // Fetches the first entry in the branch's list; value(0) yields a default record on an empty
  // list rather than reading out of range. Returns the bytes written to the buffer.
  QByteArray DownloadAndComplete() {
    auto branch = LoggedIn(u"branch"_s);
    QList<TDownloadRecord> list;
    EXPECT_EQ(branch->RetrieveDownloadList(list, Copy), WsResultOk);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TWSDownloadFacts facts;
    EXPECT_EQ(branch->Download(Copy, Primary, 70, list.value(0).StartupLogno, facts, buffer),
              WsResultOk);
    EXPECT_EQ(branch->CompleteDownload(Copy, Primary), WsResultOk);
    return buffer.data();
  }
  bool Logged(const QString& text) const {
    return std::any_of(FLog.begin(), FLog.end(),
                       [&](const QString& l) { return l.contains(text); });
  }
  // Time passed on the fake clock since the fixture was built; 0 means the client never waited
  // between attempts.
  qint64 WaitedMs() const { return FStart.msecsTo(FClock.NowUtc()); }

  static inline TSqliteStore* FStore = nullptr;
  static inline TServiceProcess* FService = nullptr;
  TFaultProxy FProxy;
  TFakeClock FClock;
  // Declared after FClock, so it is initialised only once the clock exists.
  QDateTime FStart = FClock.NowUtc();
  QStringList FLog;
};

TEST_F(TWebServiceClientTest, FileTravelsInChunksAndArrivesWhole) {
  PostRequest(100);
  // 2500 bytes at 1000 per chunk make three chunks (1000, 1000, 500); the i * 7 pattern makes a
  // missing, doubled or reordered chunk show in the final compare.
  QByteArray data(2500, '\0');
  for (int i = 0; i < data.size(); ++i)
    data[i] = char(i * 7);
  auto head = LoggedIn(u"head"_s);
  ASSERT_EQ(Upload(*head, data, 100), WsResultOk);
  EXPECT_EQ(FProxy.CallCount(u"UploadFileChunk"_s), 3);
  // The chunk names are the base of the upload's file name /out/AB.sync with ._1, ._2 and ._3.
  for (const QString& name : {u"AB._1"_s, u"AB._2"_s, u"AB._3"_s})
    EXPECT_TRUE(Logged(u"ChunkFilename=\""_s + name + u'"')) << name.toStdString();
  EXPECT_TRUE(Logged(u"TotalChunks=\"3\""_s));
  EXPECT_TRUE(Logged(u"Password=\"****\""_s));
  EXPECT_FALSE(Logged(u"Password=\"pw\""_s));
  EXPECT_EQ(DownloadAndComplete(), data);
  EXPECT_EQ(WaitedMs(), 0);
}

TEST_F(TWebServiceClientTest, RetryRulesPerResultCode) {
  auto head = LoggedIn(u"head"_s);
  int downloadNo = 0, chunkSize = 0;
  // -16: the versions will not match on a repeat either, so one attempt.
  FProxy.Script(u"RequestUpload"_s, {TFault::TKind::Code, WsCode::VersionCompatibility});
  EXPECT_EQ(
      head->RequestUpload(Primary, Copy, u"9.1"_s, u"5.2"_s, 70, 33, 1, 10, downloadNo, chunkSize),
      WsCode::VersionCompatibility);
  EXPECT_EQ(FProxy.CallCount(u"RequestUpload"_s), 1);
  // -3: asked 26 times, without waits, then given up with the final service log line.
  FProxy.Always(u"RequestUpload"_s, {TFault::TKind::Code, WsCode::InvalidRequestNumber});
  EXPECT_EQ(
      head->RequestUpload(Primary, Copy, u"9.1"_s, u"5.2"_s, 70, 33, 1, 10, downloadNo, chunkSize),
      WsCode::InvalidRequestNumber);
  // Counts add up over the proxy's life: 1 call from the -16 case plus 26 from this one.
  EXPECT_EQ(FProxy.CallCount(u"RequestUpload"_s), 27);
  EXPECT_TRUE(Logged(u"Failed RequestUpload after retrying 26 times.  Last Result=-3"_s));
  EXPECT_EQ(WaitedMs(), 0);
}

TEST_F(TWebServiceClientTest, ExpiredSessionLogsInAgainAndRepeatsOnce) {
  auto branch = LoggedIn(u"branch"_s);
  const QString firstSession = branch->SessionID();
  QList<TDownloadRecord> list;
  FProxy.Script(u"RetrieveDownloadList"_s, {TFault::TKind::Code, WsCode::InvalidSession});
  EXPECT_EQ(branch->RetrieveDownloadList(list, Copy), WsCode::NoSyncFile);  // the repeat's answer
  // Two logins: the one from LoggedIn and the renewal after -2.
  EXPECT_EQ(FProxy.CallCount(u"Login"_s), 2);
  EXPECT_EQ(FProxy.CallCount(u"RetrieveDownloadList"_s), 2);
  EXPECT_NE(branch->SessionID(), firstSession);
  // A repeat that again finds the session invalid returns that code; no second re-login.
  FProxy.Script(u"RejectSyncRequest"_s, {TFault::TKind::Code, WsCode::InvalidSession}, 2);
  EXPECT_EQ(branch->RejectDownload(Copy, Primary, u"x"_s), WsCode::InvalidSession);
  // Scripted twice, the fault meets both the first call and its repeat, yet the login count rises
  // by one only.
  EXPECT_EQ(FProxy.CallCount(u"Login"_s), 3);
  EXPECT_EQ(FProxy.CallCount(u"RejectSyncRequest"_s), 2);
}

TEST_F(TWebServiceClientTest, LoginRefusedEndsAtOnceAndForgetsTheCredentials) {
  auto client = Client();
  // A refused login is not repeated; exactly one Login call reaches the proxy.
  EXPECT_EQ(client->Login(u"head"_s, u"wrong"_s), WsCode::InvalidPassword);
  EXPECT_EQ(FProxy.CallCount(u"Login"_s), 1);
  EXPECT_TRUE(client->Username().isEmpty());
  EXPECT_TRUE(client->SessionID().isEmpty());
  EXPECT_THROW(client->Login(u"head"_s, u" "_s), EWSCException);

  // The connection path turns the same refusal into an Exception whose message carries the result
  // code, and the connection stays unconnected.
  TWebServiceConnection connection(FClock);
  connection.SetUseWSDL(false);
  connection.SetWSURL(FProxy.Endpoint().toString());
  connection.SetWSUsername(u"head"_s);
  connection.SetWSPassword(u"wrong"_s);
  try {
    connection.SetConnected(true);
    FAIL() << "connected with a wrong password";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"A successful connection could not be made (Result Code=\"-5\")."_s);
  }
  EXPECT_FALSE(connection.Connected());
}

TEST_F(TWebServiceClientTest, ChunkSurvivesDroppedConnectionEmptyBodyAndFault) {
  PostRequest(200);
  auto head = LoggedIn(u"head"_s);
  // Qt resends a request once by itself when the connection drops before an answer, so it takes
  // two drops in a row to fail an attempt.
  FProxy.Script(u"UploadFileChunk"_s, {TFault::TKind::Drop}, 2);
  FProxy.Script(u"UploadFileChunk"_s, {TFault::TKind::EmptyBody});
  FProxy.Script(u"UploadFileChunk"_s, {TFault::TKind::SoapFault});
  const QByteArray data(1500, 'q');
  // Trace for the first chunk: the two drops cost one attempt, the empty body a second and the
  // fault a third, and the fourth goes through. Waits of 1500, 2000 and 2500 ms follow the three
  // failures, 6000 ms in all, and the second chunk needs one call.
  ASSERT_EQ(Upload(*head, data, 200), WsResultOk);
  EXPECT_EQ(FProxy.CallCount(u"UploadFileChunk"_s), 6);  // 4 faults + 2 chunks
  EXPECT_EQ(WaitedMs(), 1500 + 2000 + 2500);             // the back-off, on the clock
  EXPECT_TRUE(Logged(
      u"Upload Chunk succeeded, but upload of AB._1 (ChunckNo=\"1\") required 4 attempts."_s));
  EXPECT_EQ(DownloadAndComplete(), data);
}

// Each chunk's request is encoded while the one before it is with the service. A chunk answered
// -2 renews the session; the chunks after it go in the new session, not the one they were
// encoded ahead for.
TEST_F(TWebServiceClientTest, ChunksAfterARenewedSessionGoInTheNewSession) {
  PostRequest(250);
  auto head = LoggedIn(u"head"_s);
  const QString firstSession = head->SessionID();
  const int logins = FProxy.CallCount(u"Login"_s);
  // One -2 answer, on the first chunk's first call only.
  FProxy.Script(u"UploadFileChunk"_s, {TFault::TKind::Code, WsCode::InvalidSession});
  QByteArray data(1500, '\0');
  for (int i = 0; i < data.size(); ++i)
    data[i] = char(i * 13);
  ASSERT_EQ(Upload(*head, data, 250), WsResultOk);
  // Exactly one renewal for the whole upload.
  EXPECT_EQ(FProxy.CallCount(u"Login"_s), logins + 1);
  EXPECT_EQ(FProxy.CallCount(u"UploadFileChunk"_s), 3);  // the first one twice
  ASSERT_NE(head->SessionID(), firstSession);
  // The second chunk, encoded while the first was answered -2.
  const QByteArray last = FProxy.LastBody(u"UploadFileChunk"_s);
  EXPECT_TRUE(last.contains(head->SessionID().toUtf8()));
  EXPECT_FALSE(last.contains(firstSession.toUtf8()));
  EXPECT_EQ(DownloadAndComplete(), data);
}

TEST_F(TWebServiceClientTest, DownloadChunkRetriesUntilTheLimitThenRaises) {
  PostRequest(300);
  auto head = LoggedIn(u"head"_s);
  ASSERT_EQ(Upload(*head, QByteArray(500, 'z'), 300), WsResultOk);
  auto branch = LoggedIn(u"branch"_s);
  // Every chunk call answers Failed, so the client keeps retrying, with waits on the fake clock,
  // until it gives up and throws.
  FProxy.Always(u"DownloadFileChunk"_s, {TFault::TKind::Code, WsCode::Failed});
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  TWSDownloadFacts facts;
  EXPECT_THROW(branch->Download(Copy, Primary, 70, 300, facts, buffer), EWSCException);
  // The retry limit shows as between 300 and 330 seconds of fake time.
  EXPECT_GT(WaitedMs(), 300000);
  EXPECT_LT(WaitedMs(), 300000 + 30000);
  EXPECT_TRUE(Logged(u"Failed to download chunck file (#1)"_s));
  // The file is still waiting; a download without faults gets it.
  FProxy.Always(u"DownloadFileChunk"_s, {TFault::TKind::DelayThenForward, 0, 0});
  EXPECT_EQ(DownloadAndComplete(), QByteArray(500, 'z'));
}

TEST_F(TWebServiceClientTest, ServiceThatStopsAnsweringEndsTheConnectWith2002) {
  FProxy.Always(u"Login"_s, {TFault::TKind::Stall});
  auto transfer = CreateSync<TSyncWebService>(nullptr);
  transfer->SetClock(&FClock);
  transfer->SetURL(FProxy.Endpoint().toString());
  transfer->SetUserName(u"head"_s);
  transfer->SetPassword(u"pw"_s);
  // Short timeouts end each stalled attempt quickly in real time, while the fake clock carries the
  // waits.
  transfer->SetTimeouts(100ms, 100ms);
  try {
    transfer->SetConnected(true);
    FAIL() << "connected to a stalled service";
  } catch (const ELogExceptionError& e) {
    EXPECT_EQ(e.MsgNo(), 2002);
    EXPECT_TRUE(e.Message().startsWith(u"Unable to connect to Web Service.  Reason:  "_s));
  }
  EXPECT_GT(WaitedMs(), 900000);  // the login loop's limit, on the fake clock
  EXPECT_FALSE(transfer->Connected());
}

// The initial sync out conversation: the head office registers the new copy, links it to the
// branch login and uploads the seed file, whose facts come from its archive comment.
TEST_F(TWebServiceClientTest, InitialSyncFileRegistersTheCopyAndTravels) {
  const QString newCopy = u"{7B000000-0003-4000-8000-000000000003}"_s;
  // newCopy appears in no admin command; it appears only in the archive comment below.
  ASSERT_EQ(
      RunServiceAdmin(FStore->Url(), {u"create-initial-sync-request"_s, u"--user"_s, u"head"_s,
                                      u"--remote-user"_s, u"branch"_s, u"--path-no"_s, u"1"_s}),
      0);
  QTemporaryDir dir;
  QFile content(dir.filePath(u"seed.bin"_s));
  ASSERT_TRUE(content.open(QIODevice::ReadWrite));
  content.write(QByteArray(3000, 's'));
  content.flush();
  content.seek(0);
  QFile zip(dir.filePath(u"seed.tis"_s));
  ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
  TOneEntryZip entry;
  entry.Name = "seed.bin";
  entry.Password = "x";
  // The archive comment is made of CRLF-separated KEY=value lines; SETGUIDSDBGUID and SETGUIDNO
  // come back as ToGuid and ToGuidNo after the send.
  entry.Comment = ("PLXVER=117\r\nQVPVER=117\r\nSETGUIDSDBGUID=" + newCopy.toUtf8() +
                   "\r\nSETGUIDNO=3\r\nSYNCDATABASEVER=70\r\nFROMGUID=" + Primary.toUtf8() +
                   "\r\nFROMGUIDNO=1");
  ASSERT_TRUE(WriteOneEntryZip(content.handle(), zip.handle(), entry, nullptr).Text.isEmpty());
  zip.close();

  TWebServiceConnection connection(FClock);
  connection.SetUseWSDL(false);
  connection.SetWSURL(FProxy.Endpoint().toString());
  connection.SetWSUsername(u"head"_s);
  connection.SetWSPassword(u"pw"_s);
  connection.SetConnected(true);
  // Expects the initial sync out created by the admin command above to be found.
  EXPECT_TRUE(connection.TestWebServiceInitSyncOut());
  TWebServiceSettings settings;
  EXPECT_EQ(connection.SendIntialFileWebService(
                zip.fileName(), TWebServiceClient::SyncExeDisplayVersion(), settings),
            WsResultOk);
  EXPECT_EQ(settings.ToGuid, newCopy);
  EXPECT_EQ(settings.ToGuidNo, 3);
  connection.SetConnected(false);

  auto branch = LoggedIn(u"branch"_s);
  QList<TDownloadRecord> list;
  ASSERT_EQ(branch->RetrieveDownloadList(list, newCopy), WsResultOk);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].FromDBGuid, Primary);
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  TWSDownloadFacts facts;
  ASSERT_EQ(branch->Download(newCopy, Primary, 70, 0, facts, buffer), WsResultOk);
  QFile original(zip.fileName());
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  // The whole archive travels byte for byte; it is not unpacked on the way.
  EXPECT_EQ(buffer.data(), original.readAll());
}

}  // namespace
}  // namespace qvpsync::test
