// Load for qvpsync-service over loopback HTTP, driven by bench/service_compare.sh:
//   qvpsync_bench_service transfer URL MEGABYTES   one file up and down in the chunks the service
//                                                 hands out; prints MB/s of each direction
//   qvpsync_bench_service logins URL CLIENTS SECONDS
//                                                 CLIENTS concurrent loops of Login +
//                                                 RetrieveDownloadList; prints pairs per second
// The store must hold the logins alice/apw (primary PRIMARY) and bob/bpw (copy COPY), as the
// script sets them up.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/HeapTuning.h"
#include "webservice/SoapCodec.h"
#include "webservice/SoapTransport.h"

using namespace qvpsync;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString Primary = u"PRIMARY"_s;
const QString Copy = u"COPY"_s;

QNetworkRequest SoapRequest(const QUrl& url, const QString& op) {
  QNetworkRequest r(url);
  r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml; charset=utf-8"));
  r.setRawHeader("SOAPAction", '"' + SoapActionFor(op).toUtf8() + '"');
  return r;
}

// One site's side of the conversation, through the transport the program itself uses.
class TClient {
public:
  explicit TClient(const QUrl& url) : FTransport(Settings(url)) {}
  TSoapValues Call(const QString& op, TSoapValues in) {
    for (const QString& n : {u"Username"_s, u"UserName"_s})
      in.Set(n, FUser);
    for (const QString& n : {u"SessionID"_s, u"SessionId"_s})
      in.Set(n, FSession);
    const TSoapOperation* o = FindSoapOperation(op);
    return ReadSoapResponse(*o, FTransport.Post(SoapActionFor(op), WriteSoapRequest(*o, in)));
  }
  void Login(const QString& user, const QString& password) {
    FUser = user;
    TSoapValues v;
    v.Set(u"Password"_s, password);
    FSession = Call(u"Login"_s, v).Text(u"return"_s);
  }

private:
  static TSoapHttpSettings Settings(const QUrl& url) {
    TSoapHttpSettings settings;
    settings.Endpoint = url;
    return settings;
  }

  TQtSoapTransport FTransport;
  QString FUser, FSession;
};

TSoapValues V(std::initializer_list<std::pair<QString, TSoapValue>> parts) {
  TSoapValues v;
  for (const auto& [n, x] : parts)
    v.Set(n, x);
  return v;
}

int Transfer(const QUrl& url, int megabytes) {
  TClient head(url), branch(url);
  head.Login(u"alice"_s, u"apw"_s);
  branch.Login(u"bob"_s, u"bpw"_s);
  QByteArray file(qsizetype(megabytes) * 1024 * 1024, '\0');
  for (qsizetype i = 0; i < file.size(); ++i)
    file[i] = char((i * 2654435761u) >> 13);
  branch.Call(u"SyncRequest"_s, V({{u"ToDBGuid"_s, Copy},
                                   {u"FromDBGuid"_s, Primary},
                                   {u"SyncDBVersion"_s, 14},
                                   {u"SyncOutFileVersion"_s, 33},
                                   {u"StartUpLogNo"_s, 1}}));
  const auto opened = head.Call(u"RequestUpload"_s, V({{u"FromDBGUID"_s, Primary},
                                                       {u"ToDBGUID"_s, Copy},
                                                       {u"SyncDBVersion"_s, 14},
                                                       {u"SyncOutFileVersion"_s, 33},
                                                       {u"StartUpLogNo"_s, 1},
                                                       {u"FileSize"_s, qint64(file.size())}}));
  const int no = opened.Int(u"DownloadNo"_s), chunk = opened.Int(u"UploadChunkSize"_s);
  if (opened.Int(u"return"_s) != 1 || chunk <= 0) {
    std::fprintf(stderr, "RequestUpload failed: %d\n", opened.Int(u"return"_s));
    return 1;
  }
  QElapsedTimer t;
  t.start();
  int n = 0;
  for (qsizetype pos = 0; pos < file.size(); pos += chunk) {
    ++n;
    const auto r = head.Call(u"UploadFileChunk"_s, V({{u"FromDBGuid"_s, Primary},
                                                      {u"ToDBGuid"_s, Copy},
                                                      {u"DownloadNo"_s, no},
                                                      {u"ChunkNo"_s, n},
                                                      {u"DataFile"_s, file.mid(pos, chunk)},
                                                      {u"ChunkFilename"_s, u"F._%1"_s.arg(n)}}));
    if (r.Int(u"return"_s) != 1)
      return std::fprintf(stderr, "chunk %d failed\n", n), 1;
  }
  head.Call(u"FulfillRequest"_s, V({{u"FromDBGuid"_s, Primary},
                                    {u"ToDBGuid"_s, Copy},
                                    {u"OrigFilename"_s, u"F.sync"_s},
                                    {u"SyncDBVersion"_s, 14},
                                    {u"SyncOutFileVersion"_s, 33},
                                    {u"StartUpLogNo"_s, 1},
                                    {u"DownloadNo"_s, no},
                                    {u"TotalChunks"_s, n}}));
  const double up = t.elapsed() / 1000.0;
  t.restart();
  branch.Call(u"RequestDownload"_s,
              V({{u"FromDBGUID"_s, Primary}, {u"ToDBGUID"_s, Copy}, {u"SyncDBVersion"_s, 14}}));
  // Into a file, as the program and curl write what they download.
  QTemporaryFile received;
  if (!received.open())
    return std::fprintf(stderr, "no temporary file\n"), 1;
  for (int k = 1;; ++k) {
    const auto r = branch.Call(u"DownloadFileChunk"_s, V({{u"ToDBGuid"_s, Copy},
                                                          {u"FromDBGuid"_s, Primary},
                                                          {u"DownloadNo"_s, no},
                                                          {u"ChunkNo"_s, k}}));
    const QByteArray bytes = r.Bytes(u"DataFile"_s);
    if (bytes.isEmpty())
      break;
    received.write(bytes);
  }
  const double down = t.elapsed() / 1000.0;
  branch.Call(u"CompleteDownload"_s, V({{u"ClientDBGuid"_s, Copy}, {u"FromDBGuid"_s, Primary}}));
  received.seek(0);
  if (received.readAll() != file)
    return std::fprintf(stderr, "the downloaded bytes differ\n"), 1;
  const double mb = file.size() / 1e6;
  std::printf("upload %.3f s %.1f MB/s\ndownload %.3f s %.1f MB/s\n", up, mb / up, down, mb / down);
  return 0;
}

