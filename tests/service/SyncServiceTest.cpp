/*
 * Runs the sync service in-process against a SQLite-backed store in a temporary directory, driven
 * by a fake clock, and checks password hashing apart from it. The fixture builds the store and
 * service, adds two users, and sends each SOAP operation through Call, which fills in the user and
 * session fields. Tests then run ordered sequences of calls and read tables back: session expiry,
 * the initial sync-out conversation, purging, checkpointing, flushing metrics and logging errors.
 * Password tests build stored-hash strings of the form name$rounds$salt$hash and verify them.
 */
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "PasswordHash.h"
#include "ServiceMetrics.h"
#include "ServiceStore.h"
#include "SyncService.h"
#include "support/Fakes.h"
#include "support/Printers.h"
#include "webservice/ResultCodes.h"
#include "webservice/SyncWebServiceClientRecords.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

// The head office's primary database; RegisterPair also makes it the primary_guid of Copy.
const QString Primary = u"{7A000000-0001-4000-8000-000000000001}"_s;
// The branch's copy of Primary; the conversation test registers it and links it to Primary.
const QString Copy = u"{7A000000-0002-4000-8000-000000000002}"_s;

// The service in-process on a fresh SQLite store with a fake clock: for lifetimes and the
// initial sync out conversation, where waiting for real time or a process would add nothing.
class TSyncServiceTest : public ::testing::Test {
protected:
  // Members are built in declaration order (FDir, FClock, FStore, FService), which this list
  // relies on: the store's path needs the directory, and the service takes the store and clock.
  // ChunkSize 4 splits the 6-byte seed file into two chunks. SessionIdleSeconds 600 and
  // RetentionSeconds 3600 are the limits the expiry and purge tests step just past.
  TSyncServiceTest()
      : FStore(u"sqlite:"_s + FDir.filePath(u"s.db"_s)), FService(FStore, FClock, [] {
          TServiceConfig c;
          c.ChunkSize = 4;
          c.SessionIdleSeconds = 600;
          c.RetentionSeconds = 3600;
          return c;
        }()) {
    // Both users get the password "pw", hashed with 1000 rounds. Client numbers 1 and 2 are the
    // only ones, so a RemoteClientNo of 99 names no user.
    AddUser(u"head"_s, 1);
    AddUser(u"branch"_s, 2);
  }

  void AddUser(const QString& name, int clientNo) {
    FStore.Exec(
        u"INSERT INTO users (name, description, password_hash, client_no) VALUES (?, ?, ?, ?)"_s,
        {name, name + u" office"_s, HashPassword(u"pw"_s, 1000), clientNo});
  }

  // Looks the operation up by name and fails the test if none exists. It then sets both spellings
  // of the user and session fields, so whichever one the operation reads is present. The session
  // defaults to empty and the user to head.
  TSoapValues Call(const QString& operation,
                   std::initializer_list<std::pair<QString, TSoapValue>> parts,
                   const QString& session = {}, const QString& user = u"head"_s) {
    TSoapRequest r;
    r.Operation = FindSoapOperation(operation);
    EXPECT_NE(r.Operation, nullptr) << operation.toStdString();
    for (const auto& [name, value] : parts)
      r.Values.Set(name, value);
    for (const QString& name : {u"Username"_s, u"UserName"_s})
      r.Values.Set(name, user);
    for (const QString& name : {u"SessionID"_s, u"SessionId"_s})
      r.Values.Set(name, session);
    return FService.Answer(r);
  }
  // An ErrorCode of 1 means the login succeeded; the new session ID comes back in "return".
  QString Login(const QString& user) {
    const auto out = Call(u"Login"_s, {{u"Password"_s, u"pw"_s}}, {}, user);
    EXPECT_EQ(out.Int(u"ErrorCode"_s), 1);
    return out.Text(u"return"_s);
  }
  // Operations put their result code in "return"; 1 means success throughout these tests.
  int Code(const TSoapValues& v) { return v.Int(u"return"_s); }

