/*
 * Drives the sync service end to end over SOAP. A copy database's login asks for changes, the
 * primary's login uploads a file in chunks and fulfils it, and the copy lists, downloads and
 * confirms it. This runs against a SQLite store and, when a URL is configured, a PostgreSQL store
 * shared by two service processes. DownloadAndComplete and RunSession hold the exchange shared by
 * the first two tests. The rest set up the agency with SetUpAgency or TAgencyOnService and call
 * single operations, checking who may see which transfer, chunk rules, quotas, purging, a restart
 * mid-upload, refusal of malformed HTTP, and TLS. Success is the code 1 and refusals are WsCode
 * values.
 */
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QSqlQuery>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <limits>

#include <gtest/gtest.h>

#include "ServiceAgency.h"
#include "ServiceFixture.h"
#include "ServiceStore.h"
#include "support/Printers.h"
#include "webservice/ResultCodes.h"
#include "webservice/SoapContract.h"
#include "webservice/SoapTransport.h"
#include "webservice/SyncWebServiceClientRecords.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// The receiving side's share of a session: list, open the download, fetch every chunk, confirm.
QByteArray DownloadAndComplete(TSoapTestClient& client, const QString& session,
                               int expectedDownloadNo) {
  // The copy's GUID selects what is offered to it, and exactly one record must come back. Its
  // fields (name, log range 100 to 140, versions 14 and 33) are the ones the caller's upload is
  // expected to have stored.
  const auto list =
      client.Call(u"RetrieveDownloadList"_s, With(u"bob"_s, session, {{u"ClientDBGuid"_s, Copy}}));
  EXPECT_EQ(list.Int(u"ErrorCode"_s), 1);
  const auto records = ParseDownloadRecords(list.Text(u"return"_s));
  EXPECT_EQ(records.size(), 1);
  // A wrong count returns an empty array before records[0] is read, so the caller's comparison
  // with the uploaded file fails instead of reading out of range.
  if (records.size() != 1)
    return {};
  EXPECT_EQ(records[0].FromDBGuid, Primary);
  EXPECT_EQ(records[0].DownloadNo, expectedDownloadNo);
  EXPECT_EQ(records[0].Filename, u"SO_0001_0002.sync"_s);
  EXPECT_EQ(records[0].StartupLogno, 100);
  EXPECT_EQ(records[0].EndUpLogNo, 140);
  EXPECT_EQ(records[0].SyncDBVersion, 14);
  EXPECT_EQ(records[0].SyncOutFileVersion, 33);

  // Opening the download names both GUIDs and the start log number. The number it hands back must
  // equal the one the upload was given, which the caller passes as expectedDownloadNo.
  const auto opened = client.Call(u"RequestDownload"_s, With(u"bob"_s, session,
                                                             {{u"FromDBGUID"_s, Primary},
                                                              {u"ToDBGUID"_s, Copy},
                                                              {u"SyncDBVersion"_s, 14},
                                                              {u"StartUpLogNo"_s, 100}}));
  EXPECT_EQ(Code(opened), 1);
  const int downloadNo = opened.Int(u"DownloadNo"_s);
  EXPECT_EQ(downloadNo, expectedDownloadNo);
  // RetrieveRequestInfo must agree with the list about the full file name and the last log number
  // of the opened download.
  const auto info = client.Call(
      u"RetrieveRequestInfo"_s,
      With(u"bob"_s, session,
           {{u"ClientDBGuid"_s, Copy}, {u"FromDBGuid"_s, Primary}, {u"DownloadNo"_s, downloadNo}}));
  EXPECT_EQ(Code(info), 1);
  EXPECT_EQ(info.Text(u"FullFilename"_s), u"SO_0001_0002.sync"_s);
  EXPECT_EQ(info.Int(u"EndUpLogNo"_s), 140);

  QByteArray received;
  // Chunks are numbered from 1, and the first empty DataFile ends the loop, which must come with
  // NoSyncFile. For 2500 bytes at chunk size 1000, chunks 1 to 3 bring 1000, 1000 and 500 bytes,
  // and chunk 4 comes back empty. The bound of 99 only keeps a misbehaving service from looping
  // forever.
  for (int n = 1; n < 100; ++n) {
    const auto chunk = client.Call(u"DownloadFileChunk"_s, With(u"bob"_s, session,
                                                                {{u"ToDBGuid"_s, Copy},
                                                                 {u"FromDBGuid"_s, Primary},
                                                                 {u"DownloadNo"_s, downloadNo},
                                                                 {u"ChunkNo"_s, n}}));
    const QByteArray bytes = chunk.Bytes(u"DataFile"_s);
    if (bytes.isEmpty()) {
      EXPECT_EQ(Code(chunk), WsCode::NoSyncFile);
      break;
    }
    EXPECT_EQ(Code(chunk), 1);
    // Each chunk's name is the file's stem with "._" and the chunk number, e.g. "SO_0001_0002._3"
    // for chunk 3.
    EXPECT_EQ(chunk.Text(u"ChunkFilename"_s), u"SO_0001_0002._%1"_s.arg(n));
    received += bytes;
  }
  // The size announced when the download was opened must equal the sum of the chunk bytes actually
  // received.
  EXPECT_EQ(opened.Int64(u"FileSize"_s), received.size());
  // Confirming removes the file from the offer: the next list is empty and answers NoSyncFile
  // rather than 1.
  EXPECT_EQ(Code(client.Call(
                u"CompleteDownload"_s,
                With(u"bob"_s, session, {{u"ClientDBGuid"_s, Copy}, {u"FromDBGuid"_s, Primary}}))),
            1);
  const auto after =
      client.Call(u"RetrieveDownloadList"_s, With(u"bob"_s, session, {{u"ClientDBGuid"_s, Copy}}));
  EXPECT_EQ(after.Text(u"return"_s), QString());
  EXPECT_EQ(after.Int(u"ErrorCode"_s), WsCode::NoSyncFile);
  return received;
}

