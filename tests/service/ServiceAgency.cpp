#include "ServiceAgency.h"

#include <gtest/gtest.h>

namespace qvpsync::test {

using namespace Qt::Literals::StringLiterals;

void SetUpAgency(const QString& store) {
  ASSERT_EQ(RunServiceAdmin(
                store, {u"add-user"_s, u"alice"_s, u"--description"_s, u"Head office"_s}, "apw\n"),
            0);
  ASSERT_EQ(RunServiceAdmin(store, {u"add-user"_s, u"bob"_s}, "bpw\n"), 0);
  ASSERT_EQ(RunServiceAdmin(store, {u"add-user"_s, u"mallory"_s}, "mpw\n"), 0);
  ASSERT_EQ(RunServiceAdmin(store, {u"add-user"_s, u"eve"_s}, "epw\n"), 0);
  ASSERT_EQ(RunServiceAdmin(store, {u"register-database"_s, Primary, u"--user"_s, u"alice"_s}), 0);
  ASSERT_EQ(RunServiceAdmin(store, {u"register-database"_s, Copy, u"--user"_s, u"bob"_s,
                                    u"--primary"_s, Primary}),
            0);
  ASSERT_EQ(RunServiceAdmin(store, {u"register-database"_s, Foreign, u"--user"_s, u"eve"_s}), 0);
}

TAgencyOnService::TAgencyOnService(const QStringList& serveArgs) {
  SetUpAgency(Store.Url());
  Service = std::make_unique<TServiceProcess>(Store.Url(), serveArgs);
  Client = std::make_unique<TSoapTestClient>(Service->Endpoint());
  Alice = Login(*Client, u"alice"_s, u"apw"_s);
  Bob = Login(*Client, u"bob"_s, u"bpw"_s);
}

QString Login(TSoapTestClient& client, const QString& user, const QString& password,
              int expectedCode) {
  const auto out = client.Call(u"Login"_s, Values({{u"Username"_s, user},
                                                   {u"Password"_s, password},
                                                   {u"SessionID"_s, QString()},
                                                   {u"ClientVer"_s, u"0.1.0.0"_s}}));
  EXPECT_EQ(out.Int(u"ErrorCode"_s), expectedCode) << user.toStdString();
  return out.Text(u"return"_s);
}

TSoapValues With(const QString& user, const QString& session,
                 std::initializer_list<std::pair<QString, TSoapValue>> parts) {
  return With(user, session, Values(parts));
}

TSoapValues With(const QString& user, const QString& session, TSoapValues parts) {
  for (const QString& name : {u"Username"_s, u"UserName"_s})
    parts.Set(name, user);
  for (const QString& name : {u"SessionID"_s, u"SessionId"_s})
    parts.Set(name, session);
  return parts;
}

int Code(const TSoapValues& out) {
  return out.Int(u"return"_s);
}

QByteArray TestFile(int size) {
  QByteArray data(size, '\0');
  for (int i = 0; i < size; ++i)
    data[i] = char((i * 131 + i / 7) & 0xFF);
  return data;
}

TSoapValues UploadRequest(const QString& session, qint64 size, int startNo) {
  return With(u"alice"_s, session,
              {{u"FromDBGUID"_s, Primary},
               {u"ToDBGUID"_s, Copy},
               {u"PLXVersion"_s, u"7.1"_s},
               {u"QVPVersion"_s, u"12.4.0.18"_s},
               {u"SyncDBVersion"_s, 14},
               {u"SyncOutFileVersion"_s, 33},
               {u"StartUpLogNo"_s, startNo},
               {u"FileSize"_s, size},
               {u"DownloadNo"_s, 0},
               {u"UploadChunkSize"_s, 0}});
}

int UploadChunk(TSoapTestClient& client, const QString& session, int downloadNo, int n,
                const QByteArray& bytes) {
  return Code(client.Call(u"UploadFileChunk"_s,
                          With(u"alice"_s, session,
                               {{u"FromDBGuid"_s, Primary},
                                {u"ToDBGuid"_s, Copy},
                                {u"DownloadNo"_s, downloadNo},
                                {u"ChunkNo"_s, n},
                                {u"DataFile"_s, bytes},
                                {u"ChunkFilename"_s, u"SO_0001_0002._%1"_s.arg(n)}})));
}

int Fulfil(TSoapTestClient& client, const QString& session, int downloadNo, int totalChunks) {
  return Code(
      client.Call(u"FulfillRequest"_s, With(u"alice"_s, session,
                                            {{u"FromDBGuid"_s, Primary},
                                             {u"ToDBGuid"_s, Copy},
                                             {u"PLXVersion"_s, u"7.1"_s},
                                             {u"QVPVersion"_s, u"12.4.0.18"_s},
                                             {u"OrigFilename"_s, u"/tmp/out/SO_0001_0002.sync"_s},
                                             {u"SyncExeFileVersion"_s, u"0.1.0.0"_s},
                                             {u"SyncDBVersion"_s, 14},
                                             {u"SyncOutFileVersion"_s, 33},
                                             {u"StartUpLogNo"_s, 100},
                                             {u"EndUpLogNo"_s, 140},
                                             {u"DownloadNo"_s, downloadNo},
                                             {u"TotalChunks"_s, totalChunks}})));
}

int AskForChanges(TSoapTestClient& client, const QString& session, int startNo) {
  return Code(client.Call(u"SyncRequest"_s, With(u"bob"_s, session,
                                                 {{u"ToDBGuid"_s, Copy},
                                                  {u"FromDBGuid"_s, Primary},
                                                  {u"PLXVersion"_s, u"7.1"_s},
                                                  {u"QVPVersion"_s, u"12.4.0.18"_s},
                                                  {u"SyncExeVersion"_s, u"0.1.0.0"_s},
                                                  {u"SyncDBVersion"_s, 14},
                                                  {u"SyncOutFileVersion"_s, 33},
                                                  {u"StartUpLogNo"_s, startNo}})));
}

}  // namespace qvpsync::test
