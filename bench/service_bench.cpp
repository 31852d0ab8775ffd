// Load for qvpsync-service over loopback HTTP, driven by bench/service_compare.sh:
//   qvpsync_bench_service transfer URL MEGABYTES   one file up and down in the chunks the service
//                                                 hands out, through the program's own client;
//                                                 prints MB/s and client CPU per chunk of each
//                                                 direction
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

#include <sys/resource.h>

#include "platform/Clock.h"
#include "platform/HeapTuning.h"
#include "webservice/ResultCodes.h"
#include "webservice/SoapCodec.h"
#include "webservice/SoapTransport.h"
#include "webservice/WebServiceClient.h"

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

TSoapValues V(std::initializer_list<std::pair<QString, TSoapValue>> parts) {
  TSoapValues v;
  for (const auto& [n, x] : parts)
    v.Set(n, x);
  return v;
}

// CPU seconds (user + system) of the whole process so far, every thread counted.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// One file up and down through the program's own client (TWebServiceClient: its chunk loop,
// retries, logging and transport), from a file and into a file as the program moves them.
int Transfer(const QUrl& url, int megabytes) {
  TWebServiceClientSettings settings;
  settings.UrlAddr = url.toString();
  TWebServiceClient head(settings, SystemClock()), branch(settings, SystemClock());
  if (head.Login(u"alice"_s, u"apw"_s) != WsResultOk ||
      branch.Login(u"bob"_s, u"bpw"_s) != WsResultOk)
    return std::fprintf(stderr, "login failed\n"), 1;
  QTemporaryFile source;
  if (!source.open())
    return std::fprintf(stderr, "no temporary file\n"), 1;
  QByteArray file(qsizetype(megabytes) * 1024 * 1024, '\0');
  for (qsizetype i = 0; i < file.size(); ++i)
    file[i] = char((i * 2654435761u) >> 13);
  source.write(file);
  source.flush();
  branch.Request(Copy, Primary, u"1"_s, u"1"_s, 14, 33, 1);  // a repeated request is fine
  int no = 0, chunk = 0;
  if (head.RequestUpload(Primary, Copy, u"1"_s, u"1"_s, 14, 33, 1, file.size(), no, chunk) !=
      WsResultOk)
    return std::fprintf(stderr, "RequestUpload failed\n"), 1;
  const int chunks = int((file.size() + chunk - 1) / chunk);

  QElapsedTimer t;
  double cpu = ProcessCpuSeconds();
  long faults = MinorFaults();
  t.start();
  if (const int code = head.UploadFile(Primary, Copy, u"1"_s, u"1"_s, u"F.sync"_s, 14, 33, 1, 1,
                                       no, chunk, source);
      code != WsResultOk)
    return std::fprintf(stderr, "upload failed: %d\n", code), 1;
  const double up = t.elapsed() / 1000.0;
  const double upCpu = ProcessCpuSeconds() - cpu;
  const long upFaults = MinorFaults() - faults;

  QTemporaryFile received;
  if (!received.open())
    return std::fprintf(stderr, "no temporary file\n"), 1;
  TWSDownloadFacts facts;
  cpu = ProcessCpuSeconds();
  faults = MinorFaults();
  t.restart();
  if (const int code = branch.Download(Copy, Primary, 14, 1, facts, received); code != WsResultOk)
    return std::fprintf(stderr, "download failed: %d\n", code), 1;
  const double down = t.elapsed() / 1000.0;
  const double downCpu = ProcessCpuSeconds() - cpu;
  const long downFaults = MinorFaults() - faults;
  branch.CompleteDownload(Copy, Primary);
  received.seek(0);
  if (received.readAll() != file)
    return std::fprintf(stderr, "the downloaded bytes differ\n"), 1;
  const double mb = file.size() / 1e6;
  std::printf("upload %.3f s %.1f MB/s, client CPU %.3f ms per chunk, %ld page faults\n", up,
              mb / up, upCpu * 1000 / chunks, upFaults);
  std::printf("download %.3f s %.1f MB/s, client CPU %.3f ms per chunk, %ld page faults\n",
              down, mb / down, downCpu * 1000 / chunks, downFaults);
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
