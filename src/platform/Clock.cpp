/*
 * Implements the machine clock: the current UTC time from Qt, a blocking sleep, and one shared
 * instance for code given no clock.
 */
#include "platform/Clock.h"

#include <thread>

namespace qvpsync {

QDateTime TSystemClock::NowUtc() const {
  return QDateTime::currentDateTimeUtc();
}

IClock& SystemClock() {
  // A function-local static, built on first call; the language makes that first construction
  // thread-safe.
  static TSystemClock clock;
  return clock;
}

void TSystemClock::SleepFor(std::chrono::milliseconds duration) {
  // Zero or negative durations return at once.
  if (duration.count() > 0)
    std::this_thread::sleep_for(duration);
}

}  // namespace qvpsync
