// Writes the seed corpus of the fuzz targets from the golden stream fixture:
//   fuzz_make_seeds <source root>
// stream_reader/: the fixture and a stream with no tables or records; zip_reader/: the fixture
// packed as a sync file, and the same with a comment and a second, stored entry.

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "base/Exception.h"
#include "syncfile/SyncFileComment.h"
#include "syncfile/SyncStreamDocument.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncStreamWriter.h"
#include "syncfile/SyncZipper.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvpsync;

namespace {

// Reads the whole file; if it cannot be opened, EInOutError is thrown, which main's catch reports
// before returning 1.
QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw EInOutError(u"cannot read "_s + path);
  }
  return file.readAll();
}

// A short write counts as a failure just like a failed open. No directories are created, so the
// corpus subdirectories must already exist.
void WriteFileBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    throw EInOutError(u"cannot write "_s + path);
  }
}

}  // namespace

// Exit codes are 2 for a wrong argument count, 1 for any Exception raised while reading or
// writing, and 0 once all four seeds are written.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <source root>\n");
    return 2;
  }
  try {
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QString corpus = root.filePath(u"tests/fuzz/corpus"_s);
    const QByteArray golden =
        ReadFileBytes(root.filePath(u"fixtures/golden/syncfile/every-entry-kind.stream"_s));
    WriteFileBytes(corpus + u"/stream_reader/every-entry-kind.stream"_s, golden);

    // The same header, nothing else.
    QByteArray goldenCopy = golden;
    // Parses the golden stream, then clears its tables, records and refresh lines, so the
    // rewritten stream keeps only the golden header.
    QBuffer in(&goldenCopy);
    in.open(QIODevice::ReadOnly);
    TSyncStreamReader reader(&in);
    TSyncStreamDocument empty = TSyncStreamDocument::ReadFrom(reader);
    empty.Tables.clear();
    empty.Records.clear();
    empty.RefreshLines.clear();
    QByteArray emptyBytes;
    {
      QBuffer out(&emptyBytes);
      out.open(QIODevice::WriteOnly);
      TSyncStreamWriter writer(&out);
      writer.SetBufferStreamEnabled(false);
      empty.WriteTo(writer);
      writer.FlushBuffer();
    }
    WriteFileBytes(corpus + u"/stream_reader/header-only.stream"_s, emptyBytes);

    // Temporary files live here and vanish when main returns; only the archives land in the
    // corpus.
    QTemporaryDir work;
    const QString stream = work.filePath(u"SYNC0001.dat"_s);
    WriteFileBytes(stream, golden);
    // A comment with a version, target GUID and log range 1 to 40 gives the zip target's comment
    // parser a well-formed case.
    TSyncFileComment comment;
    comment.QVPVer = u"0.1.0"_s;
    comment.ToGuid = u"{00000000-0000-0000-0000-000000000001}"_s;
    comment.StartUpLogNo = 1;
    comment.EndUpLogNo = 40;
    TSyncZipper zipper;
    zipper.CompressFile(stream, corpus + u"/zip_reader/sync-file.zip"_s, comment.ToText());
    const QString extra = work.filePath(u"extra.bin"_s);
    WriteFileBytes(extra, QByteArray("stored entry"));
    // The second archive has the stream plus extra.bin as a second entry and a plain KEY = VALUE
    // comment.
    zipper.CompressFiles({stream}, {extra}, u"KEY = VALUE"_s,
                         corpus + u"/zip_reader/two-entries.zip"_s);
  } catch (const Exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
