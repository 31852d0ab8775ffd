// Who may do what on the service, over real HTTP: the head office's initial sync out gives the
// branch its new copy and nothing of the head office's; only the administrator gives out
// primaries; sessions end when the administrator says so.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "ServiceAgency.h"
#include "ServiceFixture.h"
#include "support/Fakes.h"
#include "support/Printers.h"
#include "webservice/ResultCodes.h"
#include "webservice/SyncWebServiceClientRecords.h"
#include "webservice/WebServiceClient.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// Runs one administration command through RunServiceAdmin with `input` on its standard input
// (add-user and set-password take the password from it, as "pw\n" and "new\n" below), records a
// non-fatal failure naming the command when its exit status is not `expected`, and returns its
// standard output either way.
QString Admin(const QString& store, const QStringList& args, int expected = 0,
              const QByteArray& input = {}) {
  QString output;
  EXPECT_EQ(RunServiceAdmin(store, args, input, &output), expected)
      << args.join(u' ').toStdString();
  return output;
}

// The logins list-databases shows for `guid`, or "(none)" for a database it does not list.
QString LoginsOf(const QString& store, const QString& guid) {
  // Each line of list-databases is tab-separated and begins with the GUID; matching on GUID plus
  // tab keeps one GUID from matching as the prefix of a longer one, and section 3 returns
  // everything from the fourth field to the end of the line.
  for (const QString& line : Admin(store, {u"list-databases"_s}).split(u'\n')) {
    if (line.startsWith(guid + u'\t'))
      return line.section(u'\t', 3);
  }
  // "(none)" means the database is not listed at all, which differs from the empty string a listed
  // database with no logins gives (as after the unlink below).
  return u"(none)"_s;
}

// The code of an answer: ErrorCode where the operation has one, else its result.
int CodeOf(const QString& operation, const TSoapValues& out) {
  // RetrieveDownloadList reports its code in ErrorCode and its records in "return"; every other
  // operation tried here reports its code in "return".
  return operation == u"RetrieveDownloadList" ? out.Int(u"ErrorCode"_s) : Code(out);
}