  QTemporaryDir FDir;
  TFakeClock FClock;
  TServiceStore FStore;
  TSyncService FService;
};

// The idle limit counts from the last use, not from login. At 1000 s after login the session still
// answers because only 500 s have passed since its last use. After 601 idle seconds,
// CompleteDownload reports InvalidSession as a code while GetUserDescription raises a SOAP fault.
TEST_F(TSyncServiceTest, SessionsExpireWhenIdleButLiveOnWhileUsed) {
  const QString s = Login(u"head"_s);
  FClock.Advance(500s);
  EXPECT_EQ(Call(u"GetUserDescription"_s, {}, s).Text(u"return"_s), u"head office"_s);
  FClock.Advance(500s);  // 1000 s after login, 500 s after the last use
  EXPECT_EQ(Call(u"GetUserDescription"_s, {}, s).Text(u"return"_s), u"head office"_s);
  FClock.Advance(601s);
  EXPECT_EQ(Code(Call(u"CompleteDownload"_s, {{u"ClientDBGuid"_s, Copy}}, s)),
            WsCode::InvalidSession);
  EXPECT_THROW(Call(u"GetUserDescription"_s, {}, s), ESoapFault);
}

TEST_F(TSyncServiceTest, InitialSyncOutConversationSeedsACopyForTheBranch) {
  // A pending init request, rec 7, for path 3 and remote client 2, with status -1 and empty GUIDs
  // that later calls fill in.
  FStore.Exec(
      u"INSERT INTO init_requests (rec_no, user_name, path_no, remote_client_no, client_guid, to_guid,"
      " from_guid_no, status, created_at) VALUES (7, 'head', 3, 2, '', '', 0, -1, 0)"_s);
  // The administrator gave the head office its primary.
  FStore.Exec(
      u"INSERT INTO databases (guid, description, primary_guid, path_no, guid_number, exe_version,"
      " registered_at) VALUES (?, '', ?, 0, 0, '', 0)"_s,
      {Primary, Primary});
  // Without this link the head login would own no database for the conversation to start from.
  FStore.Exec(u"INSERT INTO user_databases (user_name, guid) VALUES ('head', ?)"_s, {Primary});
  const QString s = Login(u"head"_s);
  // The pending request is visible and carries back the path, client and record numbers stored
  // above.
  EXPECT_TRUE(Call(u"IsInitialSyncOutRequestExist"_s, {}, s).Bool(u"return"_s));
  const auto pending = Call(u"GetInitialSyncOutRequest"_s, {}, s);
  ASSERT_EQ(Code(pending), 1);
  EXPECT_EQ(pending.Int(u"DbPathNo"_s), 3);
  EXPECT_EQ(pending.Int(u"RemoteClientNo"_s), 2);
  EXPECT_EQ(pending.Int(u"RecNo"_s), 7);

  // Its result is not checked; the conversation goes on to register both databases either way.
  Call(u"UndoDatabaseRegistration"_s, {{u"ClientDBGuid"_s, Primary}, {u"ToDBGuid"_s, Copy}}, s);
  // Registers under Primary with the request's path 3. The number given here is the one
  // UpdateDBGuidInitRequest later passes as FromDBGuidNo.
  const auto reg = [&](const QString& guid, int number) {
    return Code(Call(u"RegisterDatabase"_s,
                     {{u"Description"_s, u"head office"_s},
                      {u"DBGuid"_s, guid},
                      {u"SyncExeVersion"_s, u"0.01.00"_s},
                      {u"PrimaryDBGuid"_s, Primary},
                      {u"DBPathNo"_s, 3},
                      {u"DBGuidNumber"_s, number}},
                     s));
  };
  ASSERT_EQ(reg(Primary, 1), 1);
  ASSERT_EQ(reg(Copy, 2), 1);
  // Ties request 7 to the pair just registered.
  ASSERT_EQ(
      Code(Call(u"LinkDatabases"_s,
                {{u"RequestNo"_s, 7}, {u"PrimaryDBGuid"_s, Primary}, {u"CopyDBGuid"_s, Copy}}, s)),
      1);
  // Client 2 is the branch's client_no, so the copy becomes reachable by the branch login; 99
  // matches no user and fails.
  ASSERT_EQ(Code(Call(u"LinkUserToDatabase"_s, {{u"DBGuid"_s, Copy}, {u"RemoteClientNo"_s, 2}}, s)),
            1);
  EXPECT_EQ(
      Code(Call(u"LinkUserToDatabase"_s, {{u"DBGuid"_s, Copy}, {u"RemoteClientNo"_s, 99}}, s)),
      WsCode::LinkUserFailed);
  // Once created, the sync-in request is returned for the pair as one record aimed at Copy, with
  // start-up log number 0.
  ASSERT_EQ(Code(Call(u"CreateInitialSyncInRequest"_s,
                      {{u"ClientDBGuid"_s, Primary}, {u"ToDBGuid"_s, Copy}}, s)),
            1);
  const auto requests =
      ParseRequestRecords(Call(u"RetrieveInitialSyncOutRequests"_s,
                               {{u"ClientDBGuid"_s, Primary}, {u"DestinationDBGuid"_s, Copy}}, s)
                              .Text(u"return"_s));
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].ToDBGuid, Copy);
  EXPECT_EQ(requests[0].StartUpLogNo, 0);

  // The seed file goes up like any other, with zero versions.
  const auto up = Call(u"RequestUpload"_s,
                       {{u"FromDBGUID"_s, Primary},
                        {u"ToDBGUID"_s, Copy},
                        {u"PLXVersion"_s, u"0"_s},
                        {u"QVPVersion"_s, u"0"_s},
                        {u"SyncDBVersion"_s, 0},
                        {u"SyncOutFileVersion"_s, 0},
                        {u"StartUpLogNo"_s, 0},
                        {u"FileSize"_s, qint64(6)}},
                       s);
  // DownloadNo names this upload in every chunk call and in FulfillRequest.
  ASSERT_EQ(Code(up), 1);
  const int no = up.Int(u"DownloadNo"_s);
  // With ChunkSize 4, "seedfi" goes up as "seed" (offset 0) and then "fi" (mid(4,4) yields the 2
  // bytes left). This matches FileSize 6 and TotalChunks 2.
  for (int n = 1; n <= 2; ++n) {
    ASSERT_EQ(Code(Call(u"UploadFileChunk"_s,
                        {{u"FromDBGuid"_s, Primary},
                         {u"ToDBGuid"_s, Copy},
                         {u"DownloadNo"_s, no},
                         {u"ChunkNo"_s, n},
                         {u"DataFile"_s, QByteArray("seedfi").mid((n - 1) * 4, 4)},
                         {u"ChunkFilename"_s, u"x"_s}},
                        s)),
              1);
  }
  // Closes the upload with the chunk count sent above.
  ASSERT_EQ(Code(Call(u"FulfillRequest"_s,
                      {{u"FromDBGuid"_s, Primary},
                       {u"ToDBGuid"_s, Copy},
                       {u"OrigFilename"_s, u"ISO.zip"_s},
                       {u"DownloadNo"_s, no},
                       {u"TotalChunks"_s, 2}},
                      s)),
            1);
  // FromDBGuidNo 1 is the number Primary was registered with.
  EXPECT_EQ(Code(Call(u"UpdateDBGuidInitRequest"_s,
                      {{u"ClientDBGuid"_s, Primary},
                       {u"ToDBGuid"_s, Copy},
                       {u"RecNo"_s, 7},
                       {u"FromDBGuidNo"_s, 1}},
                      s)),
            1);
  // After status 0 is set, IsInitialSyncOutRequestExist turns false, so the request no longer
  // counts as pending.
  EXPECT_EQ(
      Code(Call(u"UpdateInitRequestStatus"_s,
                {{u"ToDBGuid"_s, Copy}, {u"FromDBGuid"_s, Primary}, {u"StatusNumber"_s, 0}}, s)),
      1);
  EXPECT_FALSE(Call(u"IsInitialSyncOutRequestExist"_s, {}, s).Bool(u"return"_s));

  // The branch's login now sees the copy and its seed file, whatever its schema version.
  const QString b = Login(u"branch"_s);
  // The branch reads with its own session and user name; the copy is visible to it through the
  // user link made above.
  const auto list = Call(u"RetrieveDownloadList"_s, {{u"ClientDBGuid"_s, Copy}}, b, u"branch"_s);
  EXPECT_EQ(list.Int(u"ErrorCode"_s), 1);
  // SyncDBVersion 14 differs from the 0 the seed was uploaded with, yet the download is granted.
  // The next call checks that a non-owner cannot register under Primary.
  EXPECT_EQ(Code(Call(u"RequestDownload"_s,
                      {{u"FromDBGUID"_s, Primary}, {u"ToDBGUID"_s, Copy}, {u"SyncDBVersion"_s, 14}},
                      b, u"branch"_s)),
            1);
  // The branch may not register copies under the head office's primary.
  EXPECT_EQ(Code(Call(u"RegisterDatabase"_s,
                      {{u"DBGuid"_s, u"{X}"_s}, {u"PrimaryDBGuid"_s, Primary}}, b, u"branch"_s)),
            WsCode::RegisterFailed);
}