// The whole exchange: the copy asks, the primary uploads three chunks and fulfils, the copy
// downloads and confirms; the upload goes to `up`, the download to `down` (two instances may
// share one store).
void RunSession(const QUrl& up, const QUrl& down) {
  // The copy's login (bob) talks to `down` and the primary's (alice) to `up`. With two instances
  // on one store, a request made on one must be seen on the other.
  TSoapTestClient branch(down);
  TSoapTestClient head(up);
  const QString bob = Login(branch, u"bob"_s, u"bpw"_s);
  ASSERT_FALSE(bob.isEmpty());
  // The first request is accepted. The same start number again is a duplicate, and another start
  // number while one is pending is refused as pending.
  EXPECT_EQ(AskForChanges(branch, bob, 100), 1);
  EXPECT_EQ(AskForChanges(branch, bob, 100), WsCode::DuplicateRequest);
  EXPECT_EQ(AskForChanges(branch, bob, 90), WsCode::RequestPending);

  const QString alice = Login(head, u"alice"_s, u"apw"_s);
  // The primary sees exactly the one pending request, addressed to the copy, with start log 100
  // and database version 14.
  const auto requests = head.Call(
      u"RetrieveSyncRequests"_s,
      With(u"alice"_s, alice, {{u"ClientDBGuid"_s, Primary}, {u"DestinationDBGuid"_s, Copy}}));
  const auto records = ParseRequestRecords(requests.Text(u"return"_s));
  ASSERT_EQ(records.size(), 1);
  EXPECT_EQ(records[0].ToDBGuid, Copy);
  EXPECT_EQ(records[0].StartUpLogNo, 100);
  EXPECT_EQ(records[0].SyncDBVersion, 14);

  // 2500 bytes at the callers' chunk size of 1000 gives three chunks, the last of 500 bytes.
  const QByteArray file = TestFile(2500);
  // An upload whose StartUpLogNo (99) differs from the request's (100) is refused before the
  // matching one is opened.
  EXPECT_EQ(Code(head.Call(u"RequestUpload"_s,
                           [&] {
                             auto v = UploadRequest(alice, file.size());
                             v.Set(u"StartUpLogNo"_s, 99);
                             return v;
                           }())),
            WsCode::StartLogNoMismatch);
  const auto opened = head.Call(u"RequestUpload"_s, UploadRequest(alice, file.size()));
  ASSERT_EQ(Code(opened), 1);
  const int downloadNo = opened.Int(u"DownloadNo"_s);
  // The service reports the chunk size it was started with. Chunk n is the slice from (n - 1) *
  // 1000 of at most 1000 bytes: 0 to 999, 1000 to 1999, 2000 to 2499.
  ASSERT_EQ(opened.Int(u"UploadChunkSize"_s), 1000);
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(UploadChunk(head, alice, downloadNo, n, file.mid((n - 1) * 1000, 1000)), 1);
  // Nothing is offered before the upload is fulfilled.
  EXPECT_EQ(branch.Call(u"RetrieveDownloadList"_s, With(u"bob"_s, bob, {{u"ClientDBGuid"_s, Copy}}))
                .Int(u"ErrorCode"_s),
            WsCode::NoSyncFile);
  // Fulfilling with a count of 2 where three chunks went up is refused; the correct count of 3
  // succeeds.
  EXPECT_EQ(Fulfil(head, alice, downloadNo, 2), WsCode::FulfillFailed);
  EXPECT_EQ(Fulfil(head, alice, downloadNo, 3), 1);

  // The bytes fetched by the copy must be the very file uploaded, under the upload's download
  // number.
  EXPECT_EQ(DownloadAndComplete(branch, bob, downloadNo), file);
}

// One process on SQLite plays both ends, so upload and download share an endpoint.
TEST(ServiceSessionTest, UploadAndDownloadOverHttpWithSqlite) {
  TSqliteStore store;
  SetUpAgency(store.Url());
  // The chunk size of 1000 is what RunSession's three-chunk split relies on.
  TServiceProcess service(store.Url(), {u"--chunk-size"_s, u"1000"_s});
  RunSession(service.Endpoint(), service.Endpoint());
}

