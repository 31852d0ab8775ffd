// The HTTP front as a hostile or careless client meets it, over raw sockets on loopback: heads
// that two readers could read two ways, stalled and surplus connections, floods of logins.
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "ServiceAgency.h"
#include "ServiceFixture.h"
#include "support/Printers.h"
#include "webservice/ResultCodes.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;

const QByteArray Post = "POST /scripts/kordosyncwebservice.dll/soap/IKordoSyncService HTTP/1.1\r\n";
const QByteArray WsdlGet =
    "GET /scripts/Kordosyncwebservice.dll/wsdl/IKordoSyncService HTTP/1.1\r\nHost: x\r\n\r\n";

std::unique_ptr<QTcpSocket> Connect(quint16 port, const char* from = "127.0.0.1") {
  auto socket = std::make_unique<QTcpSocket>();
  socket->bind(QHostAddress(QString::fromLatin1(from)), 0);
  socket->connectToHost(QHostAddress::LocalHost, port);
  EXPECT_TRUE(socket->waitForConnected(10000));
  return socket;
}

// The answer to what was written: its head and as much body as its Content-Length says, or what
// came before the connection ended or `waitMs` passed (nothing at all for a connection dropped
// unanswered).
QByteArray ReadAnswer(QTcpSocket& socket, int waitMs = 10000) {
  QByteArray data;
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    data += socket.readAll();
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end >= 0) {
      qint64 length = 0;
      for (const QByteArray& line : data.left(end).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
          length = line.mid(15).trimmed().toLongLong();
      }
      if (data.size() >= end + 4 + length)
        return data;
    }
    const qint64 left = waitMs - waited.elapsed();
    if (left <= 0 || socket.state() != QAbstractSocket::ConnectedState ||
        !socket.waitForReadyRead(int(left)))
      return data + socket.readAll();
  }
}

QByteArray StatusLine(const QByteArray& answer) {
  return answer.left(answer.indexOf("\r\n"));
}

// The service answers this connection (a WSDL request), so it was let in.
bool IsServed(QTcpSocket& socket) {
  socket.write(WsdlGet);
  return StatusLine(ReadAnswer(socket, 5000)) == "HTTP/1.1 200 OK";
}