TEST_F(TSyncServiceTest, CompletedFilesAreKeptForTheRetentionPeriodOnly) {
  // Row 1 is completed and closed now, row 2 is an unclosed upload (state 0), and row 3 is waiting
  // (state 1). The four bound values are rows 1's created and closed times and rows 2's and 3's
  // created times, all at the current fake time.
  FStore.Exec(
      u"INSERT INTO transfers (download_no, request_no, from_guid, to_guid, plx_version, qvp_version,"
      " sync_db_version, file_version, start_no, end_no, file_size, chunk_size, total_chunks, file_name,"
      " exe_file_version, state, created_at, closed_at) VALUES"
      " (1, 1, 'a', 'b', '', '', 0, 0, 0, 0, 1, 4, 1, '', '', 3, ?, ?),"
      " (2, 2, 'a', 'b', '', '', 0, 0, 0, 0, 1, 4, 1, '', '', 0, ?, NULL),"
      " (3, 3, 'a', 'b', '', '', 0, 0, 0, 0, 1, 4, 1, '', '', 1, ?, NULL)"_s,
      {FClock.NowUtc().toSecsSinceEpoch(), FClock.NowUtc().toSecsSinceEpoch(),
       FClock.NowUtc().toSecsSinceEpoch(), FClock.NowUtc().toSecsSinceEpoch()});
  // One chunk per transfer, so each has a file on disk that Purge must remove or keep.
  for (int no : {1, 2, 3})
    FStore.PutChunk(no, 1, 0, u"x"_s, "z");
  // Chunk data is stored in files named by download number under a directory beside the database
  // file.
  const auto chunkFile = [&](int no) {
    return QFile::exists(FDir.filePath(u"s.db-chunks/%1"_s.arg(no)));
  };
  // Nothing is older than the 3600 s retention yet.
  EXPECT_EQ(FService.Purge(), 0);
  // 3601 s takes rows 1 and 2 past retention; row 3 survives because it is waiting.
  FClock.Advance(3601s);
  EXPECT_EQ(FService.Purge(),
            2);  // the completed one and the abandoned upload; the waiting file stays
  // Only transfer 3's chunk row is left, and its file with it.
  EXPECT_EQ(FStore.Scalar(u"SELECT COUNT(*) FROM chunks"_s)->toInt(), 1);
  EXPECT_EQ(FStore.Scalar(u"SELECT download_no FROM transfers"_s)->toInt(), 3);
  EXPECT_FALSE(chunkFile(1) || chunkFile(2));
  EXPECT_TRUE(chunkFile(3));
}

