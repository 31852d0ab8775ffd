#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "log/EventLevel.h"
#include "log/LogEntry.h"

namespace qvpsync {

class IClock;
class IConsole;
class IEventSink;
class TProcessExitCode;
class TRunReport;

// What a run log needs from the machine. All references must outlive the log.
struct TLogPlatform {
  IClock& Clock;               // time stamps of entries
  IEventSink& EventSink;       // the end-of-run record
  IConsole& ErrorOutput;       // standard error: why the log's files could not be written
  TProcessExitCode& ExitCode;  // set by CommitCache()
};

// Called for every entry before it is written (level, message text). Runs on the writing thread.
using TLogCallbackEvent = std::function<void(TEventLevel eventLevel, const QString& eventMsg)>;
// Consulted for status entries only: answers true to drop the message.
using TOverVerboseMsgCheck = std::function<bool(const QString& message)>;

// The run log. Keeps every entry in a cache file and the entries whose level is not ignored in a
// log file (both in the temporary folder unless configured otherwise, mode 0600), decides the run's
// exit code from the message numbers of the entries, and at the end of the run turns the log file's
// entries into one event-log record.
//
// Entries: AddError and AddErrorAndRaise set the error code, AddInformation, AddWarning and
// AddStatus the information code, each only for a non-zero message number; AddEvent sets neither.
//
// Files: the cache file stays open for up to CommitCacheInterval writes; the log file is opened and
// closed for each entry. A file that cannot be written makes Add... throw EInOutError after the
// entry went wherever it could, and the reason is written to the error output.
//
// Not synchronised: one thread writes at a time (the one running the operation).
// Descendants supply the names (GetAppName and the file prefixes) and must call
// CommitAtDestruction() from their destructor.
class TBaseLog {
public:
  explicit TBaseLog(TLogPlatform platform);
  TBaseLog(const TBaseLog&) = delete;
  TBaseLog& operator=(const TBaseLog&) = delete;
  // Closes the files. Does not commit: see CommitAtDestruction().
  virtual ~TBaseLog();

  // --- Writing. Throw EInOutError when a file cannot be written.
  void AddError(const QString& actionText, const QString& messageText, int msgNo = 0);
  // AddError, then throws ELogExceptionError(messageText, msgNo): the failure is logged.
  [[noreturn]] void AddErrorAndRaise(const QString& actionText, const QString& messageText,
                                     int msgNo = 0);
  void AddWarning(const QString& actionText, const QString& messageText, int msgNo = 0);
  void AddInformation(const QString& actionText, const QString& messageText, int msgNo = 0);
  // Does nothing when OverVerboseMsgCheck answers true for the message.
  void AddStatus(const QString& actionText, const QString& messageText, int msgNo = 0);
  // Writes an entry of any level; changes neither code.
  void AddEvent(const QString& actionText, const QString& messageText, TEventLevel eventLevel,
                int msgNo = 0);

  // --- Filtering: levels in Ignore are not written to the log file (the cache file gets all).
  // Default: alUnknown, alInformation, alStatus.
  TSetOfTEventLevel Ignore() const { return FIgnore; }
  // The clock that stamps the entries; the run's controllers use it too.
  IClock& Clock() const { return FPlatform.Clock; }
  void SetIgnore(TSetOfTEventLevel value) { FIgnore = value; }
  void IgnoreErrors(bool enabled) { FIgnore.Set(TEventLevel::alError, enabled); }
  void IgnoreWarnings(bool enabled) { FIgnore.Set(TEventLevel::alWarning, enabled); }
  void IgnoreInformation(bool enabled) { FIgnore.Set(TEventLevel::alInformation, enabled); }
  void IgnoreStatus(bool enabled) { FIgnore.Set(TEventLevel::alStatus, enabled); }
  // Errors, information, warnings and status (not alUnknown).
  void IgnoreAll(bool enabled);

  // --- Files.
  // Setting either name, when the trimmed value differs, clears the other one, stores the trimmed
  // value and switches LogToFile on when the value is not empty (never off).
  const QString& LogFileName() const { return FLogFileName; }
  void SetLogFileName(const QString& value);
  const QString& LogDirectory() const { return FLogDirectory; }
  void SetLogDirectory(const QString& value);
  // Keep the log file after the run.
  bool LogToFile() const { return FLogToFile; }
  void SetLogToFile(bool value) { FLogToFile = value; }
  // The cache file stays after the run when one of these levels occurred.
  TSetOfTEventLevel SaveCacheFileOn() const { return FSaveCacheFileOn; }
  void SetSaveCacheFileOn(TSetOfTEventLevel value) { FSaveCacheFileOn = value; }
  bool SaveCacheFileOnError() const { return FSaveCacheFileOn.Contains(TEventLevel::alError); }
  void SetSaveCacheFileOnError(bool value) { FSaveCacheFileOn.Set(TEventLevel::alError, value); }
  // Writes after which the cache file is flushed and closed; default 1000, negative gives 0.
  int CommitCacheInterval() const { return FCommitCacheInterval; }
  void SetCommitCacheInterval(int value) { FCommitCacheInterval = value < 0 ? 0 : value; }
  // Where the cache file goes; default the temporary folder.
  const QString& CacheDirectory() const { return FCacheDirectory; }
  void SetCacheDirectory(const QString& value) { FCacheDirectory = value.trimmed(); }
  // This run's cache file (full path); empty until the first entry.
  const QString& CacheFileName() const { return FCacheFileName; }
  bool CacheExists() const { return FFileCacheExists; }
  // The file this run's log-file entries go to; empty until the first one.
  const QString& CurrentLogFile() const { return FCurrentLogFile; }

