#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <array>
#include <mutex>
#include <vector>

#include "StatusData.h"

namespace qvpsync {

// What this process counts as it answers calls, kept in memory so that the chunk path writes
// nothing more to the store: calls by operation and result code with the store time each took,
// file bytes moved per database, failed logins. The sites' last contact and the bytes moved since
// the last flush are also held here until TSyncService::FlushActivity writes them (once a minute,
// and before the status page or the metrics are read). Safe to use from several threads.
class TServiceMetrics {
public:
  // Label of a call that has no result code (CreateLog, the Retrieve... texts), of one answered
  // with a fault, and of one the store failed.
  static inline const QString NoCode = QStringLiteral("none");
  static inline const QString FaultCode = QStringLiteral("fault");
  static inline const QString ErrorCode = QStringLiteral("error");

  // One call of `operation` answered with `code`; storeSeconds < 0 when it never reached the
  // store (a request that could not be read).
  void CountCall(const QString& operation, const QString& code, double storeSeconds);
  // A login refused for its password or its name; kind "sync" (the SOAP Login) or "status" (the
  // administrator's).
  void CountFailedLogin(const QString& kind);
  // A call of the site holding database `guid` (upper case) at `at` (seconds since the epoch).
  void NoteContact(const QString& guid, qint64 at);
  // File bytes received from (`up`) and sent to (`down`) database `guid` (upper case).
  void AddFileBytes(const QString& guid, qint64 up, qint64 down);

  // What the store has not been told yet.
  struct TPending {
    QHash<QString, qint64> Contacts;                  // database -> last contact
    QHash<QString, std::pair<qint64, qint64>> Bytes;  // database -> bytes up, down
    bool IsEmpty() const { return Contacts.isEmpty() && Bytes.isEmpty(); }
  };
  TPending TakePending();
  // Puts back what could not be written, to go with the next flush.
  void ReturnPending(const TPending& pending);

  // The counters in the Prometheus text format (requests, store time, bytes, failed logins).
  QByteArray PrometheusCounters() const;

  // Bucket bounds of the store time histogram, in seconds.
  static constexpr std::array<double, 9> StoreBuckets{0.001, 0.0025, 0.005, 0.01, 0.025,
                                                      0.05,  0.1,    0.5,   2.5};

private:
  struct THistogram {
    std::array<quint64, StoreBuckets.size()> Buckets{};  // counts at or below each bound
    quint64 Count = 0;
    double Sum = 0;
  };

  mutable std::mutex FMutex;
  QHash<std::pair<QString, QString>, quint64> FCalls;  // (operation, code) -> calls
  QHash<QString, THistogram> FStoreTime;               // operation -> store time
  QHash<QString, std::pair<qint64, qint64>> FBytes;    // database -> bytes up, down, ever
  QHash<QString, quint64> FFailedLogins;               // kind -> failures
  TPending FPending;
};

// A label value of the Prometheus text format: backslash, double quote and line feed escaped.
QByteArray PrometheusLabel(const QString& value);

// What the store says, as gauges in the Prometheus text format: per database the files waiting
// for it (count, bytes, age of the oldest), its last contact and last error, its unresolved
// items as last reported; the open sessions of the sites and of the administrators.
QByteArray PrometheusGauges(const std::vector<TDatabaseStatus>& databases, qint64 syncSessions,
                            qint64 adminSessions, qint64 now);

}  // namespace qvpsync