// The chunks reach the database file when the workers copy the log back, not before: below the
// threshold the file holds only the tables, past it everything written.
TEST_F(TSyncServiceTest, ChunksAreCopiedIntoTheDatabaseFileOffTheCalls) {
  // Half a mebibyte per row, so the threshold is reached in a countable number of inserts.
  const QByteArray chunk(512 * 1024, 'c');
  const auto fileSize = [&] { return QFileInfo(FDir.filePath(u"s.db"_s)).size(); };
  // Size of the database file holding only the tables, before any chunk is written.
  const qint64 empty = fileSize();
  int n = 0;
  // Writes whole chunks until at least the given bytes have gone in, ceil(bytes / 512 KiB) rows,
  // each with a fresh chunk number.
  const auto write = [&](qint64 bytes) {
    for (qint64 written = 0; written < bytes; written += chunk.size())
      FStore.Exec(u"INSERT INTO chunks (download_no, chunk_no, name, data) VALUES (1, ?, 'F', ?)"_s,
                  {++n, chunk});
  };
  // Leaves the log just below CheckpointBytes, so CheckpointIfDue must leave the database file
  // untouched.
  write(TServiceStore::CheckpointBytes - chunk.size());
  FStore.CheckpointIfDue();
  EXPECT_EQ(fileSize(), empty);
  // One more chunk crosses the threshold; the checkpoint then copies everything written into the
  // file.
  write(chunk.size());
  FStore.CheckpointIfDue();
  EXPECT_GE(fileSize(), empty + TServiceStore::CheckpointBytes);
}