// The head office holds the primary; branch2 a copy under it, whose file waits for the head
// office. The head office seeds a new copy for the branch through the program's own client, which
// asks for the branch to be linked to the primary as well as to the new copy: the branch gets
// the copy, and every call it makes as the head office is refused without changing anything.
TEST(ServiceAuthorisationTest, InitialSyncOutGivesTheBranchItsCopyAndNothingMore) {
  // newCopy is never registered by the administrator; it comes into being only through the
  // program's initial sync out below.
  const QString primary = u"{5E000000-0001-4000-8000-000000000001}"_s;
  const QString otherCopy = u"{5E000000-0002-4000-8000-000000000002}"_s;
  const QString newCopy = u"{5E000000-0003-4000-8000-000000000003}"_s;
  TSqliteStore store;
  for (const QString& user : {u"head"_s, u"branch"_s, u"branch2"_s})
    Admin(store.Url(), {u"add-user"_s, user}, 0, "pw\n");
  Admin(store.Url(), {u"register-database"_s, primary, u"--user"_s, u"head"_s});
  Admin(store.Url(),
        {u"register-database"_s, otherCopy, u"--user"_s, u"branch2"_s, u"--primary"_s, primary});
  // A chunk size of 1000 is smaller than the 2500-byte seed, so the seed cannot go up in a single
  // chunk.
  TServiceProcess service(store.Url(), {u"--chunk-size"_s, u"1000"_s});
  TSoapTestClient calls(service.Endpoint());

  const QString head = Login(calls, u"head"_s, u"pw"_s);
  const QString branch2 = Login(calls, u"branch2"_s, u"pw"_s);
  // The head office asks for changes from otherCopy to the primary, and must succeed.
  ASSERT_EQ(Code(calls.Call(u"SyncRequest"_s, With(u"head"_s, head,
                                                   {{u"ToDBGuid"_s, primary},
                                                    {u"FromDBGuid"_s, otherCopy},
                                                    {u"SyncDBVersion"_s, 14},
                                                    {u"SyncOutFileVersion"_s, 33},
                                                    {u"StartUpLogNo"_s, 7}}))),
            1);
  // branch2 then puts a 10-byte file for the primary on the service: one request, one chunk
  // holding all 10 bytes, and a fulfil naming that one chunk. It stays waiting for the head
  // office.
  const auto opened = calls.Call(u"RequestUpload"_s, With(u"branch2"_s, branch2,
                                                          {{u"FromDBGUID"_s, otherCopy},
                                                           {u"ToDBGUID"_s, primary},
                                                           {u"SyncDBVersion"_s, 14},
                                                           {u"SyncOutFileVersion"_s, 33},
                                                           {u"StartUpLogNo"_s, 7},
                                                           {u"FileSize"_s, qint64(10)}}));
  ASSERT_EQ(Code(opened), 1);
  // The waiting file's number is kept so that a case below can try to fetch it as the branch, and
  // so that the head office's list can be checked for it at the end.
  const int waitingNo = opened.Int(u"DownloadNo"_s);
  ASSERT_EQ(Code(calls.Call(u"UploadFileChunk"_s, With(u"branch2"_s, branch2,
                                                       {{u"FromDBGuid"_s, otherCopy},
                                                        {u"ToDBGuid"_s, primary},
                                                        {u"DownloadNo"_s, waitingNo},
                                                        {u"ChunkNo"_s, 1},
                                                        {u"DataFile"_s, "0123456789"_ba}}))),
            1);
  ASSERT_EQ(Code(calls.Call(u"FulfillRequest"_s, With(u"branch2"_s, branch2,
                                                      {{u"FromDBGuid"_s, otherCopy},
                                                       {u"ToDBGuid"_s, primary},
                                                       {u"OrigFilename"_s, u"SO.sync"_s},
                                                       {u"DownloadNo"_s, waitingNo},
                                                       {u"TotalChunks"_s, 1}}))),
            1);

  // The administrator's initial sync request is what allows the head office to seed a copy for the
  // branch.
  Admin(store.Url(), {u"create-initial-sync-request"_s, u"--user"_s, u"head"_s, u"--remote-user"_s,
                      u"branch"_s});
  QTemporaryDir dir;
  QFile seed(dir.filePath(u"seed.tis"_s));
  ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
  seed.write(TestFile(2500));
  seed.close();
  // The program's own client runs against the same endpoint, with a fake clock in place of real
  // time.
  TWebServiceClientSettings settings;
  settings.UrlAddr = service.Endpoint().toString();
  TFakeClock clock;
  TWebServiceClient program(settings, clock);
  ASSERT_EQ(program.Login(u"head"_s, u"pw"_s), WsResultOk);
  ASSERT_EQ(program.UploadInitialSyncOut(primary, newCopy, u"0.01.00 Build (001)"_s,
                                         seed.fileName(), 1, 3, u"117"_s, u"117"_s, 70, 33),
            WsResultOk);
  program.Logout();

  // After the seed, the primary still lists only the head office, and the new copy only the
  // branch: the link to the primary was not made.
  EXPECT_EQ(LoginsOf(store.Url(), primary), u"head"_s);
  EXPECT_EQ(LoginsOf(store.Url(), otherCopy), u"branch2"_s);
  EXPECT_EQ(LoginsOf(store.Url(), newCopy), u"branch"_s);
  // A snapshot of the registrations, compared after the refused calls to show they changed
  // nothing.
  const QString before = Admin(store.Url(), {u"list-databases"_s});

  const QString branch = Login(calls, u"branch"_s, u"pw"_s);
  // One refused call: Name labels failures through SCOPED_TRACE, Parts go in after the branch's
  // login and session, and Code is the refusal expected.
  struct TCase {
    const char* Name;
    QString Operation;
    TSoapValues Parts;
    int Code;
  };
  const TCase cases[] = {
      {"list the primary's files", u"RetrieveDownloadList"_s,
       Values({{u"ClientDBGuid"_s, primary}}), WsCode::InvalidToGuid},
      {"open another copy's file to the primary", u"RequestDownload"_s,
       Values({{u"FromDBGUID"_s, otherCopy}, {u"ToDBGUID"_s, primary}, {u"SyncDBVersion"_s, 14}}),
       WsCode::InvalidToGuid},
      {"fetch it", u"DownloadFileChunk"_s,
       Values({{u"ToDBGuid"_s, primary},
               {u"FromDBGuid"_s, otherCopy},
               {u"DownloadNo"_s, waitingNo},
               {u"ChunkNo"_s, 1}}),
       WsCode::InvalidToGuid},
      {"complete it", u"CompleteDownload"_s,
       Values({{u"ClientDBGuid"_s, primary}, {u"FromDBGuid"_s, otherCopy}}), WsCode::InvalidToGuid},
      {"ask for changes as the primary", u"SyncRequest"_s,
       Values({{u"ToDBGuid"_s, primary}, {u"FromDBGuid"_s, newCopy}}), WsCode::InvalidToGuid},
      {"upload as the primary", u"RequestUpload"_s,
       Values(
           {{u"FromDBGUID"_s, primary}, {u"ToDBGUID"_s, otherCopy}, {u"FileSize"_s, qint64(10)}}),
       WsCode::InvalidFromGuid},
      {"undo another copy's registration", u"UndoDatabaseRegistration"_s,
       Values({{u"ClientDBGuid"_s, primary}, {u"ToDBGuid"_s, otherCopy}}), WsCode::InvalidFromGuid},
      {"register a copy under the primary", u"RegisterDatabase"_s,
       Values({{u"DBGuid"_s, u"{5E000000-0009-4000-8000-000000000009}"_s},
               {u"PrimaryDBGuid"_s, primary}}),
       WsCode::RegisterFailed},
      {"register the primary again", u"RegisterDatabase"_s,
       Values({{u"DBGuid"_s, primary}, {u"PrimaryDBGuid"_s, primary}}), WsCode::RegisterFailed},
      {"link itself to another copy", u"LinkUserToDatabase"_s,
       Values({{u"DBGuid"_s, otherCopy}, {u"RemoteClientNo"_s, 2}}), WsCode::LinkUserFailed},
  };
  // Each call must return the expected refusal code, and must carry neither text in "return" nor
  // bytes in DataFile, so a refusal gives away no records or file data.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto out = calls.Call(c.Operation, With(u"branch"_s, branch, c.Parts));
    EXPECT_EQ(CodeOf(c.Operation, out), c.Code);
    EXPECT_TRUE(out.Text(u"return"_s).isEmpty() && out.Bytes(u"DataFile"_s).isEmpty());
  }
  // RetrieveSyncRequests is checked only for giving no text back for the primary.
  EXPECT_TRUE(calls
                  .Call(u"RetrieveSyncRequests"_s,
                        With(u"branch"_s, branch, {{u"ClientDBGuid"_s, primary}}))
                  .Text(u"return"_s)
                  .isEmpty());

  // The list-databases output is identical byte for byte, so no case registered, linked or undid
  // anything.
  EXPECT_EQ(Admin(store.Url(), {u"list-databases"_s}), before);
  // The head office still sees exactly one file, with the same number, so the branch's "complete
  // it" call did not remove it.
  const auto headList = ParseDownloadRecords(
      calls.Call(u"RetrieveDownloadList"_s, With(u"head"_s, head, {{u"ClientDBGuid"_s, primary}}))
          .Text(u"return"_s));
  ASSERT_EQ(headList.size(), 1);
  EXPECT_EQ(headList[0].DownloadNo, waitingNo);
  // The branch's own list for the new copy succeeds and holds one record: the seed uploaded by the
  // head office.
  const auto branchList = calls.Call(u"RetrieveDownloadList"_s,
                                     With(u"branch"_s, branch, {{u"ClientDBGuid"_s, newCopy}}));
  EXPECT_EQ(branchList.Int(u"ErrorCode"_s), 1);
  EXPECT_EQ(ParseDownloadRecords(branchList.Text(u"return"_s)).size(), 1);
}