// Two processes on one PostgreSQL store, upload through one and download through the other.
// Without a URL the test is skipped, or fails when PostgresRequired says a database must be there.
TEST(ServiceSessionTest, TwoInstancesShareAPostgresStore) {
  const TPostgresTestStore postgres;
  const QString& store = postgres.Url();
  if (store.isEmpty()) {
    // Fails outright so that a run meant to cover PostgreSQL cannot pass by skipping.
    if (PostgresRequired())
      FAIL() << "QVPSYNC_TEST_POSTGRES_URL is not set; QVPSYNC_REQUIRE_POSTGRES=1";
    GTEST_SKIP() << "no PostgreSQL for tests (QVPSYNC_TEST_POSTGRES_URL)";
  }
  SetUpAgency(store);
  TServiceProcess one(store, {u"--chunk-size"_s, u"1000"_s});
  TServiceProcess two(store, {u"--chunk-size"_s, u"1000"_s});
  // Uploads go to `one` and downloads to `two`, so every step crosses instances through the store.
  RunSession(one.Endpoint(), two.Endpoint());

  // The status page and the metrics read the shared store: a sign-in on one instance holds on
  // the other, and each shows what went through both.
  ASSERT_EQ(RunServiceAdmin(store, {u"add-admin"_s, u"root"_s}, "rootpw\n"), 0);
  // Builds plain-HTTP URLs on a given instance's port for the status page and metrics.
  const auto url = [](const TServiceProcess& p, const QString& path) {
    return QUrl(u"http://127.0.0.1:%1%2"_s.arg(p.Port()).arg(path));
  };
  // Signing in on `two` answers with a 303 redirect and a cookie. Only its name=value part, before
  // the first ';', is sent to `one`.
  const THttpReply signIn = FetchHttp("POST", url(two, u"/status/login"_s),
                                      {{"Content-Type", "application/x-www-form-urlencoded"}},
                                      "name=root&password=rootpw");
  // A status other than 303 means no sign-in took place, so the cookie read below would be
  // meaningless.
  ASSERT_EQ(signIn.Status, 303);
  const QByteArray cookie = signIn.Header("Set-Cookie").split(';').value(0);
  const THttpReply page = FetchHttp("GET", url(one, u"/status"_s), {{"Cookie", cookie}});
  ASSERT_EQ(page.Status, 200);
  // Sent by the primary, applied by the copy (the page may break the name after "_").
  EXPECT_EQ(QByteArray(page.Body).replace("<wbr/>", "").count("SO_0001_0002.sync"), 2);
  // The metrics need Basic authentication with the admin added above, base64 of "root:rootpw".
  const THttpReply metrics =
      FetchHttp("GET", url(one, u"/metrics"_s),
                {{"Authorization", "Basic " + QByteArray("root:rootpw").toBase64()}});
  // The 2500 uploaded bytes are counted for the primary, and the copy has 0 files waiting because
  // its download was confirmed.
  EXPECT_TRUE(metrics.Body.contains("qvpsync_uploaded_bytes_total{database=\"" + Primary.toUtf8() +
                                    "\"} 2500\n"));
  EXPECT_TRUE(
      metrics.Body.contains("qvpsync_waiting_files{database=\"" + Copy.toUtf8() + "\"} 0\n"));
}