// The head office's primary and the branch's copy under it, each given to its login.
void RegisterPair(TServiceStore& store) {
  // Both rows take Primary as their primary_guid, so the primary is its own primary, and each
  // login owns exactly one of the two.
  for (const auto& [user, guid] : {std::pair{u"head"_s, Primary}, std::pair{u"branch"_s, Copy}}) {
    store.Exec(
        u"INSERT INTO databases (guid, description, primary_guid, path_no, guid_number, exe_version,"
        " registered_at) VALUES (?, '', ?, 0, 0, '', 0)"_s,
        {guid, Primary});
    store.Exec(u"INSERT INTO user_databases (user_name, guid) VALUES (?, ?)"_s, {user, guid});
  }
}

// What the metrics count reaches the store when flushed: contacts into each database's status
// (never moved back), bytes into the hour's history with a sample of the files waiting. The
// history leaves with the log's retention, a status row with its database.
TEST_F(TSyncServiceTest, ActivityGoesIntoTheHourlyHistoryAndLeavesWithTheLog) {
  RegisterPair(FStore);
  // Only the service given these metrics flushes them; FService has none.
  TServiceMetrics metrics;
  TSyncService counted(FStore, FClock, FService.Config(), &metrics);
  // Status and history rows are looked up by the upper-cased GUID, as the assertions below do.
  const QString p = Primary.toUpper(), c = Copy.toUpper();
  const qint64 start = FClock.NowUtc().toSecsSinceEpoch();
  // Returns an empty list when the database has no row for that hour, so a missing row and a row
  // of zeros compare differently.
  const auto history = [&](const QString& guid, qint64 hour) {
    QSqlQuery q = FStore.Exec(
        u"SELECT waiting_files, waiting_bytes, bytes_up, bytes_down FROM history"
        " WHERE guid = ? AND hour = ?"_s,
        {guid, hour});
    return q.next() ? QList<qint64>{q.value(0).toLongLong(), q.value(1).toLongLong(),
                                    q.value(2).toLongLong(), q.value(3).toLongLong()}
                    : QList<qint64>{};
  };
  // Two flushes in the same hour add up: 100+50 bytes up and 0+20 down. The earlier contact time
  // given second leaves last_contact at start.
  metrics.NoteContact(p, start);
  metrics.AddFileBytes(p, 100, 0);
  counted.FlushActivity();
  metrics.NoteContact(p, start - 30);
  metrics.AddFileBytes(p, 50, 20);
  counted.FlushActivity();
  EXPECT_EQ(history(p, start), (QList<qint64>{0, 0, 150, 20}));
  // The copy had no activity but still gets a row of zeros for the hour.
  EXPECT_EQ(history(c, start), (QList<qint64>{0, 0, 0, 0}));
  EXPECT_EQ(
      FStore.Scalar(u"SELECT last_contact FROM site_status WHERE guid = ?"_s, {p})->toLongLong(),
      start);

  // A waiting 500-byte transfer to Copy, which the next hour's flush records as one file and 500
  // bytes on the copy's row.
  FStore.Exec(
      u"INSERT INTO transfers (download_no, request_no, from_guid, to_guid, plx_version, qvp_version,"
      " sync_db_version, file_version, start_no, end_no, file_size, chunk_size, total_chunks,"
      " file_name, exe_file_version, state, created_at) VALUES"
      " (1, 1, ?, ?, '', '', 0, 0, 0, 0, 500, 4, 125, 'f', '', 1, ?)"_s,
      {Primary, Copy, start});
  FClock.Advance(3600s);
  counted.FlushActivity();
  EXPECT_EQ(history(c, start + 3600), (QList<qint64>{1, 500, 0, 0}));
  // A later flush leaves the earlier hour's row unchanged.
  EXPECT_EQ(history(p, start), (QList<qint64>{0, 0, 150, 20}));

  // With the copy unregistered, Purge drops its status row; the primary's row stays.
  FStore.Exec(u"DELETE FROM databases WHERE guid = ?"_s, {Copy});
  // Past LogRetentionSeconds, every history row up to the second hour is gone.
  FClock.Advance(std::chrono::seconds(FService.Config().LogRetentionSeconds + 1));
  FService.Purge();
  EXPECT_EQ(
      FStore.Scalar(u"SELECT COUNT(*) FROM history WHERE hour <= ?"_s, {start + 3600})->toInt(), 0);
  EXPECT_EQ(FStore.Scalar(u"SELECT COUNT(*) FROM site_status WHERE guid = ?"_s, {c})->toInt(), 0);
  EXPECT_EQ(FStore.Scalar(u"SELECT COUNT(*) FROM site_status WHERE guid = ?"_s, {p})->toInt(), 1);
}

