#include "log/BaseLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <exception>

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "log/RunReport.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/EventSink.h"
#include "platform/ExitStatus.h"
#include "platform/TempFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

constexpr quint16 NoErrorEventId = 9;

QString NewGuidText() {
  QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
  guid.replace(u' ', u'_');
  return guid;
}

// Appends one line to a file that exists; closes it again. Empty text on success.
QString AppendLine(const QString& fileName, const QString& line) {
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
    return file.errorString();
  const QByteArray bytes = (line + u'\n').toUtf8();
  if (file.write(bytes) != bytes.size())
    return file.errorString();
  file.close();
  return QString();
}

}  // namespace

TBaseLog::TBaseLog(TLogPlatform platform)
    : FPlatform(platform),
      FProcessID(QCoreApplication::applicationPid()),
      FCacheDirectory(TempFolder()) {
  ClearCache();
}

TBaseLog::~TBaseLog() {
  CloseCacheFile();
}

QString TBaseLog::GetFileExtension() const {
  return u"log"_s;
}

void TBaseLog::IgnoreAll(bool enabled) {
  IgnoreErrors(enabled);
  IgnoreInformation(enabled);
  IgnoreWarnings(enabled);
  IgnoreStatus(enabled);
}

void TBaseLog::SetLogFileName(const QString& value) {
  const QString trimmed = value.trimmed();
  if (trimmed == FLogFileName)
    return;
  FLogDirectory.clear();
  FLogFileName = trimmed;
  if (!trimmed.isEmpty())
    FLogToFile = true;
}

void TBaseLog::SetLogDirectory(const QString& value) {
  const QString trimmed = value.trimmed();
  if (trimmed == FLogDirectory)
    return;
  FLogFileName.clear();
  FLogDirectory = trimmed;
  if (!trimmed.isEmpty())
    FLogToFile = true;
}

void TBaseLog::AddError(const QString& actionText, const QString& messageText, int msgNo) {
  if (msgNo != 0)
    FErrorCode = msgNo;
  WriteEntry(TEventLevel::alError, actionText, messageText, msgNo, msgNo != 0);
}

void TBaseLog::AddErrorAndRaise(const QString& actionText, const QString& messageText, int msgNo) {
  try {
    AddError(actionText, messageText, msgNo);
  } catch (const EInOutError&) {
    // Deviation: a log file that cannot be written (already reported on the error output) does not
    // replace the failure: the caller still gets the numbered error, which decides the exit code.
  }
  throw ELogExceptionError(messageText, msgNo);
}

void TBaseLog::AddWarning(const QString& actionText, const QString& messageText, int msgNo) {
  WriteEntry(TEventLevel::alWarning, actionText, messageText, msgNo, msgNo != 0);
  if (msgNo != 0)
    FInfoCode = msgNo;
}

void TBaseLog::AddInformation(const QString& actionText, const QString& messageText, int msgNo) {
  if (msgNo != 0)
    FInfoCode = msgNo;
  WriteEntry(TEventLevel::alInformation, actionText, messageText, msgNo, msgNo != 0);
}

void TBaseLog::AddStatus(const QString& actionText, const QString& messageText, int msgNo) {
  if (FOverVerboseMsgCheck && FOverVerboseMsgCheck(messageText))
    return;
  if (msgNo != 0)
    FInfoCode = msgNo;
  WriteEntry(TEventLevel::alStatus, actionText, messageText, msgNo, msgNo != 0);
}

void TBaseLog::AddEvent(const QString& actionText, const QString& messageText,
                        TEventLevel eventLevel, int msgNo) {
  WriteEntry(eventLevel, actionText, messageText, msgNo, false);
}

int TBaseLog::CurrentExitCode() const {
  const int processExitCode = FPlatform.ExitCode.Value();
  if (processExitCode >= 10 && FErrorCode > 10)
    return processExitCode;
  return FErrorCode > 0 ? FErrorCode : FInfoCode;
}

