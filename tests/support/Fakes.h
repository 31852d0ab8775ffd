#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include <sys/types.h>

#include "log/BaseLog.h"
#include "log/SyncLog.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/EventSink.h"
#include "platform/ExitStatus.h"

namespace qvpsync::test {

// A clock that stands still until told otherwise. SleepFor() advances it without waiting.
class TFakeClock final : public IClock {
public:
  // Starts at 2021-07-29 10:00:00 UTC.
  TFakeClock();
  explicit TFakeClock(QDateTime start) : FNow(std::move(start)) {}
  QDateTime NowUtc() const override { return FNow; }
  void SleepFor(std::chrono::milliseconds duration) override { Advance(duration); }
  void Advance(std::chrono::milliseconds duration) { FNow = FNow.addMSecs(duration.count()); }
  void Set(const QDateTime& now) { FNow = now.toUTC(); }

private:
  QDateTime FNow;
};

// Keeps every record reported. Can be told to fail (with a system error code) or to throw.
class TMemoryEventSink final : public IEventSink {
public:
  TEventReportResult Report(const TEventRecord& record) override;

  QList<TEventRecord> Records;
  // The next FailCount reports fail with FailError (they are still kept in Records).
  int FailCount = 0;
  int FailError = 5;
  // Report throws std::runtime_error when set.
  bool Throw = false;
};

// Keeps every line written.
class TMemoryConsole final : public IConsole {
public:
  void WriteLn(const QString& text) override { Lines.append(text); }
  QStringList Lines;
};

// One record as TFileEventSink writes it.
struct TFileEventRecord {
  QString Source;
  QString Type;
  int EventId = -1;
  int Category = -1;
  QString Text;
};
// Reads back every record of a file that TFileEventSink wrote.
QList<TFileEventRecord> ReadEventFile(const QString& path);

// Everything a run log needs, faked, plus a private temporary folder for its files.
class TLogTestEnvironment {
public:
  TLogTestEnvironment();
  TLogPlatform Platform() { return {Clock, EventSink, ErrorOutput, ExitCode}; }
  // A run log whose cache directory is Dir.
  std::unique_ptr<TSyncLog> MakeLog();
  // Names of the files in Dir, sorted.
  QStringList Files() const;
  QString Path(const QString& name) const { return Dir.filePath(name); }

  TFakeClock Clock;
  TMemoryEventSink EventSink;
  TMemoryConsole ErrorOutput;
  TProcessExitCode ExitCode;
  QTemporaryDir Dir;
};

// The lines of a text file (UTF-8, without line ends); empty when it cannot be read.
QStringList ReadLines(const QString& path);

// The permission bits of a file (0777); 0 when it cannot be examined.
mode_t FileMode(const QString& path);

}  // namespace qvpsync::test