// An error a site logs is its own databases' last error, never another login's: naming the
// primary does not put the branch's words on the head office's row.
TEST_F(TSyncServiceTest, ALoggedErrorBelongsToTheCallersDatabasesAlone) {
  RegisterPair(FStore);
  // Every log below is sent as the branch, which owns only Copy.
  const QString branch = Login(u"branch"_s);
  const auto log = [&](const QString& type, const QString& text, const QString& guid) {
    Call(u"CreateLog"_s,
         {{u"SessionLogId"_s, u"G"_s},
          {u"SessionType"_s, type},
          {u"LogDescription"_s, text},
          {u"FromDBGuid"_s, guid},
          {u"ToDBGuid"_s, guid}},
         branch, u"branch"_s);
  };
  // An absent status row reads as an empty string.
  const auto lastError = [&](const QString& guid) {
    return FStore.Scalar(u"SELECT error_text FROM site_status WHERE guid = ?"_s, {guid.toUpper()})
        .value_or(QString())
        .toString();
  };
  // Naming Primary still lands the error on the caller's own database; the head office's row gets
  // nothing.
  log(u"E"_s, u"blames the head office"_s, Primary);
  EXPECT_EQ(lastError(Primary), QString());
  EXPECT_EQ(lastError(Copy), u"blames the head office"_s);
  // A non-error type leaves the last error as it was.
  log(u"I"_s, u"only a notice"_s, Copy);
  EXPECT_EQ(lastError(Copy), u"blames the head office"_s);
  // The GUID matches regardless of case.
  log(u"E"_s, u"its own"_s, Copy.toLower());
  EXPECT_EQ(lastError(Copy), u"its own"_s);
}

