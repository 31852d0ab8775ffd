/*
 * Records counters of the calls under one mutex and renders them, and separately the store's
 * status, in the Prometheus text format. Each recording method updates only memory; contacts and
 * bytes also collect in a pending set that a flush takes with TakePending and, if it cannot write
 * them, hands back with ReturnPending, which merges them with whatever arrived meanwhile.
 * PrometheusCounters reads under the same lock, while PrometheusGauges only formats the status it
 * is given and touches no shared state.
 */
#include "ServiceMetrics.h"

#include <QList>
#include <algorithm>

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// Keys in a fixed order, so two scrapes list the series alike.
template <typename Hash>
QList<typename Hash::key_type> SortedKeys(const Hash& hash) {
  // Pairs sort by their first member, then their second, so requests are listed by operation and
  // then by code.
  QList<typename Hash::key_type> keys = hash.keys();
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Twelve significant digits in the shortest form print a bound such as 0.0025 as "0.0025" rather
// than a long binary expansion.
QByteArray Number(double value) {
  return QByteArray::number(value, 'g', 12);
}

void Header(QByteArray& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

}  // namespace

// Works on the UTF-8 bytes: every byte of a multi-byte character is 0x80 or above, so it never
// matches these three and passes through unchanged.
QByteArray PrometheusLabel(const QString& value) {
  QByteArray out;
  for (const char c : value.toUtf8()) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

void TServiceMetrics::CountCall(const QString& operation, const QString& code,
                                double storeSeconds) {
  std::lock_guard lock(FMutex);
  // The call is counted even when it never reached the store; only the histogram skips it.
  ++FCalls[{operation, code}];
  if (storeSeconds < 0)
    return;
  THistogram& h = FStoreTime[operation];
  // Buckets are cumulative: 0.003 s increments the seven bounds from 0.005 to 2.5, and a value
  // above 2.5 increments none, counting only in Count and Sum.
  for (std::size_t i = 0; i < StoreBuckets.size(); ++i) {
    if (storeSeconds <= StoreBuckets[i])
      ++h.Buckets[i];
  }
  ++h.Count;
  h.Sum += storeSeconds;
}

void TServiceMetrics::CountFailedLogin(const QString& kind) {
  std::lock_guard lock(FMutex);
  ++FFailedLogins[kind];
}

void TServiceMetrics::NoteContact(const QString& guid, qint64 at) {
  std::lock_guard lock(FMutex);
  // A new GUID starts at 0, and the maximum keeps the latest time even when calls report out of
  // order.
  qint64& last = FPending.Contacts[guid];
  last = std::max(last, at);
}

void TServiceMetrics::AddFileBytes(const QString& guid, qint64 up, qint64 down) {
  std::lock_guard lock(FMutex);
  // The same amounts go to the lifetime totals shown as counters and to the pending set for the
  // next flush.
  for (auto* bytes : {&FBytes[guid], &FPending.Bytes[guid]}) {
    bytes->first += up;
    bytes->second += down;
  }
}

TServiceMetrics::TPending TServiceMetrics::TakePending() {
  std::lock_guard lock(FMutex);
  // Leaves the pending set empty, so contacts and bytes noted during a flush start a fresh set.
  return std::exchange(FPending, {});
}

// Merges rather than replaces: the set may already hold newer contacts, kept by the maximum, and
// bytes noted since the take, which are summed so nothing is lost.
void TServiceMetrics::ReturnPending(const TPending& pending) {
  std::lock_guard lock(FMutex);
  for (auto it = pending.Contacts.begin(); it != pending.Contacts.end(); ++it) {
    qint64& last = FPending.Contacts[it.key()];
    last = std::max(last, it.value());
  }
  for (auto it = pending.Bytes.begin(); it != pending.Bytes.end(); ++it) {
    auto& bytes = FPending.Bytes[it.key()];
    bytes.first += it.value().first;
    bytes.second += it.value().second;
  }
}

QByteArray TServiceMetrics::PrometheusCounters() const {
  std::lock_guard lock(FMutex);
  QByteArray out;
  Header(out, "qvpsync_requests_total", "counter",
         "SOAP calls answered by this process, by operation and result code.");
  for (const auto& key : SortedKeys(FCalls)) {
    out += "qvpsync_requests_total{operation=\"" + PrometheusLabel(key.first) + "\",code=\"" +
           PrometheusLabel(key.second) + "\"} " + QByteArray::number(FCalls.value(key)) + '\n';
  }
  Header(out, "qvpsync_store_seconds", "histogram",
         "Time a call spent in its store transaction, by operation.");
  for (const QString& op : SortedKeys(FStoreTime)) {
    const THistogram& h = FStoreTime[op];
    const QByteArray label = "operation=\"" + PrometheusLabel(op) + '"';
    for (std::size_t i = 0; i < StoreBuckets.size(); ++i) {
      out += "qvpsync_store_seconds_bucket{" + label + ",le=\"" + Number(StoreBuckets[i]) + "\"} " +
             QByteArray::number(h.Buckets[i]) + '\n';
    }
    // The +Inf bucket equals Count, since every observation falls at or below it.
    out += "qvpsync_store_seconds_bucket{" + label + ",le=\"+Inf\"} " +
           QByteArray::number(h.Count) + '\n';
    out += "qvpsync_store_seconds_sum{" + label + "} " + Number(h.Sum) + '\n';
    out += "qvpsync_store_seconds_count{" + label + "} " + QByteArray::number(h.Count) + '\n';
  }
  Header(out, "qvpsync_uploaded_bytes_total", "counter",
         "Sync file bytes received from each database by this process.");
  for (const QString& guid : SortedKeys(FBytes)) {
    out += "qvpsync_uploaded_bytes_total{database=\"" + PrometheusLabel(guid) + "\"} " +
           QByteArray::number(FBytes[guid].first) + '\n';
  }
  Header(out, "qvpsync_downloaded_bytes_total", "counter",
         "Sync file bytes sent to each database by this process.");
  for (const QString& guid : SortedKeys(FBytes)) {
    out += "qvpsync_downloaded_bytes_total{database=\"" + PrometheusLabel(guid) + "\"} " +
           QByteArray::number(FBytes[guid].second) + '\n';
  }
  Header(out, "qvpsync_failed_logins_total", "counter",
         "Logins refused for their name or password: kind sync (the sites) or status (the "
         "administrators).");
  // Both kinds are always printed, with 0 before any failure, so the series exist from the first
  // scrape.
  for (const QString& kind : {u"status"_s, u"sync"_s}) {
    out += "qvpsync_failed_logins_total{kind=\"" + kind.toUtf8() + "\"} " +
           QByteArray::number(FFailedLogins.value(kind)) + '\n';
  }
  return out;
}

QByteArray PrometheusGauges(const std::vector<TDatabaseStatus>& databases, qint64 syncSessions,
                            qint64 adminSessions, qint64 now) {
  QByteArray out;
  Header(out, "qvpsync_database_info", "gauge",
         "Each registered database with its primary and description.");
  for (const TDatabaseStatus& d : databases) {
    out += "qvpsync_database_info{database=\"" + PrometheusLabel(d.Guid) + "\",primary=\"" +
           PrometheusLabel(d.PrimaryGuid) + "\",description=\"" + PrometheusLabel(d.Description) +
           "\"} 1\n";
  }
  // Writes the header and then one line per database that `shown` accepts, with the value `value`
  // computes for it; the captureless predicates convert to the function pointer.
  const auto gauge = [&](const char* name, const char* help, const auto& value,
                         bool (*shown)(const TDatabaseStatus&)) {
    Header(out, name, "gauge", help);
    for (const TDatabaseStatus& d : databases) {
      if (shown(d))
        out += QByteArray(name) + "{database=\"" + PrometheusLabel(d.Guid) + "\"} " +
               QByteArray::number(value(d)) + '\n';
    }
  };
  const auto always = [](const TDatabaseStatus&) { return true; };
  gauge(
      "qvpsync_waiting_files", "Files uploaded for the database and not yet applied by it.",
      [](const TDatabaseStatus& d) { return d.WaitingFiles; }, always);
  gauge(
      "qvpsync_waiting_bytes", "Bytes of the files waiting for the database.",
      [](const TDatabaseStatus& d) { return d.WaitingBytes; }, always);
  gauge(
      "qvpsync_oldest_waiting_seconds",
      "Age of the oldest file waiting for the database; 0 when none waits.",
      [now](const TDatabaseStatus& d) {
        // With now 1000 and the oldest file at 940 the age is 60; an OldestWaiting later than now
        // gives 0 rather than a negative age.
        return d.WaitingFiles == 0 ? qint64(0) : std::max<qint64>(now - d.OldestWaiting, 0);
      },
      always);
  gauge(
      "qvpsync_last_contact_timestamp_seconds",
      "When the database's site last called the service; 0 for never.",
      [](const TDatabaseStatus& d) { return d.LastContact; }, always);
  gauge(
      "qvpsync_last_error_timestamp_seconds",
      "When the last error about the database was logged; 0 for never.",
      [](const TDatabaseStatus& d) { return d.ErrorAt; }, always);
  // Only databases that have reported a count get a line.
  gauge(
      "qvpsync_unresolved_items", "Unresolved items the database last reported holding.",
      [](const TDatabaseStatus& d) { return qint64(d.UnresolvedCurrent); },
      [](const TDatabaseStatus& d) { return d.UnresolvedReported; });
  Header(out, "qvpsync_sessions_open", "gauge",
         "Sessions open now: kind sync (the sites) or status (the administrators).");
  out += "qvpsync_sessions_open{kind=\"status\"} " + QByteArray::number(adminSessions) + '\n';
  out += "qvpsync_sessions_open{kind=\"sync\"} " + QByteArray::number(syncSessions) + '\n';
  return out;
}

}  // namespace qvpsync