// Each head could mean one request to one reader and another to the next (a proxy, the HTTP
// parser behind the size guard): every one is refused before its body is read, however large.
TEST(ServiceHttpLimitsTest, RefusesHeadsThatCouldBeReadTwoWays) {
  TSqliteStore store;
  TServiceProcess service(store.Url(), {u"--max-request-bytes"_s, u"100000"_s});
  const QByteArray big(300000, 'x');
  const QByteArray chunked = QByteArray::number(big.size(), 16) + "\r\n" + big + "\r\n0\r\n\r\n";
  struct TCase {
    const char* Name;
    QByteArray Request;
    const char* Status;
  };
  const TCase cases[] = {
      {"chunked behind another coding",
       Post + "Host: x\r\nTransfer-Encoding: identity, chunked\r\n\r\n" + chunked, "411"},
      {"a coding after chunked",
       Post + "Host: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n" + big, "400"},
      {"an unknown coding", Post + "Host: x\r\nTransfer-Encoding: gzip\r\n\r\n" + big, "400"},
      {"a coding and a length",
       Post + "Host: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
       "400"},
      {"two lengths", Post + "Host: x\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n" + big,
       "400"},
      {"a list of lengths", Post + "Host: x\r\nContent-Length: 5, 5\r\n\r\n" + big, "400"},
      {"a signed length", Post + "Host: x\r\nContent-Length: +5\r\n\r\n" + big, "400"},
      {"a length on a folded line", Post + "Host: x\r\nContent-Length:\r\n 300000\r\n\r\n" + big,
       "400"},
      {"a length folded into another header",
       Post + "Host: x\r\nX-Note: a\r\n\tContent-Length: 300000\r\n\r\n" + big, "400"},
      {"a blank before the colon", Post + "Host: x\r\nContent-Length : 300000\r\n\r\n" + big,
       "400"},
      {"lines ended by LF alone",
       "POST /scripts/kordosyncwebservice.dll/soap/IKordoSyncService HTTP/1.1\nHost: x\n"
       "Content-Length: 300000\n\n" +
           big,
       "400"},
      {"a CR inside a value", Post + "Host: x\r\nX-Note: a\rb\r\n\r\n", "400"},
      {"a NUL inside a value", Post + "Host: x\r\nX-Note: a" + QByteArray(1, '\0') + "b\r\n\r\n",
       "400"},
      {"no Host", Post + "Content-Length: 1\r\n\r\nx", "400"},
      {"two Hosts", Post + "Host: x\r\nHost: y\r\nContent-Length: 1\r\n\r\nx", "400"},
      {"an unknown version",
       "POST /scripts/kordosyncwebservice.dll/soap/IKordoSyncService HTTP/2.0\r\nHost: x\r\n\r\n",
       "400"},
      {"a request line with two blanks",
       "POST  /scripts/kordosyncwebservice.dll/soap/IKordoSyncService HTTP/1.1\r\nHost: x\r\n\r\n",
       "400"},
      {"an upgrade", Post + "Host: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n", "400"},
      {"a body over the limit", Post + "Host: x\r\nContent-Length: 300000\r\n\r\n" + big, "413"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto socket = Connect(service.Port());
    socket->write(c.Request);
    const QByteArray status = StatusLine(ReadAnswer(*socket));
    EXPECT_TRUE(status.startsWith("HTTP/1.1 "_ba + c.Status)) << status.constData();
  }
  // A sound request after all that.
  auto socket = Connect(service.Port());
  EXPECT_TRUE(IsServed(*socket));
}

// A head that trickles in, a connection that says nothing, and a kept connection left idle are
// all closed; the idle time starts again with every answer.
TEST(ServiceHttpLimitsTest, ClosesStalledConnections) {
  TSqliteStore store;
  TServiceProcess service(store.Url(), {u"--head-timeout"_s, u"1"_s, u"--idle-timeout"_s, u"2"_s});
  QElapsedTimer clock;

  clock.start();
  auto silent = Connect(service.Port());
  EXPECT_TRUE(silent->waitForDisconnected(6000));
  EXPECT_GE(clock.elapsed(), 800);

  clock.restart();
  auto trickle = Connect(service.Port());
  trickle->write(Post + "Ho");
  QByteArray answer;
  while (clock.elapsed() < 5000 && !answer.contains("\r\n")) {
    trickle->write("s");  // a byte now and then does not buy more time
    trickle->waitForBytesWritten(1000);
    if (trickle->waitForReadyRead(250))
      answer += trickle->readAll();
  }
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 408 Request Timeout");

  clock.restart();
  auto kept = Connect(service.Port());
  ASSERT_TRUE(IsServed(*kept));
  EXPECT_TRUE(kept->waitForDisconnected(8000));
  EXPECT_GE(clock.elapsed(), 1500);
}

TEST(ServiceHttpLimitsTest, CapsConnectionsInAllAndPerAddress) {
  TSqliteStore store;
  TServiceProcess service(
      store.Url(), {u"--max-connections"_s, u"3"_s, u"--max-connections-per-address"_s, u"2"_s});
  const auto refused = [](QTcpSocket& socket) {
    socket.write(WsdlGet);
    return ReadAnswer(socket, 5000).isEmpty() &&
           (socket.state() == QAbstractSocket::UnconnectedState ||
            socket.waitForDisconnected(5000));
  };
  auto first = Connect(service.Port());
  auto second = Connect(service.Port());
  ASSERT_TRUE(IsServed(*first));
  ASSERT_TRUE(IsServed(*second));
  auto third = Connect(service.Port());
  EXPECT_TRUE(refused(*third)) << "a third connection from one address";
  auto other = Connect(service.Port(), "127.0.0.2");
  EXPECT_TRUE(IsServed(*other));
  auto fourth = Connect(service.Port(), "127.0.0.3");
  EXPECT_TRUE(refused(*fourth)) << "a fourth connection in all";
  // A connection closed makes room again.
  first->disconnectFromHost();
  bool again = false;
  for (int attempt = 0; attempt < 20 && !again; ++attempt) {
    QThread::msleep(100);
    auto next = Connect(service.Port());
    again = IsServed(*next);
  }
  EXPECT_TRUE(again);
}

// The service raises its own open-file limit to what its connection cap needs.
TEST(ServiceHttpLimitsTest, RaisesTheOpenFileLimitToTheConnectionCap) {
  TSqliteStore store;
  TServiceProcess service(store.Url(), {u"--max-connections"_s, u"2000"_s}, [](QProcess& p) {
    p.setChildProcessModifier([] {
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = 256;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    });
  });
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  QFile limits(u"/proc/%1/limits"_s.arg(service.Pid()));
  ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
  qulonglong soft = 0;
  for (const QByteArray& line : limits.readAll().split('\n')) {
    if (line.startsWith("Max open files"))
      soft = line.mid(26).trimmed().split(' ').value(0).toULongLong();
  }
  EXPECT_GE(soft, std::min<qulonglong>(2000, own.rlim_max));
}

// Failed logins cost the next attempt on that name, and from that address, a growing wait
// (after a few free ones); the answer itself is the one it would have been. Each is logged.
TEST(ServiceHttpLimitsTest, FailedLoginsSlowTheNextAttemptsDown) {
  TSqliteStore store;
  ASSERT_EQ(RunServiceAdmin(store.Url(), {u"add-user"_s, u"bob"_s}, "bpw\n"), 0);
  ASSERT_EQ(RunServiceAdmin(store.Url(), {u"add-user"_s, u"carol"_s}, "cpw\n"), 0);
  TServiceProcess service(store.Url());
  TSoapTestClient client(service.Endpoint());
  for (int i = 0; i < 4; ++i)
    Login(client, u"bob"_s, u"guess%1"_s.arg(i), WsCode::InvalidPassword);
  // One clock from the last failure: the address's second turn is due a second after the first,
  // whenever bob's own login came back (on a loaded machine that can take a while).
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(Login(client, u"bob"_s, u"bpw"_s).isEmpty());
  EXPECT_GE(clock.elapsed(), 900) << "no wait after four failures on the name";
  EXPECT_FALSE(Login(client, u"carol"_s, u"cpw"_s).isEmpty());
  EXPECT_GE(clock.elapsed(), 1900) << "no wait after four failures from the address";
  EXPECT_TRUE(service.ErrorsContain("failed login for \"bob\" from 127.0.0.1"))
      << service.Errors().constData();
}

// The WSDL names the address it is configured with, never one a request's Host header made up
// (a client fetching the WSDL would send its password there).
TEST(ServiceHttpLimitsTest, WsdlNamesTheConfiguredAddressOnly) {
  TSqliteStore store;
  const QByteArray forged =
      "GET /scripts/Kordosyncwebservice.dll/wsdl/IKordoSyncService HTTP/1.1\r\n"
      "Host: attacker.example:666\r\n\r\n";
  const auto wsdl = [&](TServiceProcess& service) {
    auto socket = Connect(service.Port());
    socket->write(forged);
    return ReadAnswer(*socket);
  };
  TServiceProcess configured(store.Url(), {u"--public-url"_s, u"https://sync.example.com:8443"_s});
  EXPECT_TRUE(
      wsdl(configured)
          .contains("location=\"https://sync.example.com:8443/scripts/kordosyncwebservice.dll/soap/"
                    "IKordoSyncService\""));
  TServiceProcess plain(store.Url());
  const QByteArray text = wsdl(plain);
  EXPECT_FALSE(text.contains("attacker")) << text.right(300).constData();
  EXPECT_TRUE(text.contains(u"location=\"http://127.0.0.1:%1/"_s.arg(plain.Port()).toUtf8()));
}

TEST(ServiceHttpLimitsTest, WarnsOfPlainHttpBeyondLoopback) {
  TSqliteStore store;
  TServiceProcess open(store.Url(), {u"--listen"_s, u"0.0.0.0:0"_s});
  EXPECT_TRUE(open.ErrorsContain("warning: plain HTTP on 0.0.0.0")) << open.Errors().constData();
  TServiceProcess local(store.Url());
  EXPECT_FALSE(local.ErrorsContain("plain HTTP", 500));
}

}  // namespace
}  // namespace qvpsync::test