// A login cannot claim a database identity for itself; the administrator gives each identity to
// a login, does not take one from another login unless told to, and sees every login it is
// linked to.
TEST(ServiceAuthorisationTest, OnlyTheAdministratorGivesOutDatabases) {
  const QString primary = u"{5E000000-0011-4000-8000-000000000011}"_s;
  const QString copy = u"{5E000000-0012-4000-8000-000000000012}"_s;
  TSqliteStore store;
  for (const QString& user : {u"alice"_s, u"bob"_s, u"carol"_s, u"mallory"_s})
    Admin(store.Url(), {u"add-user"_s, user}, 0, "pw\n");
  TServiceProcess service(store.Url());
  TSoapTestClient calls(service.Endpoint());
  // mallory holds no database, so registering a primary is refused and leaves no trace in
  // list-databases.
  const QString mallory = Login(calls, u"mallory"_s, u"pw"_s);
  EXPECT_EQ(Code(calls.Call(u"RegisterDatabase"_s,
                            With(u"mallory"_s, mallory,
                                 {{u"DBGuid"_s, primary}, {u"PrimaryDBGuid"_s, primary}}))),
            WsCode::RegisterFailed);
  EXPECT_FALSE(Admin(store.Url(), {u"list-databases"_s}).contains(primary));

  Admin(store.Url(), {u"register-database"_s, primary, u"--user"_s, u"alice"_s});
  // A second registration of the same GUID for another login fails with exit status 1 instead of
  // taking it from alice.
  Admin(store.Url(), {u"register-database"_s, primary, u"--user"_s, u"mallory"_s}, 1);
  Admin(store.Url(),
        {u"register-database"_s, copy, u"--user"_s, u"bob"_s, u"--primary"_s, primary});
  // The head office gives carol (client number 3) the copy too.
  const QString alice = Login(calls, u"alice"_s, u"pw"_s);
  // alice, holding the primary, links carol to the copy as remote client 3 over the service
  // itself.
  ASSERT_EQ(
      Code(calls.Call(u"LinkUserToDatabase"_s,
                      With(u"alice"_s, alice, {{u"DBGuid"_s, copy}, {u"RemoteClientNo"_s, 3}}))),
      1);
  const auto loginsOf = [&](const QString& guid) { return LoginsOf(store.Url(), guid); };
  EXPECT_EQ(loginsOf(primary), u"alice"_s);
  // A database's logins are listed comma-separated.
  EXPECT_EQ(loginsOf(copy), u"bob,carol"_s);
  // Registering the copy again, even for its current login, fails without --replace.
  Admin(store.Url(), {u"register-database"_s, copy, u"--user"_s, u"bob"_s, u"--primary"_s, primary},
        1);
  // With --replace, bob becomes the only login on the copy and carol's link is dropped.
  Admin(store.Url(), {u"register-database"_s, copy, u"--user"_s, u"bob"_s, u"--primary"_s, primary,
                      u"--replace"_s});
  EXPECT_EQ(loginsOf(copy), u"bob"_s);
  Admin(store.Url(), {u"unlink"_s, u"bob"_s, copy});
  // Unlinking the last login leaves the copy listed with an empty login field, which is why
  // QString() is expected here instead of "(none)".
  EXPECT_EQ(loginsOf(copy), QString());
  // Unlinking a link that no longer exists fails with exit status 1.
  Admin(store.Url(), {u"unlink"_s, u"bob"_s, copy}, 1);
}