// A login reaches only the databases linked to it, and a session works only with the login that
// opened it.
TEST(ServiceSessionTest, LoginsSeeOnlyTheirDatabasesAndSessionsAreChecked) {
  TSqliteStore store;
  SetUpAgency(store.Url());
  TServiceProcess service(store.Url(), {u"--chunk-size"_s, u"1000"_s});
  TSoapTestClient client(service.Endpoint());

  // A wrong password and an unknown name give different codes, and neither yields a session.
  EXPECT_EQ(Login(client, u"alice"_s, u"wrong"_s, WsCode::InvalidPassword), QString());
  EXPECT_EQ(Login(client, u"nobody"_s, u"apw"_s, WsCode::InvalidLogin), QString());

  // Leaves a fulfilled, offered transfer from primary to copy, so that the refusals below are
  // refusals of something that exists.
  const QString bob = Login(client, u"bob"_s, u"bpw"_s);
  ASSERT_EQ(AskForChanges(client, bob, 100), 1);
  const QString alice = Login(client, u"alice"_s, u"apw"_s);
  const auto opened = client.Call(u"RequestUpload"_s, UploadRequest(alice, 10));
  ASSERT_EQ(Code(opened), 1);
  const int downloadNo = opened.Int(u"DownloadNo"_s);
  ASSERT_EQ(UploadChunk(client, alice, downloadNo, 1, "0123456789"), 1);
  ASSERT_EQ(Fulfil(client, alice, downloadNo, 1), 1);

  // A login without a link to the copy: no list, no download, no confirmation, no upload.
  const QString mallory = Login(client, u"mallory"_s, u"mpw"_s);
  // mallory has no link to the copy: listing, fetching a chunk, opening and confirming a download
  // are all refused as InvalidToGuid.
  const auto list = client.Call(u"RetrieveDownloadList"_s,
                                With(u"mallory"_s, mallory, {{u"ClientDBGuid"_s, Copy}}));
  EXPECT_EQ(list.Text(u"return"_s), QString());
  EXPECT_EQ(list.Int(u"ErrorCode"_s), WsCode::InvalidToGuid);
  const auto chunk = client.Call(u"DownloadFileChunk"_s, With(u"mallory"_s, mallory,
                                                              {{u"ToDBGuid"_s, Copy},
                                                               {u"FromDBGuid"_s, Primary},
                                                               {u"DownloadNo"_s, downloadNo},
                                                               {u"ChunkNo"_s, 1}}));
  EXPECT_EQ(Code(chunk), WsCode::InvalidToGuid);
  // A refused chunk carries no bytes at all.
  EXPECT_TRUE(chunk.Bytes(u"DataFile"_s).isEmpty());
  EXPECT_EQ(Code(client.Call(
                u"RequestDownload"_s,
                With(u"mallory"_s, mallory, {{u"FromDBGUID"_s, Primary}, {u"ToDBGUID"_s, Copy}}))),
            WsCode::InvalidToGuid);
  EXPECT_EQ(Code(client.Call(u"CompleteDownload"_s,
                             With(u"mallory"_s, mallory,
                                  {{u"ClientDBGuid"_s, Copy}, {u"FromDBGuid"_s, Primary}}))),
            WsCode::InvalidToGuid);
  // The upload values are built on mallory's session with the user name set to match. mallory has
  // no link to the primary, so the source GUID is refused.
  EXPECT_EQ(Code(client.Call(u"RequestUpload"_s,
                             [&] {
                               auto v = UploadRequest(mallory, 10);
                               v.Set(u"Username"_s, u"mallory"_s);
                               return v;
                             }())),
            WsCode::InvalidFromGuid);
  // Another agency's primary is no partner of the copy.
  const QString eve = Login(client, u"eve"_s, u"epw"_s);
  // eve may log in, but the primary and the Foreign database are not a pair, so the request
  // between them is refused.
  EXPECT_EQ(Code(client.Call(
                u"SyncRequest"_s,
                With(u"eve"_s, eve, {{u"ToDBGuid"_s, Foreign}, {u"FromDBGuid"_s, Primary}}))),
            WsCode::InvalidClientPair);
  // A session belongs to its login.
  EXPECT_EQ(
      client.Call(u"RetrieveDownloadList"_s, With(u"mallory"_s, bob, {{u"ClientDBGuid"_s, Copy}}))
          .Int(u"ErrorCode"_s),
      WsCode::InvalidSession);

  // Unknown sessions: -2 where there is a code, a fault where there is none.
  EXPECT_EQ(Code(client.Call(u"CompleteDownload"_s,
                             With(u"bob"_s, u"nosuchsession"_s,
                                  {{u"ClientDBGuid"_s, Copy}, {u"FromDBGuid"_s, Primary}}))),
            WsCode::InvalidSession);
  // RetrieveSyncRequests has no ErrorCode to carry InvalidSession, so an unknown session becomes a
  // SOAP fault.
  EXPECT_THROW(client.Call(u"RetrieveSyncRequests"_s, With(u"bob"_s, u"nosuchsession"_s, {})),
               ESoapFault);
  // After Logout the same session id no longer counts, even for an operation that worked with it
  // before.
  client.Call(u"Logout"_s, With(u"bob"_s, bob, {}));
  EXPECT_EQ(AskForChanges(client, bob, 100), WsCode::InvalidSession);

  // The eight operations the program never calls answer -1.
  EXPECT_EQ(Code(client.Call(u"GetUploadChunkSize"_s, With(u"alice"_s, alice, {}))), -1);
  // RetrieveFileList answers -1 in its ErrorCode even for a valid session.
  EXPECT_EQ(client.Call(u"RetrieveFileList"_s, With(u"alice"_s, alice, {})).Int(u"ErrorCode"_s),
            -1);
}