TEST(PasswordHashTest, StoresNoClearTextAndChecksStrictly) {
  // 1000 rounds; the output carries its own salt, so the same password hashes differently each
  // time.
  const QString stored = HashPassword(u"s3cret"_s, 1000);
  EXPECT_FALSE(stored.contains(u"s3cret"_s));
  EXPECT_NE(stored, HashPassword(u"s3cret"_s, 1000));  // salted
  EXPECT_TRUE(VerifyPassword(u"s3cret"_s, stored));
  // A trailing space counts as a different password.
  EXPECT_FALSE(VerifyPassword(u"s3cret "_s, stored));
  // Each malformed stored value is rejected rather than matched: empty, without fields, zero
  // rounds, an over-large round count, and another scheme name.
  for (const QString& bad : {QString(), u"plain"_s, u"pbkdf2-sha256$0$AA==$AA=="_s,
                             u"pbkdf2-sha256$99999999999$AA==$AA=="_s, u"md5$1$x$y"_s})
    EXPECT_FALSE(VerifyPassword(u"s3cret"_s, bad)) << bad.toStdString();
}

// Hashes stored before must still verify: PBKDF2-HMAC-SHA256 values from an independent
// implementation (the first is the published test vector), over the key lengths around the
// hash's block size.
TEST(PasswordHashTest, DerivesTheStandardValues) {
  // Salt and Hash are base64, as they appear in the stored string.
  struct TCase {
    QString Password;
    const char* Salt;
    int Rounds;
    const char* Hash;
  };
  // Covers one and many rounds, an empty password, non-ASCII characters, and passwords of 64 and
  // 74 characters around SHA-256's 64-byte block.
  const TCase cases[] = {
      {u"passwd"_s, "c2FsdA==", 1, "VaoSfeqtOM/uFmNVLOG1ZscJqQSd5pRn4abmS2TZnIm="},
      {u"Password"_s, "TmFDbA==", 4096, "Q4zvBqtrBZTMvW7cq8FDeC3mhIjvqabAwuXAGRpAro0="},
      {QString(70, u'x') + u"long"_s, "MDEyMzQ1Njc4OWFiY2RlZg==", 1000,
       "DmHTOjzilNmc7vsQgPdid+XgFNa7c2eTHvqQO4CnonE="},
      {QString(), "eA==", 2, "DbJWPo0PmIefdmiayG9/ThLKNfe1jk/gcsT2jDqCYTE="},
      {u"p\u00e4ssw\u00f6rd"_s, "AAEC/w==", 10, "GqGyzKUZjslgFnhigrNEVTqqjx/5IY99BFgAXJOkmQs="},
      {QString(64, u'y'), "c2FsdA==", 3, "9ePAsSHh3jEYw4YQlkT2pGaLhdjpdDkHZ3bA6ReLYdc="},
  };
  for (const TCase& c : cases) {
    // Builds the same name$rounds$salt$hash layout that HashPassword's output is checked against.
    const QString stored = u"pbkdf2-sha256$%1$%2$%3"_s.arg(c.Rounds).arg(QLatin1StringView(c.Salt),
                                                                         QLatin1StringView(c.Hash));
    EXPECT_TRUE(VerifyPassword(c.Password, stored)) << stored.toStdString();
    // Any change to the password must fail against the same stored value.
    EXPECT_FALSE(VerifyPassword(c.Password + u"!"_s, stored)) << stored.toStdString();
  }
}

}  // namespace
}  // namespace qvpsync::test
