/*
 * Turns an event record into one text and delivers it to the systemd journal, syslog, an appended
 * text file or nowhere, as a setting string chooses. Text() normalises line ends for every sink.
 * Failures come back as errno-style codes in TEventReportResult rather than as exceptions, and
 * syslog and the null sink always report success.
 */
#include "platform/EventSink.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Information, and any value not matched, maps to LOG_INFO.
int SyslogPriority(TEventType type) {
  switch (type) {
    case TEventType::Error:
      return LOG_ERR;
    case TEventType::Warning:
      return LOG_WARNING;
    case TEventType::Information:
      break;
  }
  return LOG_INFO;
}

}  // namespace

QString TEventRecord::Text() const {
  // The parts join without separator; their own line breaks divide the lines.
  QString text = Strings.join(QString());
  // CRLF goes first, so "\r\n" becomes one "\n" rather than two.
  text.replace(u"\r\n"_s, u"\n"_s);
  text.replace(u'\r', u'\n');
  qsizetype start = 0;
  // Only leading breaks are dropped: "\n\nA\n" gives "A\n".
  while (start < text.size() && text.at(start) == u'\n')
    ++start;
  return text.mid(start);
}

QString EventTypeName(TEventType type) {
  switch (type) {
    case TEventType::Error:
      return u"Error"_s;
    case TEventType::Warning:
      return u"Warning"_s;
    case TEventType::Information:
      break;
  }
  return u"Information"_s;
}

TEventReportResult TJournalEventSink::Report(const TEventRecord& record) {
  const QByteArray message = record.Text().toUtf8();
  const QByteArray source = record.Source.toUtf8();
  // The argument list ends with nullptr; failure comes back as a negative errno.
  const int result =
      sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", SyslogPriority(record.Type),
                      "SYSLOG_IDENTIFIER=%s", source.constData(), "QVPSYNC_EVENT_ID=%u",
                      static_cast<unsigned>(record.EventId), nullptr);
  if (result < 0)
    return {false, -result};
  return {};
}

TEventReportResult TSyslogEventSink::Report(const TEventRecord& record) {
  // openlog keeps the pointer: the ident must live until closelog.
  const QByteArray ident = record.Source.toUtf8();
  const QByteArray message = record.Text().toUtf8();
  // Opened per record so the ident is this record's source each time; syslog() reports no status.
  openlog(ident.constData(), LOG_PID, LOG_USER);
  syslog(SyslogPriority(record.Type), "%s", message.constData());
  closelog();
  return {};
}

TFileEventSink::TFileEventSink(QString path) : FPath(std::move(path)) {}

QByteArray TFileEventSink::FormatBlock(const TEventRecord& record) {
  QString block = u"QVPSYNC EVENT\n"_s;
  block += u"Source: "_s + record.Source + u'\n';
  block += u"Type: "_s + EventTypeName(record.Type) + u'\n';
  block += u"EventId: "_s + QString::number(record.EventId) + u'\n';
  block += u"Category: "_s + QString::number(record.Category) + u'\n';
  block += u"Text:\n"_s;
  // A trailing line break gives an empty last line, written as two blanks.
  const QStringList lines = record.Text().split(u'\n');
  for (const QString& line : lines)
    block += u"  "_s + line + u'\n';
  // The empty line separates one block from the next.
  block += u'\n';
  return block.toUtf8();
}

TEventReportResult TFileEventSink::Report(const TEventRecord& record) {
  const QByteArray block = FormatBlock(record);
  const QByteArray path = FPath.toLocal8Bit();
  // O_APPEND places each write at the file's current end.
  TFileDescriptor fd(::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (fd.Get() < 0)
    return {false, errno};
  // Blocks until any other writer releases the file.
  if (::flock(fd.Get(), LOCK_EX) != 0)
    return {false, errno};
  qsizetype written = 0;
  // A partial write continues where it stopped; EINTR retries the same write.
  while (written < block.size()) {
    const ssize_t n =
        ::write(fd.Get(), block.constData() + written, static_cast<size_t>(block.size() - written));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return {false, errno};
    }
    written += n;
  }
  return {};
}

std::unique_ptr<IEventSink> CreateEventSink(const QString& setting) {
  const QString value = setting.trimmed();
  // Names compare case-insensitively after trimming.
  if (value.compare(u"none"_s, Qt::CaseInsensitive) == 0)
    return std::make_unique<TNullEventSink>();
  if (value.compare(u"syslog"_s, Qt::CaseInsensitive) == 0)
    return std::make_unique<TSyslogEventSink>();
  // A bare "file:" falls through to the journal; the path keeps its case: "FILE:/tmp/ev.log" gives
  // "/tmp/ev.log".
  if (value.startsWith(u"file:"_s, Qt::CaseInsensitive) && value.size() > 5)
    return std::make_unique<TFileEventSink>(value.mid(5));
  // An unknown or empty setting keeps the default, so no record is lost to a typing error.
  return std::make_unique<TJournalEventSink>();
}

std::unique_ptr<IEventSink> CreateEventSinkFromEnvironment() {
  // An unset variable reads as empty, which selects the journal.
  return CreateEventSink(qEnvironmentVariable("QVPSYNC_EVENTLOG"));
}

}  // namespace qvpsync
