#pragma once

#include <QDateTime>
#include <chrono>

namespace qvpsync {

// Wall time and waiting. Passed to whatever needs the current time, so tests can use a fake whose
// SleepFor() only advances the time it reports.
class IClock {
public:
  virtual ~IClock() = default;
  // The current moment, in UTC. Callers convert with toLocalTime() where local time is shown.
  virtual QDateTime NowUtc() const = 0;
  // Blocks the calling thread for the duration (the fake only advances NowUtc()).
  virtual void SleepFor(std::chrono::milliseconds duration) = 0;
};

// The machine's clock. Thread-safe.
class TSystemClock final : public IClock {
public:
  QDateTime NowUtc() const override;
  void SleepFor(std::chrono::milliseconds duration) override;
};

// The machine's clock for code that was handed no other.
IClock& SystemClock();

}  // namespace qvpsync