// One client's loop: Login, then RetrieveDownloadList with the new session, again and again.
class TLoginLoop : public QObject {
public:
  TLoginLoop(const QUrl& url, const QElapsedTimer& clock, qint64 endMs, int& pairs)
      : FUrl(url), FClock(clock), FEndMs(endMs), FPairs(pairs) {
    Next();
  }

private:
  void Next() {
    if (FClock.elapsed() >= FEndMs)
      return;
    const TSoapOperation* login = FindSoapOperation(u"Login");
    auto* reply = FManager.post(
        SoapRequest(FUrl, login->Name),
        WriteSoapRequest(*login, V({{u"Username"_s, u"bob"_s}, {u"Password"_s, u"bpw"_s}})));
    connect(reply, &QNetworkReply::finished, this, [this, reply, login] {
      reply->deleteLater();
      const QString session = ReadSoapResponse(*login, reply->readAll()).Text(u"return"_s);
      const TSoapOperation* list = FindSoapOperation(u"RetrieveDownloadList");
      auto* second = FManager.post(SoapRequest(FUrl, list->Name),
                                   WriteSoapRequest(*list, V({{u"Username"_s, u"bob"_s},
                                                              {u"SessionID"_s, session},
                                                              {u"ClientDBGuid"_s, Copy}})));
      connect(second, &QNetworkReply::finished, this, [this, second] {
        second->deleteLater();
        if (FClock.elapsed() < FEndMs)
          ++FPairs;
        Next();
      });
    });
  }

  QUrl FUrl;
  const QElapsedTimer& FClock;
  qint64 FEndMs;
  int& FPairs;
  QNetworkAccessManager FManager;  // one connection per client
};

int Logins(const QUrl& url, int clients, int seconds) {
  QElapsedTimer clock;
  clock.start();
  int pairs = 0;
  std::vector<std::unique_ptr<TLoginLoop>> loops;
  for (int i = 0; i < clients; ++i)
    loops.push_back(std::make_unique<TLoginLoop>(url, clock, seconds * 1000, pairs));
  QEventLoop loop;
  QTimer::singleShot((seconds + 2) * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  std::printf("%d clients: %.1f Login+RetrieveDownloadList pairs/s\n", clients,
              pairs / double(seconds));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  KeepTransferBuffersInTheHeap();  // as the program's main does
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();
  if (a.size() >= 4 && a[1] == u"transfer")
    return Transfer(QUrl(a[2]), a[3].toInt());
  if (a.size() >= 5 && a[1] == u"logins")
    return Logins(QUrl(a[2]), a[3].toInt(), a[4].toInt());
  std::fprintf(stderr,
               "usage: qvpsync_bench_service transfer URL MB | logins URL CLIENTS SECONDS\n");
  return 2;
}