// Sessions end when the administrator ends them, changes the login's password or removes the
// login, and, used or not, at their lifetime.
TEST(ServiceAuthorisationTest, SessionsEndOnTheAdministratorsWordAndAtTheirLifetime) {
  TSqliteStore store;
  for (const QString& user : {u"alice"_s, u"bob"_s, u"carol"_s})
    Admin(store.Url(), {u"add-user"_s, user}, 0, "pw\n");
  // The timing below treats this lifetime as 3 seconds.
  TServiceProcess service(store.Url(), {u"--session-lifetime"_s, u"3"_s});
  TSoapTestClient calls(service.Endpoint());
  // -2 for an ended session; a live one gets as far as the database check.
  const auto live = [&](const QString& user, const QString& session) {
    // CompleteDownload with a GUID no one holds fails at the database check for a live session.
    // Any code but InvalidSession therefore counts as live, and nothing is changed either way.
    return Code(calls.Call(u"CompleteDownload"_s,
                           With(user, session, {{u"ClientDBGuid"_s, u"{NONE}"_s}}))) !=
           WsCode::InvalidSession;
  };
  const QString alice = Login(calls, u"alice"_s, u"pw"_s);
  const QString bob = Login(calls, u"bob"_s, u"pw"_s);
  const QString carol = Login(calls, u"carol"_s, u"pw"_s);
  const QString sessions = Admin(store.Url(), {u"list-sessions"_s});
  for (const QString& user : {u"alice"_s, u"bob"_s, u"carol"_s})
    EXPECT_TRUE(sessions.contains(u"\n"_s + user + u"\t"_s)) << sessions.toStdString();

  Admin(store.Url(), {u"end-sessions"_s, u"alice"_s});
  EXPECT_FALSE(live(u"alice"_s, alice));
  EXPECT_TRUE(live(u"bob"_s, bob));
  Admin(store.Url(), {u"set-password"_s, u"bob"_s}, 0, "new\n");
  EXPECT_FALSE(live(u"bob"_s, bob));
  // The old password no longer logs in after set-password.
  Login(calls, u"bob"_s, u"pw"_s, WsCode::InvalidPassword);
  Admin(store.Url(), {u"remove-user"_s, u"carol"_s});
  EXPECT_FALSE(live(u"carol"_s, carol));
  // A removed login is refused as unknown, not for its password.
  Login(calls, u"carol"_s, u"pw"_s, WsCode::InvalidLogin);

  // The clock starts just before the fresh login, so it bounds the session's age from above.
  QElapsedTimer clock;
  clock.start();
  const QString fresh = Login(calls, u"bob"_s, u"new"_s);
  EXPECT_TRUE(live(u"bob"_s, fresh));
  // The session is used every 500 ms until 3.5 s have passed. Only the first 1.5 s are checked as
  // live, leaving the 3-second boundary unchecked; the final check shows that constant use does
  // not extend the lifetime.
  while (clock.elapsed() < 3500) {
    QThread::msleep(500);
    const bool used = live(u"bob"_s, fresh);  // kept in use all along
    if (clock.elapsed() < 1500) {
      EXPECT_TRUE(used);
    }
  }
  EXPECT_FALSE(live(u"bob"_s, fresh));
}

}  // namespace
}  // namespace qvpsync::test