void TBaseLog::WriteEntry(TEventLevel level, const QString& actionText, const QString& messageText,
                          int msgNo, bool setsCode) {
  if (FLogCallback)
    FLogCallback(level, messageText);
  FEventOccurances.Include(level);
  FLoggedThisRun = true;
  const TLogEntry entry(level, msgNo, FPlatform.Clock.NowUtc(), actionText, messageText);
  const QString line = entry.ToLine();
  if (FRunReport)
    FRunReport->NoteLogEntry(entry, setsCode);

  // The entry goes wherever it can before a failure is raised: an explicit log file elsewhere
  // still receives it when the temporary folder is full.
  QString problem = WriteCacheLine(line);
  if (!FIgnore.Contains(level)) {
    FRecordEntries.append(entry);
    const QString logProblem = WriteLogFileLine(line);
    if (problem.isEmpty())
      problem = logProblem;
  }
  if (!problem.isEmpty()) {
    ReportFileProblem(problem);
    throw EInOutError(problem);
  }
}

QString TBaseLog::UniqueFileName(const QString& directory, const QString& prefix,
                                 QString* error) const {
  // Deviation: the prefix carries MYGUID from the command line; only letters, digits and "-_.{}"
  // are kept, so no value can place a file outside the directory.
  const QString safePrefix = SafeFileNamePart(prefix);
  QString base = directory.isEmpty() ? TempFolder() : directory;
  if (!base.endsWith(u'/'))
    base += u'/';
  for (;;) {
    const QString name = base + safePrefix + NewGuidText() + u'.' + GetFileExtension();
    switch (CreatePrivateFile(name, error)) {
      case TCreateFileResult::Created:
        return name;
      case TCreateFileResult::AlreadyExists:
        continue;
      case TCreateFileResult::Failed:
        if (error)
          *error = FormatMsg(u"Cannot create the file \"%1\": %2"_s, name, *error);
        return QString();
    }
  }
}