  // --- Run description and hooks.
  // The command line with passwords masked, shown in the event record.
  const QString& CommandLine() const { return FCommandLine; }
  void SetCommandLine(const QString& value) { FCommandLine = value; }
  const TLogCallbackEvent& OnLogChange() const { return FLogCallback; }
  void SetOnLogChange(TLogCallbackEvent callback) { FLogCallback = std::move(callback); }
  const TOverVerboseMsgCheck& OverVerboseMsgCheck() const { return FOverVerboseMsgCheck; }
  void SetOverVerboseMsgCheck(TOverVerboseMsgCheck check) {
    FOverVerboseMsgCheck = std::move(check);
  }
  // The run's report, which receives every entry (not owned; null: none is collected).
  TRunReport* RunReport() const { return FRunReport; }
  void SetRunReport(TRunReport* report) { FRunReport = report; }
  // Write the event-log record at CommitCache (default false; the main sequence turns it on).
  bool WriteLogToEventViewer() const { return FWriteLogToEventViewer; }
  void SetWriteLogToEventViewer(bool value) { FWriteLogToEventViewer = value; }
  // Publish CurrentExitCode() to the process exit code at CommitCache (default true).
  bool SetExitCodeOnCommitCache() const { return FSetExitCodeOnCommitCache; }
  void SetSetExitCodeOnCommitCache(bool value) { FSetExitCodeOnCommitCache = value; }

  // --- Exit code.
  int ErrorCode() const { return FErrorCode; }
  int InfoCode() const { return FInfoCode; }
  // The exit code CommitCache would publish: the process exit code when it is already 10 or more
  // and the error code is above 10; otherwise the error code when positive, else the info code.
  int CurrentExitCode() const;

  // --- End of run.
  // Closes the cache file, publishes the exit code, writes the event record (when switched on),
  // moves a renamed log file into place and, when all went well, clears the cache (the files not
  // to keep are deleted, the codes reset). Returns true when nothing remains to be done.
  bool CommitCache();
  // Deletes the cache file unless it is retained and this run's log file unless LogToFile; resets
  // counts, codes and the remembered files.
  void ClearCache();
  // Whether the cache file stays: some level is both in SaveCacheFileOn and among the levels that
  // occurred.
  bool CacheRetained() const { return FSaveCacheFileOn.Intersects(FEventOccurances); }

protected:
  virtual QString GetVersionInfo() const = 0;
  virtual QString GetAppName() const = 0;
  virtual QString GetCacheFilePrefix() const = 0;
  virtual QString GetLogFilePrefix() const = 0;
  virtual QString GetFileExtension() const;

  // CommitCache for the destructor of the most derived class: never throws; a failure goes to the
  // error output. Afterwards the cache file name and directory are forgotten.
  void CommitAtDestruction() noexcept;

private:
  // setsCode: the entry's number becomes the error or information code (for the run report).
  void WriteEntry(TEventLevel level, const QString& actionText, const QString& messageText,
                  int msgNo, bool setsCode);
  // Each returns an empty text on success, else the reason.
  QString WriteCacheLine(const QString& line);
  QString WriteLogFileLine(const QString& line);
  QString UniqueFileName(const QString& directory, const QString& prefix, QString* error) const;
  void CloseCacheFile();
  bool WriteEventRecord();
  void MoveRenamedLogFile();
  void ReportFileProblem(const QString& reason);

  TLogPlatform FPlatform;
  int FErrorCode = 0;
  int FInfoCode = 0;
  qint64 FProcessID = 0;
  TSetOfTEventLevel FIgnore{TEventLevel::alUnknown, TEventLevel::alInformation,
                            TEventLevel::alStatus};
  QString FCacheDirectory;
  QString FCacheFileName;
  QFile FCacheFile;
  int FCacheFileLineCount = 0;
  int FLogFileLineCount = 0;
  bool FFileCacheExists = false;
  QString FTempLogFile;     // the log file when this run created it
  QString FCurrentLogFile;  // the file this run's log-file entries go to
  TSetOfTEventLevel FEventOccurances;
  TSetOfTEventLevel FSaveCacheFileOn;
  QString FCommandLine;
  TLogCallbackEvent FLogCallback;
  QString FLogFileName;
  QString FLogDirectory;
  bool FLogToFile = false;
  TOverVerboseMsgCheck FOverVerboseMsgCheck;
  TRunReport* FRunReport = nullptr;
  bool FWriteLogToEventViewer = false;
  int FCommitCacheInterval = 1000;
  int FCacheWriteCount = 0;
  bool FSetExitCodeOnCommitCache = true;

  bool FLoggedThisRun = false;      // an entry was made since the last ClearCache
  bool FKeepLogFile = false;        // the event record points to the log file
  QList<TLogEntry> FRecordEntries;  // the entries that passed the filter, for the event record
  QString FLastReportedProblem;
};

}  // namespace qvpsync
