#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "log/LogEntry.h"

class QJsonObject;

namespace qvpsync {

class IClock;
class TBaseLog;

// What became of one sync file in a run.
enum class TRunFileResult {
  Sent,            // handed to the transfer method and recorded in the export history
  NotSent,         // the transfer method refused it
  Applied,         // committed with its import-history row
  AlreadyApplied,  // held nothing new
  Refused,         // header or sequence check failed
  Failed           // an error while reading or applying it; rolled back
};

// The records of one sync file. A file sent counts the records it carries (Deleted includes the
// delete-refresh records; Ignored and Unresolved stay 0); a file applied counts what applying
// them did, as its import-history row does.
struct TRunRecordCounts {
  qint64 Inserted = 0;
  qint64 Updated = 0;
  qint64 Deleted = 0;
  qint64 Ignored = 0;
  qint64 Unresolved = 0;
};

// One sync file sent or applied in the run.
struct TRunFile {
  TRunFileResult Result = TRunFileResult::Failed;
  QString Name;      // the file's name without its folder
  QString Sender;    // identity (GUID) of the sending database; empty when not known
  QString Receiver;  // identity of the receiving database; empty when not known
  std::optional<qint64> StartLogNo;
  std::optional<qint64> EndLogNo;
  TRunRecordCounts Records;
  qint64 Bytes = 0;         // the sync file's size
  qint64 Milliseconds = 0;  // packing and handing it over, or reading, checking and applying it
};

// The database's own identity as the run found it.
struct TRunIdentity {
  QString Guid;
  std::optional<int> GuidNo;
  QString Alias;
  std::optional<bool> Primary;
};

// The facts of one run for its machine-readable report (QVPSYNC_RUN_REPORT): operation, database
// and identity, start and end, exit code with the text of the entry that decided it, each sync
// file sent or applied, the unresolved entries before and after, and the warnings and errors.
//
// The main sequence creates it before the run log and hands it to the log (TBaseLog::
// SetRunReport), which passes on every entry; the operations reach it through their log
// (RunReportOf) and add what only they know. Collecting costs nothing per record: the operations
// add per file what they count anyway.
//
// Not synchronised: used by the thread that runs the operation.
class TRunReport {
public:
  // Keeps at most this many warnings and as many errors; the rest are counted as omitted.
  static constexpr int MaxEntriesPerLevel = 1000;

  // The run starts now.
  explicit TRunReport(IClock& clock);

  IClock& Clock() const { return FClock; }
  const QDateTime& Start() const { return FStart; }
  qint64 ProcessId() const { return FProcessId; }

  // SYNCOP as given (trimmed, upper-cased); empty: the run had none.
  void SetOperation(const QString& value) { FOperation = value.trimmed().toUpper(); }
  const QString& Operation() const { return FOperation; }
  // The database the run works on; the agency once the connection told it.
  void SetDatabase(const QString& path, std::optional<int> agencyNo);
  // The database's own identity (replaces what was known before).
  void SetIdentity(const TRunIdentity& identity) { FIdentity = identity; }
  const std::optional<TRunIdentity>& Identity() const { return FIdentity; }

  void AddFile(const TRunFile& file) { FFiles.append(file); }
  const QList<TRunFile>& Files() const { return FFiles; }

  // A count of the database's active unresolved entries: the first one noted is the count before
  // the run, the last one the count after it.
  void NoteUnresolvedCount(qint64 count);
  std::optional<qint64> UnresolvedBefore() const { return FUnresolvedBefore; }
  std::optional<qint64> UnresolvedAfter() const { return FUnresolvedAfter; }

  // Called by the run log for every entry. setsCode: the entry's number became the log's error
  // code (an error) or information code (any other level), the two the exit code comes from.
  void NoteLogEntry(const TLogEntry& entry, bool setsCode);

  // The run ended with this exit code (the full message number); the end is now.
  void Finish(int exitCode);

  // The report as one JSON object (docs/run-report.schema.json).
  QJsonObject ToJson() const;
  QByteArray ToJsonBytes() const;

private:
  IClock& FClock;
  QDateTime FStart;
  QDateTime FEnd;
  qint64 FProcessId = 0;
  QString FOperation;
  QString FDatabasePath;
  std::optional<int> FAgencyNo;
  std::optional<TRunIdentity> FIdentity;
  QList<TRunFile> FFiles;
  std::optional<qint64> FUnresolvedBefore;
  std::optional<qint64> FUnresolvedAfter;
  std::optional<TLogEntry> FLastCodeError;   // the last error entry with a number
  std::optional<TLogEntry> FLastCodeNotice;  // the last other entry that set the information code
  QList<TLogEntry> FWarnings;
  QList<TLogEntry> FErrors;
  qint64 FOmittedWarnings = 0;
  qint64 FOmittedErrors = 0;
  std::optional<int> FExitCode;
};

// The report the log's run collects, or null (no log, or no report asked for).
TRunReport* RunReportOf(const TBaseLog* log);

// The file a run's report goes to: `target` itself, or, when `target` is an existing folder or
// ends with '/', a file of its own in that folder named after the run's start (UTC) and process:
// "qvpsync-run-20240501T101500.123Z-4711.json".
QString RunReportFileName(const QString& target, const TRunReport& report);

// Writes the report to RunReportFileName(target): a new file beside it, mode 0600, renamed into
// place, so a reader never sees half a report. Returns the file written, or throws Exception with
// "Cannot write the run report \"%1\": %2" (the folder of the target is not created).
QString WriteRunReport(const TRunReport& report, const QString& target);

}  // namespace qvpsync
