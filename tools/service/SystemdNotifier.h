#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace qvpsync {

class TServiceHttpServer;

// Tells systemd (a Type=notify unit) that the service is up, and feeds its watchdog while the
// service can answer: every half of WatchdogSec a job on a worker asks the store, and the ping
// goes out only when that job ran and the store answered. A stuck event loop (no timer fires),
// stuck workers (the job never runs) or a store that stopped answering (a PostgreSQL connection
// once lost is not opened again by a running process) make systemd restart the service. Without
// systemd (no NOTIFY_SOCKET) it does nothing.
class TSystemdNotifier {
public:
  explicit TSystemdNotifier(TServiceHttpServer& http);
  TSystemdNotifier(const TSystemdNotifier&) = delete;
  TSystemdNotifier& operator=(const TSystemdNotifier&) = delete;

  // READY=1 with `status` as the unit's status line; starts the watchdog pings when the unit
  // asked for them.
  void Ready(const QString& status);

private:
  TServiceHttpServer& FHttp;
  QTimer FWatchdog;
};

}  // namespace qvpsync