// With chunk size 1000 and at most 5 chunks, the largest accepted upload is 5000 bytes.
TEST(ServiceSessionTest, ChunksMustFitTheTransfer) {
  TSqliteStore store;
  SetUpAgency(store.Url());
  TServiceProcess service(store.Url(), {u"--chunk-size"_s, u"1000"_s, u"--max-chunks"_s, u"5"_s});
  TSoapTestClient client(service.Endpoint());
  const QString bob = Login(client, u"bob"_s, u"bpw"_s);
  const QString alice = Login(client, u"alice"_s, u"apw"_s);
  // Without a pending request from the copy, there is nothing to upload for.
  EXPECT_EQ(Code(client.Call(u"RequestUpload"_s, UploadRequest(alice, 10))), WsCode::NoRequest);
  ASSERT_EQ(AskForChanges(client, bob, 100), 1);
  // Size 0 is refused. 5001 bytes would need six chunks, one over the five allowed.
  EXPECT_EQ(Code(client.Call(u"RequestUpload"_s, UploadRequest(alice, 0))),
            WsCode::InvalidFileSize);
  EXPECT_EQ(Code(client.Call(u"RequestUpload"_s, UploadRequest(alice, 5001))),
            WsCode::InvalidFileSize);
  // However large the size, its chunks are counted without wrapping round.
  for (const qint64 size : {std::numeric_limits<qint64>::max(),
                            std::numeric_limits<qint64>::max() - 998, qint64(1) << 62}) {
    // The sizes are chosen around overflow. max − 998 is the smallest size where adding 999 before
    // dividing by 1000 would pass the largest qint64. 2^62 is far over the limit but far from
    // overflow.
    EXPECT_EQ(Code(client.Call(u"RequestUpload"_s, UploadRequest(alice, size))),
              WsCode::InvalidFileSize)
        << size;
  }
  // 1500 bytes makes two chunks, 1000 and 500 bytes.
  const auto opened = client.Call(u"RequestUpload"_s, UploadRequest(alice, 1500));
  ASSERT_EQ(Code(opened), 1);
  const int no = opened.Int(u"DownloadNo"_s);
  const QByteArray file = TestFile(1500);
  // Code is what UploadChunk must return for that chunk number and those bytes.
  struct TCase {
    const char* Name;
    int ChunkNo;
    QByteArray Bytes;
    int Code;
  };
  // Chunk numbers run 1 to 2. A middle chunk must be exactly the chunk size and the last exactly
  // the rest (500 bytes). Resending an accepted chunk is accepted again.
  const TCase cases[] = {
      {"chunk 0", 0, file.left(1000), WsCode::InvalidChunkSize},
      {"beyond the last", 3, file.left(500), WsCode::InvalidChunkSize},
      {"short middle chunk", 1, file.left(999), WsCode::InvalidChunkSize},
      {"long last chunk", 2, file.mid(1000) + "x", WsCode::InvalidChunkSize},
      {"first", 1, file.left(1000), 1},
      {"first again (a retry)", 1, file.left(1000), 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UploadChunk(client, alice, no, c.ChunkNo, c.Bytes), c.Code) << c.Name;
  // no + 1 names no open transfer, so even a well-formed chunk is refused.
  EXPECT_EQ(UploadChunk(client, alice, no + 1, 1, file.left(1000)), WsCode::InvalidRequestNumber);
  EXPECT_EQ(Fulfil(client, alice, no, 2), WsCode::FulfillFailed);  // chunk 2 is missing
  EXPECT_EQ(UploadChunk(client, alice, no, 2, file.mid(1000)), 1);
  // Both chunks are now there, so fulfilling with 2 succeeds, and a repeat succeeds again.
  EXPECT_EQ(Fulfil(client, alice, no, 2), 1);
  EXPECT_EQ(Fulfil(client, alice, no, 2), 1);  // repeated after a lost answer
  EXPECT_EQ(UploadChunk(client, alice, no, 2, file.mid(1000)),
            WsCode::InvalidRequestNumber);  // closed
}

// The branch's program confirms a file after applying it and repeats the confirmation when an
// answer goes missing: only the file it fetched is completed, however often, never the next one.
TEST(ServiceSessionTest, CompleteDownloadCompletesOnlyTheFileFetched) {
  // The fixture starts the service with the given options and holds a client with alice and bob
  // already logged in.
  TAgencyOnService agency({u"--chunk-size"_s, u"1000"_s});
  TSoapTestClient& client = *agency.Client;
  const QString &alice = agency.Alice, &bob = agency.Bob;
  QList<int> sent;
  // Two files offered one after the other from different start numbers. Their download numbers are
  // kept in the order sent.
  for (const int startNo : {100, 141}) {
    ASSERT_EQ(AskForChanges(client, bob, startNo), 1);
    const auto opened = client.Call(u"RequestUpload"_s, UploadRequest(alice, 10, startNo));
    ASSERT_EQ(Code(opened), 1);
    sent << opened.Int(u"DownloadNo"_s);
    ASSERT_EQ(UploadChunk(client, alice, sent.last(), 1, "0123456789"), 1);
    ASSERT_EQ(Fulfil(client, alice, sent.last(), 1), 1);
  }
  const auto complete = [&] {
    return Code(
        client.Call(u"CompleteDownload"_s,
                    With(u"bob"_s, bob, {{u"ClientDBGuid"_s, Copy}, {u"FromDBGuid"_s, Primary}})));
  };
  const auto waiting = [&] {
    QList<int> numbers;
    for (const auto& r : ParseDownloadRecords(
             client
                 .Call(u"RetrieveDownloadList"_s, With(u"bob"_s, bob, {{u"ClientDBGuid"_s, Copy}}))
                 .Text(u"return"_s)))
      numbers << r.DownloadNo;
    return numbers;
  };
  // Nothing has been opened for download yet, so confirming fails, and both files stay offered in
  // their order.
  EXPECT_EQ(complete(), WsCode::CompleteFailed);  // nothing fetched yet
  EXPECT_EQ(waiting(), sent);

  // Opening the download picks the earlier file, sent[0], not the later one.
  const auto opened = client.Call(u"RequestDownload"_s, With(u"bob"_s, bob,
                                                             {{u"FromDBGUID"_s, Primary},
                                                              {u"ToDBGUID"_s, Copy},
                                                              {u"SyncDBVersion"_s, 14},
                                                              {u"StartUpLogNo"_s, 100}}));
  ASSERT_EQ(Code(opened), 1);
  ASSERT_EQ(opened.Int(u"DownloadNo"_s), sent[0]);
  // The one 10-byte chunk is fetched, which makes sent[0] the file the branch has taken.
  EXPECT_EQ(client
                .Call(u"DownloadFileChunk"_s, With(u"bob"_s, bob,
                                                   {{u"ToDBGuid"_s, Copy},
                                                    {u"FromDBGuid"_s, Primary},
                                                    {u"DownloadNo"_s, sent[0]},
                                                    {u"ChunkNo"_s, 1}}))
                .Bytes(u"DataFile"_s),
            "0123456789");
  // The first confirmation completes sent[0]. The repeat returns 1 without touching sent[1], which
  // stays offered.
  EXPECT_EQ(complete(), 1);
  EXPECT_EQ(complete(), 1);  // a repeat changes nothing
  EXPECT_EQ(waiting(), QList<int>{sent[1]});
}

// A login may keep only so much waiting on the service, counted in files and in bytes, whether
// uploading, offered or being fetched; an upload that would go beyond is refused (-12) until the
// receiver has taken files away.
TEST(ServiceSessionTest, QuotaBoundsWhatALoginHasWaiting) {
  // The quota is two files and 3000 bytes per login, counting what is uploading, offered or being
  // fetched.
  TAgencyOnService agency(
      {u"--chunk-size"_s, u"1000"_s, u"--quota-files"_s, u"2"_s, u"--quota-bytes"_s, u"3000"_s});
  TSoapTestClient& client = *agency.Client;
  const QString &alice = agency.Alice, &bob = agency.Bob;
  const auto upload = [&](qint64 size, int startNo) {
    return client.Call(u"RequestUpload"_s, UploadRequest(alice, size, startNo));
  };
  const QByteArray file = TestFile(2500);
  ASSERT_EQ(AskForChanges(client, bob, 100), 1);
  // The first file, 2500 bytes in three chunks, is fulfilled and counts as one file and 2500
  // bytes.
  const auto first = upload(file.size(), 100);
  ASSERT_EQ(Code(first), 1);
  for (int n = 1; n <= 3; ++n)
    ASSERT_EQ(
        UploadChunk(client, alice, first.Int(u"DownloadNo"_s), n, file.mid((n - 1) * 1000, 1000)),
        1);
  ASSERT_EQ(Fulfil(client, alice, first.Int(u"DownloadNo"_s), 3), 1);

  ASSERT_EQ(AskForChanges(client, bob, 141), 1);
  // 2500 + 501 = 3001 is over 3000 bytes and refused; 2500 + 500 = 3000 is just inside.
  EXPECT_EQ(Code(upload(501, 141)), WsCode::UploadRejected);  // 3001 bytes
  EXPECT_EQ(Code(upload(500, 141)), 1);
  const auto second = upload(500, 141);  // starts over: the upload it replaces is not counted
  ASSERT_EQ(Code(second), 1);
  ASSERT_EQ(UploadChunk(client, alice, second.Int(u"DownloadNo"_s), 1, file.left(500)), 1);
  ASSERT_EQ(Fulfil(client, alice, second.Int(u"DownloadNo"_s), 1), 1);

  ASSERT_EQ(AskForChanges(client, bob, 182), 1);
  // With two files and 3000 bytes waiting, even a 1-byte upload is refused.
  EXPECT_EQ(Code(upload(1, 182)), WsCode::UploadRejected);  // a third file
  // The branch takes the first file away.
  ASSERT_EQ(
      Code(client.Call(
          u"RequestDownload"_s,
          With(u"bob"_s, bob,
               {{u"FromDBGUID"_s, Primary}, {u"ToDBGUID"_s, Copy}, {u"SyncDBVersion"_s, 14}}))),
      1);
  // Confirming takes away the 2500-byte file, leaving one file of 500 bytes, so a 1-byte upload
  // now fits.
  ASSERT_EQ(Code(client.Call(
                u"CompleteDownload"_s,
                With(u"bob"_s, bob, {{u"ClientDBGuid"_s, Copy}, {u"FromDBGuid"_s, Primary}}))),
            1);
  EXPECT_EQ(Code(upload(1, 182)), 1);
}

// What clients leave on the service does not stay for ever: a log line is cut at 64 KiB, a file
// nobody fetches is purged after the waiting time with a line saying so, and log lines after
// theirs.
TEST(ServiceSessionTest, LogTextsAreCappedAndUnfetchedFilesAndOldLinesPurged) {
  TAgencyOnService agency({u"--chunk-size"_s, u"1000"_s});
  TSoapTestClient& client = *agency.Client;
  const QString &alice = agency.Alice, &bob = agency.Bob;
  // 100000 'é' characters are 200000 bytes in UTF-8; the stored text is cut to 65536 bytes.
  client.Call(u"CreateLog"_s, With(u"alice"_s, alice,
                                   {{u"SessionLogId"_s, u"G"_s},
                                    {u"SessionType"_s, u"E"_s},
                                    {u"LogDescription"_s, QString(100000, u'\u00e9')},
                                    {u"FromDBGuid"_s, Primary}}));
  // Reads the log table straight from the store as "log_id:description", oldest first.
  const auto logLines = [&] {
    QStringList lines;
    QSqlQuery q = TServiceStore(agency.Store.Url())
                      .Exec(u"SELECT log_id, description FROM service_log ORDER BY log_no"_s);
    while (q.next())
      lines << q.value(0).toString() + u':' + q.value(1).toString();
    return lines;
  };
  const QStringList before = logLines();
  ASSERT_EQ(before.size(), 1);
  EXPECT_EQ(before[0], u"G:"_s + QString(32768, u'\u00e9'));  // two bytes each in UTF-8

  ASSERT_EQ(AskForChanges(client, bob, 100), 1);
  const auto opened = client.Call(u"RequestUpload"_s, UploadRequest(alice, 10));
  ASSERT_EQ(Code(opened), 1);
  ASSERT_EQ(UploadChunk(client, alice, opened.Int(u"DownloadNo"_s), 1, "0123456789"), 1);
  ASSERT_EQ(Fulfil(client, alice, opened.Int(u"DownloadNo"_s), 1), 1);
  // Two seconds later, both the offered file and the log line are older than the one-second
  // retention passed to purge.
  QThread::sleep(2);
  QString output;
  // purge runs as the admin tool on the store itself, not through the service, and prints how many
  // transfers it removed.
  ASSERT_EQ(
      RunServiceAdmin(agency.Store.Url(),
                      {u"purge"_s, u"--waiting-retention"_s, u"1"_s, u"--log-retention"_s, u"1"_s},
                      {}, &output),
      0);
  EXPECT_EQ(output, u"1 transfers purged.\n"_s);
  EXPECT_EQ(client.Call(u"RetrieveDownloadList"_s, With(u"bob"_s, bob, {{u"ClientDBGuid"_s, Copy}}))
                .Int(u"ErrorCode"_s),
            WsCode::NoSyncFile);
  // The client's line "G" is gone. What remains is one line "P" written by the purge, naming the
  // file and its download number.
  EXPECT_EQ(
      logLines(),
      QStringList{
          u"P:Purged SO_0001_0002.sync (download %1): not fetched within 1 second of its upload."_s
              .arg(opened.Int(u"DownloadNo"_s))});
}

// A service killed between chunks 2 and 3 of a three-chunk upload neither offers the partial file
// nor blocks a fresh upload.
TEST(ServiceSessionTest, KilledDuringUploadOffersNoHalfFileAndTheUploadStartsOver) {
  TSqliteStore store;
  SetUpAgency(store.Url());
  TServiceProcess service(store.Url(), {u"--chunk-size"_s, u"1000"_s});
  TSoapTestClient client(service.Endpoint());
  const QString bob = Login(client, u"bob"_s, u"bpw"_s);
  ASSERT_EQ(AskForChanges(client, bob, 100), 1);
  QString alice = Login(client, u"alice"_s, u"apw"_s);
  const QByteArray file = TestFile(2500);
  const auto first = client.Call(u"RequestUpload"_s, UploadRequest(alice, file.size()));
  ASSERT_EQ(Code(first), 1);
  ASSERT_EQ(UploadChunk(client, alice, first.Int(u"DownloadNo"_s), 1, file.left(1000)), 1);
  ASSERT_EQ(UploadChunk(client, alice, first.Int(u"DownloadNo"_s), 2, file.mid(1000, 1000)), 1);

  // Start after Kill may listen on a new port, so the client is pointed at the new endpoint.
  service.Kill();
  service.Start();
  client.SetEndpoint(service.Endpoint());

  // Sessions live in the store: both logins go on.
  EXPECT_EQ(client.Call(u"RetrieveDownloadList"_s, With(u"bob"_s, bob, {{u"ClientDBGuid"_s, Copy}}))
                .Int(u"ErrorCode"_s),
            WsCode::NoSyncFile);
  // Fulfilling the interrupted transfer fails: chunk 3 never arrived, so no half file is offered.
  EXPECT_EQ(Fulfil(client, alice, first.Int(u"DownloadNo"_s), 3), WsCode::FulfillFailed);
  // Starting over drops the interrupted transfer; its number is no longer valid.
  const auto second = client.Call(u"RequestUpload"_s, UploadRequest(alice, file.size()));
  ASSERT_EQ(Code(second), 1);
  // A new upload gets a new download number, and the old number stops taking chunks.
  EXPECT_NE(second.Int(u"DownloadNo"_s), first.Int(u"DownloadNo"_s));
  EXPECT_EQ(UploadChunk(client, alice, first.Int(u"DownloadNo"_s), 3, file.mid(2000)),
            WsCode::InvalidRequestNumber);
  // A complete upload under the new number can be fetched whole by the copy.
  for (int n = 1; n <= 3; ++n)
    ASSERT_EQ(
        UploadChunk(client, alice, second.Int(u"DownloadNo"_s), n, file.mid((n - 1) * 1000, 1000)),
        1);
  ASSERT_EQ(Fulfil(client, alice, second.Int(u"DownloadNo"_s), 3), 1);
  EXPECT_EQ(DownloadAndComplete(client, bob, second.Int(u"DownloadNo"_s)), file);
}

// Requests refused at the HTTP layer leave the service able to answer well-formed SOAP afterwards.
TEST(ServiceSessionTest, HttpFrontRefusesOversizedAndMalformedRequests) {
  TSqliteStore store;
  TServiceProcess service(store.Url(), {u"--max-request-bytes"_s, u"100000"_s});
  TSoapTestClient client(service.Endpoint());
  // A raw socket, since the refusal comes while the client is still sending.
  const auto rawStatus = [&](const QByteArray& head, const QByteArray& body) {
    // Reads only up to the first CRLF and returns the status line, since the answer may come while
    // the body is still being sent.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, service.Port());
    EXPECT_TRUE(socket.waitForConnected(10000));
    socket.write(head + body);
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(10000))
      answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
  };
  const QByteArray post =
      "POST /scripts/kordosyncwebservice.dll/soap/IKordoSyncService HTTP/1.1\r\nHost: x\r\n";
  // 200000 bytes is over the 100000-byte limit given above, so the service answers 413 without
  // reading the whole body.
  EXPECT_EQ(rawStatus(post + "Content-Length: 200000\r\n\r\n", QByteArray(200000, 'x')),
            "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(rawStatus(post + "Transfer-Encoding: chunked\r\n\r\n", "5\r\nhello\r\n0\r\n\r\n"),
            "HTTP/1.1 411 Length Required");
  // A single header of 70000 bytes makes the head too large, with no body at all.
  EXPECT_EQ(rawStatus(post + "X-Filler: " + QByteArray(70000, 'a') + "\r\n\r\n", {}),
            "HTTP/1.1 431 Request Header Fields Too Large");
  QByteArray body;
  // A body that is not a SOAP request gets a 500 whose body is a SOAP fault.
  EXPECT_EQ(client.Post("<not-soap/>", &body), 500);
  EXPECT_THROW(ReadSoapResponse(*FindSoapOperation(u"Login"), body), ESoapFault);
  // SOAPAction must name the operation in the body.
  EXPECT_EQ(client.Post(WriteSoapRequest(*FindSoapOperation(u"Logout"), {}), &body,
                        SoapActionFor(u"Login").toUtf8()),
            500);
  // After all that the service still answers.
  EXPECT_EQ(client.Call(u"Login"_s, Values({{u"Username"_s, u"x"_s}, {u"Password"_s, u"y"_s}}))
                .Int(u"ErrorCode"_s),
            WsCode::InvalidLogin);
  // The WSDL, at its path in any case.
  QNetworkAccessManager manager;
  // The path is given in other letter case; the WSDL is still served. The event loop waits for the
  // reply to finish.
  QNetworkReply* reply = manager.get(QNetworkRequest(
      QUrl(u"http://127.0.0.1:%1/SCRIPTS/KordoSyncWebService.dll/WSDL/IKordoSyncService"_s.arg(
          service.Port()))));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  const QByteArray text = reply->readAll();
  reply->deleteLater();
  // The service, port and soapAction names checked are the ones clients generated from the WSDL
  // expect.
  EXPECT_TRUE(text.contains("name=\"IKordoSyncServiceservice\"")) << text.left(300).constData();
  EXPECT_TRUE(text.contains("name=\"IKordoSyncServicePort\""));
  EXPECT_TRUE(
      text.contains("soapAction=\"urn:KordoSyncServiceIntf-IKordoSyncService#RequestUpload\""));
}

