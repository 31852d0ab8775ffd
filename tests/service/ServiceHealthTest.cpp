// What watches the service from outside: /healthz for a load balancer, systemd's notifications
// and watchdog, and the metrics kept to this machine.

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstring>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "ServiceFixture.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// A datagram socket where systemd's notification socket would be.
class TNotifySocket {
public:
  TNotifySocket() {
    FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(Path());
    // The zero-initialised address supplies the terminating null after the copied path.
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    EXPECT_EQ(::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~TNotifySocket() { ::close(FFd); }
  TNotifySocket(const TNotifySocket&) = delete;
  TNotifySocket& operator=(const TNotifySocket&) = delete;

  QString Path() const { return FDir.filePath(u"notify"_s); }

  // Whether a message with `text` comes within `waitMs`.
  bool WaitFor(const QByteArray& text, int waitMs) {
    QElapsedTimer waited;
    waited.start();
    // The remaining time is recomputed on each pass; a poll that times out or fails simply tries
    // again while time is left.
    for (qint64 left = waitMs; left > 0; left = waitMs - waited.elapsed()) {
      pollfd p{FFd, POLLIN, 0};
      if (::poll(&p, 1, int(left)) <= 0)
        continue;
      char message[4096];
      // Each recv takes one datagram; a message without `text` is consumed and dropped.
      const ssize_t n = ::recv(FFd, message, sizeof message, 0);
      if (n > 0 && QByteArray(message, n).contains(text))
        return true;
    }
    return false;
  }

private:
  QTemporaryDir FDir;
  int FFd = -1;
};

TEST(ServiceHealthTest, HealthAndWatchdogFollowTheStore) {
  TSqliteStore store;
  TNotifySocket systemd;
  // The environment points the service at this socket and sets WATCHDOG_USEC to 0.4 s.
  TServiceProcess service(store.Url(), {}, [&](QProcess& process) {
    QProcessEnvironment env = ServiceEnvironment();
    env.insert(u"NOTIFY_SOCKET"_s, systemd.Path());
    env.insert(u"WATCHDOG_USEC"_s, u"400000"_s);
    process.setProcessEnvironment(env);
  });
  EXPECT_TRUE(systemd.WaitFor("READY=1", 10000));
  EXPECT_TRUE(systemd.WaitFor("WATCHDOG=1", 10000));
  const QUrl health(u"http://127.0.0.1:%1/healthz"_s.arg(service.Port()));
  const THttpReply ok = FetchHttp("GET", health);
  EXPECT_EQ(ok.Status, 200);
  EXPECT_EQ(ok.Body, "ok\n");

  // The store loses a table of the service's own while it runs.
  {
    // A separate, named connection that is closed and destroyed before removeDatabase, which the
    // end of the block ensures.
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"health-test"_s);
    db.setDatabaseName(store.Dir.filePath(u"service.db"_s));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(u"DROP TABLE counters"_s));
    db.close();
  }
  QSqlDatabase::removeDatabase(u"health-test"_s);
  // Once the counters table is gone, /healthz answers 503.
  EXPECT_EQ(FetchHttp("GET", health).Status, 503);
  // Once the pings already on their way are in, no more come: systemd would restart it.
  systemd.WaitFor("no such message", 600);
  // No ping arrives within 1.6 s, four times the watchdog interval.
  EXPECT_FALSE(systemd.WaitFor("WATCHDOG=1", 1600));
  EXPECT_TRUE(service.ErrorsContain("the store does not answer"));
}

TEST(ServiceHealthTest, MetricsForLoopbackNeedNoLoginAndGoNowhereElse) {
  TSqliteStore store;
  // The service listens on every interface, while metrics are restricted to loopback.
  TServiceProcess service(store.Url(),
                          {u"--listen"_s, u"0.0.0.0:0"_s, u"--metrics-access"_s, u"loopback"_s});
  const THttpReply local =
      FetchHttp("GET", QUrl(u"http://127.0.0.1:%1/metrics"_s.arg(service.Port())));
  EXPECT_EQ(local.Status, 200);
  EXPECT_TRUE(local.Body.contains("qvpsync_sessions_open{kind=\"sync\"} 0"));
  QHostAddress outside;
  // The last non-loopback IPv4 address found is used to reach the service from outside loopback.
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
      outside = address;
  }
  if (outside.isNull())
    GTEST_SKIP() << "this machine has no address but loopback";
  const THttpReply remote =
      FetchHttp("GET", QUrl(u"http://%1:%2/metrics"_s.arg(outside.toString()).arg(service.Port())));
  // A request from outside loopback gets 403, and the body contains no metric names.
  EXPECT_EQ(remote.Status, 403);
  EXPECT_FALSE(remote.Body.contains("qvpsync_"));
}

}  // namespace
}  // namespace qvpsync::test