QString TBaseLog::WriteCacheLine(const QString& line) {
  if (!FFileCacheExists) {
    QString error;
    const QString name = UniqueFileName(FCacheDirectory, GetCacheFilePrefix(), &error);
    if (name.isEmpty())
      return error;
    FCacheFileName = name;
    FFileCacheExists = true;
    FCacheWriteCount = 0;
  }
  if (!FCacheFile.isOpen()) {
    FCacheFile.setFileName(FCacheFileName);
    // Unbuffered: a full disk shows at once, and a crash leaves every line written on disk.
    if (!FCacheFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
      return FormatMsg(u"Cannot open the file \"%1\": %2"_s, FCacheFileName,
                       FCacheFile.errorString());
  }
  const QByteArray bytes = (line + u'\n').toUtf8();
  if (FCacheFile.write(bytes) != bytes.size()) {
    const QString error =
        FormatMsg(u"Cannot write the file \"%1\": %2"_s, FCacheFileName, FCacheFile.errorString());
    FCacheFile.close();
    return error;
  }
  ++FCacheFileLineCount;
  ++FCacheWriteCount;
  if (FCacheWriteCount >= FCommitCacheInterval)
    CloseCacheFile();
  return QString();
}

QString TBaseLog::WriteLogFileLine(const QString& line) {
  if (FCurrentLogFile.isEmpty()) {
    if (!FLogFileName.isEmpty()) {
      QString error;
      switch (CreatePrivateFile(FLogFileName, &error)) {
        case TCreateFileResult::Created:
          FTempLogFile = FLogFileName;
          break;
        case TCreateFileResult::AlreadyExists:
          break;  // appended to
        case TCreateFileResult::Failed:
          return FormatMsg(u"Cannot create the file \"%1\": %2"_s, FLogFileName, error);
      }
      FCurrentLogFile = FLogFileName;
    } else {
      QString error;
      const QString directory = FLogDirectory.isEmpty() ? FCacheDirectory : FLogDirectory;
      const QString name = UniqueFileName(directory, GetLogFilePrefix(), &error);
      if (name.isEmpty())
        return error;
      FTempLogFile = name;
      FCurrentLogFile = name;
    }
  }
  const QString error = AppendLine(FCurrentLogFile, line);
  if (!error.isEmpty())
    return FormatMsg(u"Cannot write the file \"%1\": %2"_s, FCurrentLogFile, error);
  ++FLogFileLineCount;
  return QString();
}

void TBaseLog::ReportFileProblem(const QString& reason) {
  if (reason == FLastReportedProblem)
    return;
  FLastReportedProblem = reason;
  FPlatform.ErrorOutput.WriteLn(
      FormatMsg(u"%1: the run log cannot be written: %2"_s, GetAppName(), reason));
}

void TBaseLog::CloseCacheFile() {
  if (FCacheFile.isOpen())
    FCacheFile.close();
  FCacheWriteCount = 0;
}

bool TBaseLog::CommitCache() {
  // Deviation: "nothing was logged" means no entry was made, not "no cache file was created": a run
  // whose log could not be written still publishes its codes instead of ending with 6.
  if (!FLoggedThisRun && !FFileCacheExists)
    return true;
  CloseCacheFile();
  if (FSetExitCodeOnCommitCache)
    FPlatform.ExitCode.Set(CurrentExitCode());
  // The log file is moved into place before the record is written, so a record that names the
  // file names the one that stays.
  MoveRenamedLogFile();
  bool result = true;
  if (FWriteLogToEventViewer)
    result = WriteEventRecord();
  if (result)
    ClearCache();
  return result;
}

bool TBaseLog::WriteEventRecord() {
  // Deviation: the record is written when entries passed the filter in this run, also when they
  // were appended to a log file that existed before or could not be written at all.
  if (FRecordEntries.isEmpty())
    return true;
  try {
    TEventRecord record;
    record.Source = GetAppName();
    record.Strings.append(
        u"\r\n"_s +
        FormatMsg(u"PROCESSID: %1\r\n\r\nVersion Information\r\n%2\r\n\r\nPassword Filtered "
                  u"Command Line\r\n%3\r\n--------------------------"_s,
                  QString::number(FProcessID), GetVersionInfo(), FCommandLine));
    if (CacheRetained())
      record.Strings.append(u"\r\n"_s + FormatMsg(u"%1 Progress Log Cache Saved To \"%2\""_s,
                                                  GetAppName(), FCacheFileName));
    int errors = 0;
    int warnings = 0;
    for (const TLogEntry& entry : FRecordEntries) {
      if (FIgnore.Contains(entry.EventLevel()))
        continue;
      QString text = u"\r\n"_s;
      if (entry.EventLevel() == TEventLevel::alError) {
        text += u"\r\n**** ERROR"_s;
        ++errors;
      } else if (entry.EventLevel() == TEventLevel::alWarning) {
        text += u"\r\n**** WARNING"_s;
        ++warnings;
      }
      text += u"\r\n"_s + TLogEntry::FormatTimeStamp(entry.TimeStamp()) + u"\r\n"_s +
              entry.ActionText() + u' ' + entry.MessageText();
      record.Strings.append(text);
    }
    record.Strings.append(u"\r\n"_s + FormatMsg(u"%1 errors and %2 warnings"_s, errors, warnings));
    if (errors > 0) {
      record.Type = TEventType::Error;
      record.EventId = static_cast<quint16>(FErrorCode & 0xFFFF);
    } else {
      record.Type = warnings > 0 ? TEventType::Warning : TEventType::Information;
      record.EventId = NoErrorEventId;
    }

    const TEventReportResult reported = FPlatform.EventSink.Report(record);
    if (!reported.Ok) {
      TEventRecord fallback;
      fallback.Source = record.Source;
      fallback.Type = record.Type;
      fallback.EventId = record.EventId;
      fallback.Strings = {u"\r\n\r\n"_s + u"Failed to write messages into a log event."_s,
                          u"\r\n"_s + FormatMsg(u"Last Error: %1"_s, reported.SystemError),
                          u"\r\n"_s + FormatMsg(u"Log messages saved to %1"_s, FCurrentLogFile)};
      FPlatform.EventSink.Report(fallback);
      // Deviation: the short record sends the reader to the log file, so the file is kept.
      FKeepLogFile = true;
    }
    return true;
  } catch (const std::exception& e) {
    const QString message = dynamic_cast<const Exception*>(&e)
                                ? static_cast<const Exception&>(e).Message()
                                : QString::fromLocal8Bit(e.what());
    const QString line = TLogEntry(TEventLevel::alError, 0, FPlatform.Clock.NowUtc(),
                                   u"Error while writing event log from memory"_s, message)
                             .ToLine();
    QString problem;
    if (!FCurrentLogFile.isEmpty())
      problem = AppendLine(FCurrentLogFile, line);
    if (FFileCacheExists) {
      const QString cacheProblem = AppendLine(FCacheFileName, line);
      if (problem.isEmpty())
        problem = cacheProblem;
    }
    FPlatform.ErrorOutput.WriteLn(
        FormatMsg(u"%1: the event-log record cannot be written: %2"_s, GetAppName(), message));
    if (!problem.isEmpty())
      ReportFileProblem(problem);
    return false;
  }
}

void TBaseLog::MoveRenamedLogFile() {
  // Deviation: only when a name is configured. LOGTOFILE without a value leaves LogFileName empty;
  // the log then stays under the name it was created with.
  if (!FLogToFile || FTempLogFile.isEmpty() || FLogFileName.isEmpty() ||
      FLogFileName == FTempLogFile)
    return;
  QString target = FLogFileName;
  if (QFileInfo::exists(target)) {
    // Deviation: the new unique name goes beside the configured file; LogDirectory was cleared
    // when LogFileName was set.
    QString error;
    target = UniqueFileName(QFileInfo(FLogFileName).absolutePath(), GetLogFilePrefix(), &error);
    if (target.isEmpty()) {
      ReportFileProblem(error);
      return;
    }
    QFile::remove(target);  // the placeholder UniqueFileName created
  }
  if (!QFile::copy(FTempLogFile, target)) {
    ReportFileProblem(
        FormatMsg(u"Cannot copy the log file \"%1\" to \"%2\"."_s, FTempLogFile, target));
    return;
  }
  QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QFile::remove(FTempLogFile);
  FTempLogFile = target;
  FCurrentLogFile = target;
}

void TBaseLog::ClearCache() {
  const bool retained = CacheRetained();
  CloseCacheFile();
  if (FFileCacheExists && !retained)
    QFile::remove(FCacheFileName);
  if (!FTempLogFile.isEmpty() && !FLogToFile && !FKeepLogFile)
    QFile::remove(FTempLogFile);
  FCacheFileLineCount = 0;
  FLogFileLineCount = 0;
  FFileCacheExists = false;
  FTempLogFile.clear();
  FCurrentLogFile.clear();
  FRecordEntries.clear();
  FLoggedThisRun = false;
  FKeepLogFile = false;
  if (!retained)
    FEventOccurances = TSetOfTEventLevel();
  FErrorCode = 0;
  FInfoCode = 0;
}

void TBaseLog::CommitAtDestruction() noexcept {
  try {
    CommitCache();
  } catch (const std::exception& e) {
    FPlatform.ErrorOutput.WriteLn(
        FormatMsg(u"The run log cannot be committed: %1"_s, QString::fromLocal8Bit(e.what())));
  } catch (...) {
    FPlatform.ErrorOutput.WriteLn(u"The run log cannot be committed: unknown error"_s);
  }
  CloseCacheFile();
  FCacheFileName.clear();
  FCacheDirectory.clear();
}

}  // namespace qvpsync
