// Feeds bytes as a whole sync stream through the document reader (header, table definitions,
// records, refresh list, terminator) and decodes every record block it returns. The same bytes
// are read twice, from memory and from a file through the read-ahead buffer, and both reads must
// agree. Damaged input may only end in ESyncFileError (ESyncStreamError); anything else, a crash, a
// sanitizer report or a hang is a fault.

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTimeZone>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include "syncfile/SyncFileError.h"
#include "syncfile/SyncStreamDocument.h"
#include "syncfile/SyncStreamReader.h"

using namespace qvpsync;

namespace {

// One scratch file for the whole run, rewritten by every input.
QFile* ScratchFile() {
  static QFile* file = [] {
    char pattern[] = "/tmp/qvpsync-fuzz-stream.XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) {
      std::perror("mkstemp");
      std::abort();
    }
    ::unlink(pattern);
    auto* opened = new QFile;
    if (!opened->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
      std::abort();
    }
    return opened;
  }();
  return file;
}

struct TOutcome {
  std::optional<TSyncStreamDocument> Document;
  QString Error;
  qint64 ErrorOffset = -1;
};

TOutcome ReadAll(TSyncStreamReader& reader) {
  TOutcome outcome;
  try {
    TSyncStreamDocument document = TSyncStreamDocument::ReadFrom(reader);
    for (const TSyncStreamRecord& record : document.Records) {
      try {
        (void)DecodeRecordBlock(record, document.FindTable(record.TableName));
      } catch (const ESyncFileError&) {
        // a damaged block is reported when Sync In reaches it; the stream itself read fine
      }
    }
    outcome.Document = std::move(document);
  } catch (const ESyncStreamError& error) {
    outcome.Error = error.Message();
    outcome.ErrorOffset = error.Offset();
  } catch (const ESyncFileError& error) {
    outcome.Error = error.Message();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

  QByteArray copy = bytes;
  QBuffer memory(&copy);
  memory.open(QIODevice::ReadOnly);
  TSyncStreamReader memoryReader(&memory);
  memoryReader.SetTimeZone(QTimeZone::utc());
  const TOutcome fromMemory = ReadAll(memoryReader);

  // The read-ahead path: a run size chosen by the input (small sizes force many refills).
  QFile* file = ScratchFile();
  file->resize(0);
  file->seek(0);
  if (file->write(bytes) != bytes.size() || !file->flush() || !file->seek(0)) {
    std::abort();
  }
  const qint64 readAhead = size == 0 ? 0 : static_cast<qint64>(data[size - 1] % 40);
  TSyncStreamReader fileReader(file, false, readAhead);
  fileReader.SetTimeZone(QTimeZone::utc());
  const TOutcome fromFile = ReadAll(fileReader);

  if (fromMemory.Document.has_value() != fromFile.Document.has_value() ||
      fromMemory.Error != fromFile.Error || fromMemory.ErrorOffset != fromFile.ErrorOffset ||
      (fromMemory.Document &&
       !(fromMemory.Document->Records == fromFile.Document->Records &&
         fromMemory.Document->RefreshLines == fromFile.Document->RefreshLines &&
         fromMemory.Document->HeaderText == fromFile.Document->HeaderText &&
         fromMemory.Document->Tables.size() == fromFile.Document->Tables.size()))) {
    std::fprintf(
        stderr,
        "memory and read-ahead reads differ (read-ahead %lld):\n  memory: %s\n  file:   %s\n",
        static_cast<long long>(readAhead), qPrintable(fromMemory.Error),
        qPrintable(fromFile.Error));
    std::abort();
  }
  return 0;
}