TEST(ServiceSessionTest, ServesHttpsWithTheGivenCertificate) {
  TSqliteStore store;
  SetUpAgency(store.Url());
  const QString cert = store.Dir.filePath(u"cert.pem"_s), key = store.Dir.filePath(u"key.pem"_s);
  QProcess openssl;
  openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s,
                               u"-keyout"_s, key, u"-out"_s, cert, u"-days"_s, u"2"_s, u"-subj"_s,
                               u"/CN=127.0.0.1"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s});
  ASSERT_TRUE(openssl.waitForFinished(60000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
  TServiceProcess service(store.Url(), {u"--tls-cert"_s, cert, u"--tls-key"_s, key});
  QUrl endpoint = service.Endpoint();
  endpoint.setScheme(u"https"_s);
  TSoapTestClient client(endpoint);
  QFile pem(cert);
  ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
  // The client trusts exactly this certificate, read back from the PEM file.
  const QList<QSslCertificate> trusted = QSslCertificate::fromData(pem.readAll());
  client.SetTrusted(trusted);
  // Calls follow each other on the kept connection.
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(Login(client, u"bob"_s, u"bpw"_s).isEmpty());
  // Only suites with forward secrecy: a client offering one whose key exchange is the
  // certificate's own RSA key gets no handshake.
  const auto handshake = [&](const QString& cipher, QSsl::SslProtocol protocol) {
    // Each handshake offers a single cipher suite on a single protocol version, so its success or
    // failure is down to that suite.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(trusted);
    ssl.setProtocol(protocol);
    ssl.setCiphers({QSslCipher(cipher)});
    QSslSocket socket;
    socket.setSslConfiguration(ssl);
    socket.connectToHostEncrypted(u"127.0.0.1"_s, service.Port());
    return socket.waitForEncrypted(10000);
  };
  // Checks that the local TLS library knows the plain-RSA suite, so a failed handshake below is
  // the service's refusal and not an unknown cipher.
  ASSERT_FALSE(QSslCipher(u"AES128-GCM-SHA256"_s).isNull());
  EXPECT_FALSE(handshake(u"AES128-GCM-SHA256"_s, QSsl::TlsV1_2));
  // ECDHE with TLS 1.2 and a TLS 1.3 suite both give forward secrecy and must succeed.
  EXPECT_TRUE(handshake(u"ECDHE-RSA-AES128-GCM-SHA256"_s, QSsl::TlsV1_2));
  EXPECT_TRUE(handshake(u"TLS_AES_128_GCM_SHA256"_s, QSsl::TlsV1_3));
  // The program's own transport trusts only the system's certificates: this one is refused in
  // the handshake, before the call is sent.
  TSoapHttpSettings settings;
  settings.Endpoint = endpoint;
  TQtSoapTransport transport(settings);
  EXPECT_THROW(transport.Post(SoapActionFor(u"Login"_s), "<x/>"), ESoapTransportError);
  // Plain HTTP on the TLS port gets no SOAP answer.
  TSoapTestClient plain(service.Endpoint());
  // Plain HTTP sent to the TLS port gets no SOAP answer, so the call throws.
  EXPECT_THROW(plain.Call(u"Login"_s, Values({{u"Username"_s, u"bob"_s}})), Exception);
}

}  // namespace
}  // namespace qvpsync::test
