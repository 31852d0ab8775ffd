#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace qvpsync {

enum class TEventType { Information, Warning, Error };

// One record for the system's event log: what a run leaves behind for an administrator.
struct TEventRecord {
  QString Source;  // the program's event source, "QVPSYNC"
  TEventType Type = TEventType::Information;
  int Category = 0;
  quint16 EventId = 0;  // the run's message number (low 16 bits), or 9
  QStringList Strings;  // the parts of the text, in order; each may begin with a line break

  // The parts joined into one text with "\n" line ends and no leading line breaks.
  QString Text() const;
};

// Outcome of IEventSink::Report: SystemError is the errno-style code of a failure.
struct TEventReportResult {
  bool Ok = true;
  int SystemError = 0;
};

// Where the end-of-run record goes. Implementations are chosen by QVPSYNC_EVENTLOG (below).
class IEventSink {
public:
  virtual ~IEventSink() = default;
  // Writes one record. Never throws for an unavailable log service: reports the failure instead.
  virtual TEventReportResult Report(const TEventRecord& record) = 0;
};

// The systemd journal: MESSAGE, PRIORITY, SYSLOG_IDENTIFIER (the record's source) and
// QVPSYNC_EVENT_ID.
class TJournalEventSink final : public IEventSink {
public:
  TEventReportResult Report(const TEventRecord& record) override;
};

// syslog(3), facility user, ident = the record's source.
class TSyslogEventSink final : public IEventSink {
public:
  TEventReportResult Report(const TEventRecord& record) override;
};

// Appends each record to a text file (created mode 0600). Layout, one block per record:
//   QVPSYNC EVENT
//   Source: QVPSYNC
//   Type: Error              (Information, Warning or Error)
//   EventId: 17
//   Category: 0
//   Text:
//     <each line of Text(), prefixed with two blanks>
//   <empty line>
// The block is written with one write() under an exclusive flock, so concurrent runs do not
// interleave their records.
class TFileEventSink final : public IEventSink {
public:
  explicit TFileEventSink(QString path);
  TEventReportResult Report(const TEventRecord& record) override;
  const QString& Path() const { return FPath; }

  // The block that Report() appends for a record.
  static QByteArray FormatBlock(const TEventRecord& record);

private:
  QString FPath;
};

// Discards every record.
class TNullEventSink final : public IEventSink {
public:
  TEventReportResult Report(const TEventRecord&) override { return {}; }
};

QString EventTypeName(TEventType type);

// Builds the sink a setting names: "journal" (also empty or unknown values), "syslog",
// "file:PATH" or "none".
std::unique_ptr<IEventSink> CreateEventSink(const QString& setting);
// The sink named by the environment variable QVPSYNC_EVENTLOG.
std::unique_ptr<IEventSink> CreateEventSinkFromEnvironment();

}  // namespace qvpsync
