/*
 * Sends systemd its ready notice and then, from a timer on the event loop, posts a store probe to
 * the HTTP server's workers, pinging the watchdog only when that probe succeeds.
 */
#include "SystemdNotifier.h"

#include <cstdio>

#include <systemd/sd-daemon.h>

#include "ServiceHttp.h"
#include "ServiceStore.h"
#include "SyncService.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

TSystemdNotifier::TSystemdNotifier(TServiceHttpServer& http) : FHttp(http) {}

void TSystemdNotifier::Ready(const QString& status) {
  sd_notify(0, ("READY=1\nSTATUS=" + status.toUtf8()).constData());
  uint64_t usec = 0;
  // No timer starts when the unit set no watchdog period.
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
    return;
  QObject::connect(&FWatchdog, &QTimer::timeout, [this] {
    FHttp.Post([](TSyncService& service) {
      try {
        service.Store().Probe();
        sd_notify(0, "WATCHDOG=1");
      } catch (const std::exception& e) {
        std::fprintf(stderr, "qvpsync-service: the store does not answer: %s\n", e.what());
        sd_notify(0, "STATUS=the store does not answer");
      }
    });
  });
  // The period in microseconds becomes half of it in milliseconds: 30,000,000 µs gives 15000 ms.
  // The floor of 1 keeps a very short period from giving an interval of zero.
  FWatchdog.start(int(std::max<uint64_t>(usec / 2000, 1)));
}

}  // namespace qvpsync
