// One sync-file-sized payload through the program's own web-service client and through the
// directory transfer's move, for the comparison with the raw transfer of qvpsync_bench_service:
//   qvpsync_bench_wsclient URL MEGABYTES
// The store must hold alice/apw (primary PRIMARY) and bob/bpw (copy COPY), as
// bench/service_compare.sh sets them up. Prints seconds and MB/s of upload, download and the
// directory move.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "platform/Clock.h"
#include "transfer/FileRoutines.h"
#include "webservice/ResultCodes.h"
#include "webservice/WebServiceClient.h"

using namespace qvpsync;
using namespace Qt::Literals::StringLiterals;

namespace {

std::unique_ptr<TWebServiceClient> LoggedIn(const QString& url, const QString& user,
                                            const QString& pw) {
  TWebServiceClientSettings settings;
  settings.UrlAddr = url;
  auto client = std::make_unique<TWebServiceClient>(settings, SystemClock());
  if (client->Login(user, pw) != WsResultOk) {
    std::fprintf(stderr, "login %s failed\n", qPrintable(user));
    std::exit(2);
  }
  return client;
}

void Print(const char* what, qint64 ms, qint64 bytes) {
  std::printf("%-10s %8.3f s  %8.1f MB/s\n", what, ms / 1000.0,
              bytes / 1e6 / (ms > 0 ? ms / 1000.0 : 1e-3));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s URL MEGABYTES\n", argv[0]);
    return 2;
  }
  const QString url = QString::fromLocal8Bit(argv[1]);
  const qint64 bytes = QByteArray(argv[2]).toLongLong() * 1000 * 1000;
  QTemporaryDir dir;
  const QString source = dir.filePath(u"F.tsf"_s);
  {
    QFile f(source);
    f.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
      block[i] = char((i * 2654435761u) >> 13);
    for (qint64 done = 0; done < bytes; done += block.size())
      f.write(block.left(std::min<qint64>(block.size(), bytes - done)));
  }
  auto head = LoggedIn(url, u"alice"_s, u"apw"_s);
  auto branch = LoggedIn(url, u"bob"_s, u"bpw"_s);
  branch->Request(u"COPY"_s, u"PRIMARY"_s, u"1"_s, u"1"_s, 14, 33, 1);

  QElapsedTimer timer;
  timer.start();
  QFile in(source);
  in.open(QIODevice::ReadOnly);
  int downloadNo = 0, chunkSize = 0;
  int code = head->RequestUpload(u"PRIMARY"_s, u"COPY"_s, u"1"_s, u"1"_s, 14, 33, 1, in.size(),
                                 downloadNo, chunkSize);
  if (code == WsResultOk)
    code = head->UploadFile(u"PRIMARY"_s, u"COPY"_s, u"1"_s, u"1"_s, source, 14, 33, 1, 9,
                            downloadNo, chunkSize, in);
  if (code != WsResultOk) {
    std::fprintf(stderr, "upload failed: %d\n", code);
    return 1;
  }
  Print("upload", timer.restart(), bytes);
  QFile out(dir.filePath(u"down.tsf"_s));
  out.open(QIODevice::WriteOnly);
  TWSDownloadFacts facts;
  code = branch->Download(u"COPY"_s, u"PRIMARY"_s, 14, 1, facts, out);
  out.close();
  if (code != WsResultOk) {
    std::fprintf(stderr, "download failed: %d\n", code);
    return 1;
  }
  branch->CompleteDownload(u"COPY"_s, u"PRIMARY"_s);
  Print("download", timer.restart(), bytes);
  // The directory transfer between two directories on another file system would copy; a copy is
  // what it costs at most.
  MoveFileReplacing(source, dir.filePath(u"moved/F.tsf"_s), TFileOperation::Copy);
  Print("directory", timer.restart(), bytes);
  return 0;
}
