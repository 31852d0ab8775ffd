/*
 * Implements the fakes a run log is built with, and helpers that read back what tests wrote.
 * TLogTestEnvironment hands its fakes to each TSyncLog through Platform() and points the log's
 * cache at its temporary folder. ReadEventFile and ReadLines parse files on disk.
 */
#include "support/Fakes.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <stdexcept>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace qvpsync::test {

TFakeClock::TFakeClock() : FNow(QDate(2021, 7, 29), QTime(10, 0), QTimeZone::utc()) {}

TEventReportResult TMemoryEventSink::Report(const TEventRecord& record) {
  // Throwing comes before keeping, so a report that throws leaves no record.
  if (Throw)
    throw std::runtime_error("event sink broken");
  Records.append(record);
  // With FailCount 2, the next two reports return failure with FailError and the third succeeds;
  // all three are kept.
  if (FailCount > 0) {
    --FailCount;
    return {false, FailError};
  }
  return {};
}

QList<TFileEventRecord> ReadEventFile(const QString& path) {
  QList<TFileEventRecord> records;
  const QStringList lines = ReadLines(path);
  // Points into records; it is reset after each append and cleared when a text block ends, so
  // lines after that are ignored until the next marker.
  TFileEventRecord* current = nullptr;
  bool inText = false;
  QStringList text;
  for (const QString& line : lines) {
    if (line == u"QVPSYNC EVENT"_s) {
      records.append(TFileEventRecord());
      current = &records.last();
      inText = false;
      text.clear();
      continue;
    }
    if (!current)
      continue;
    if (inText) {
      // A record whose text is not ended by an empty line keeps an empty Text.
      if (line.isEmpty()) {  // end of the block
        current->Text = text.join(u'\n');
        current = nullptr;
        continue;
      }
      // Text lines lose their first two characters, e.g. "  foo" gives "foo".
      text.append(line.mid(2));
      continue;
    }
    // The offsets are the prefix lengths, e.g. "EventId: 7" read from position 9 gives 7.
    if (line.startsWith(u"Source: "_s))
      current->Source = line.mid(8);
    else if (line.startsWith(u"Type: "_s))
      current->Type = line.mid(6);
    else if (line.startsWith(u"EventId: "_s))
      current->EventId = line.mid(9).toInt();
    else if (line.startsWith(u"Category: "_s))
      current->Category = line.mid(10).toInt();
    else if (line == u"Text:"_s)
      inText = true;
  }
  return records;
}

TLogTestEnvironment::TLogTestEnvironment() = default;

std::unique_ptr<TSyncLog> TLogTestEnvironment::MakeLog() {
  auto log = std::make_unique<TSyncLog>(Platform());
  log->SetCacheDirectory(Dir.path());
  return log;
}

QStringList TLogTestEnvironment::Files() const {
  return QDir(Dir.path()).entryList(QDir::Files, QDir::Name);
}

mode_t FileMode(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0)
    return 0;
  // Only the permission bits are kept, e.g. a regular file of mode 0100644 gives 0644.
  return info.st_mode & 0777;
}

QStringList ReadLines(const QString& path) {
  if (path.isEmpty())
    return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
  // "a\nb\n" splits into a, b and an empty string; the trailing empty one is dropped, and an empty
  // file gives no lines.
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

}  // namespace qvpsync::test
