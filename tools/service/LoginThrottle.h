#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <mutex>

namespace qvpsync {

// Failed logins slow down the next attempts, counted per login name and per client address: the
// first few failures cost nothing (a mistyped password), then each further attempt on that name
// or from that address waits a growing delay before its password is even checked, and attempts
// made side by side wait their turns one after the other. The answer itself never changes, so
// the delay tells a guesser nothing; a success clears the name's count, and a count is forgotten
// once its last failure is long enough past. Safe to use from several threads.
class TLoginThrottle {
public:
  using TClock = std::chrono::steady_clock;
  using TMillis = std::chrono::milliseconds;

  struct TSettings {
    int FreeFailures = 3;      // failures within Forget that cost no delay
    TMillis FirstDelay{1000};  // the delay after the first costly failure...
    TMillis MaxDelay{60000};   // ...doubled with each further one up to this
    std::chrono::seconds Forget{15 * 60};
  };

  TLoginThrottle() = default;
  explicit TLoginThrottle(TSettings settings) : FSettings(settings) {}

  // How long an attempt for `name` from `address` arriving now waits before it is checked. The
  // attempt takes its turn: the next one waits for the following turn.
  TMillis Admit(const QString& name, const QString& address);
  // A failed attempt: counts it for both; returns the failures now counted for `name`.
  int Failed(const QString& name, const QString& address);
  // A successful attempt: the name's count starts again (the address's does not, or one good
  // login would buy an address new guesses at other names).
  void Succeeded(const QString& name);

private:
  struct TEntry {
    int Failures = 0;
    TClock::time_point LastFailure;
    TClock::time_point NextTurn;
  };
  static constexpr qsizetype MaxEntries = 100000;

  TMillis Delay(int failures) const;
  TEntry* Current(const QString& key, TClock::time_point now);
  void Prune(TClock::time_point now);

  TSettings FSettings;
  std::mutex FMutex;
  QHash<QString, TEntry> FEntries;  // "n:" + login name, "a:" + address
};

}  // namespace qvpsync
