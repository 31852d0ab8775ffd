/*
 * Slows password guessing by counting failures under two keys per attempt, "n:" plus the name and
 * "a:" plus the address, in one map guarded by a mutex. Admit is called before a password is
 * checked and returns how long to wait; Failed or Succeeded is reported afterwards. An entry is
 * forgotten once Forget has passed since its last failure: Current drops it lazily, and Prune also
 * drops it when the map is full.
 */
#include "LoginThrottle.h"

#include <algorithm>

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

// With FreeFailures 3, FirstDelay 1 s and MaxDelay 60 s: 3 failures give 0; 4 give 1 s; 5 give 2
// s; 6 give 4 s; 10 would give 64 s and are capped to 60 s.
TLoginThrottle::TMillis TLoginThrottle::Delay(int failures) const {
  const int costly = failures - FSettings.FreeFailures;
  if (costly <= 0)
    return TMillis(0);
  // Doubling from the first delay; past 30 doublings any sane cap is reached anyway.
  const TMillis grown = FSettings.FirstDelay * (qint64(1) << std::min(costly - 1, 30));
  return std::min(grown, FSettings.MaxDelay);
}

// Expects FMutex to be held. The returned pointer stays valid only until the map is changed next.
TLoginThrottle::TEntry* TLoginThrottle::Current(const QString& key, TClock::time_point now) {
  const auto found = FEntries.find(key);
  if (found == FEntries.end())
    return nullptr;
  if (now - found->LastFailure > FSettings.Forget) {
    FEntries.erase(found);
    return nullptr;
  }
  return &*found;
}

TLoginThrottle::TMillis TLoginThrottle::Admit(const QString& name, const QString& address) {
  const auto now = TClock::now();
  std::lock_guard lock(FMutex);
  // The wait is the later of the two keys' turns, so a name tried from many addresses and an
  // address trying many names are both slowed.
  TClock::time_point turn = now;
  for (const QString& key : {u"n:"_s + name, u"a:"_s + address}) {
    TEntry* entry = Current(key, now);
    if (!entry)
      continue;
    const TMillis delay = Delay(entry->Failures);
    if (delay.count() == 0)
      continue;
    // NextTurn is advanced at once, so concurrent attempts on one key queue up a delay apart. With
    // a 2 s delay, a last failure at t, now t+0.5 and no earlier turn: own is t+2, the wait is 1.5
    // s, and the next caller gets t+4.
    const auto own = std::max({now, entry->LastFailure + delay, entry->NextTurn});
    turn = std::max(turn, own);
    entry->NextTurn = own + delay;
  }
  // Rounded up so the caller never waits less than the computed turn.
  return std::chrono::ceil<TMillis>(turn - now);
}

int TLoginThrottle::Failed(const QString& name, const QString& address) {
  const auto now = TClock::now();
  std::lock_guard lock(FMutex);
  // Pruning happens only when the map is full, before new keys are inserted.
  if (FEntries.size() >= MaxEntries)
    Prune(now);
  int failures = 0;
  for (const QString& key : {u"n:"_s + name, u"a:"_s + address}) {
    TEntry* entry = Current(key, now);
    if (!entry)
      entry = &*FEntries.insert(key, {});
    ++entry->Failures;
    entry->LastFailure = now;
    // The count returned is the name key's; the address count is kept but not returned.
    if (failures == 0)
      failures = entry->Failures;
  }
  return failures;
}

// Only the name's record is cleared; the address keeps its failures and its delay.
void TLoginThrottle::Succeeded(const QString& name) {
  std::lock_guard lock(FMutex);
  FEntries.remove(u"n:"_s + name);
}

// Keeps the table bounded whatever names a sprayer tries: forgotten entries go first, then those
// that cost no delay yet.
void TLoginThrottle::Prune(TClock::time_point now) {
  FEntries.removeIf(
      [&](const auto& item) { return now - item.value().LastFailure > FSettings.Forget; });
  // The second pass runs only if dropping the stale entries freed nothing, and it removes entries
  // that do not yet cause a delay.
  if (FEntries.size() >= MaxEntries) {
    FEntries.removeIf(
        [&](const auto& item) { return item.value().Failures <= FSettings.FreeFailures; });
  }
}

}  // namespace qvpsync
