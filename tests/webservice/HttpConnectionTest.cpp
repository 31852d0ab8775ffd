/*
 * Tests for THttpConnection and the SOAP transport on top of it, run against TScriptedServer, a
 * loopback server on its own thread that plays a fixed script. Each test builds the server from a
 * list of connections, each a list of replies. It points a connection or transport at server.Url()
 * and posts through PostOnce. It then checks the status and body it got back, whether the
 * connection was reused or reopened (Accepted), the bytes the server read (Requests), or the
 * ESoapTransportError thrown. The connection is always declared after the server, so it is
 * destroyed first and the server thread can finish.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/Printers.h"
#include "webservice/HttpConnection.h"
#include "webservice/SoapTransport.h"

namespace qvpsync {
namespace {

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

// A server on loopback that plays a script: for each accepted connection a list of answers, one
// per request read; an answer is raw bytes, after which the connection is closed when it says so.
// Plain sockets on a thread of its own, since the connection under test blocks its caller.
class TScriptedServer {
public:
  // One scripted answer per request. An empty Bytes with Close set reads the request and then
  // drops the connection without answering.
  struct TReply {
    std::string Bytes;  // sent as they are, after the request is read whole
    bool Close = false;
    bool Silent = false;  // send nothing, keep the connection open until the end
  };

  // Throws before the thread exists if bind or listen fails, so there is nothing to join.
  explicit TScriptedServer(std::vector<std::vector<TReply>> connections)
      : FConnections(std::move(connections)) {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at zero so the system picks a free one; getsockname reads the chosen port
    // back into addr.
    socklen_t len = sizeof addr;
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(FListen, 8) != 0)
      throw std::runtime_error("cannot listen");
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    // Started only once the socket listens, so a client that connects right after construction
    // waits in the backlog of 8.
    FThread = std::thread([this] { Run(); });
  }
  // FStop ends a Silent wait. Shutting down the listening socket makes a pending accept fail, so
  // Run returns. join still waits for any connection held open until its client closes.
  ~TScriptedServer() {
    FStop = true;
    ::shutdown(FListen, SHUT_RDWR);
    ::close(FListen);
    FThread.join();
  }

  // The path and query are kept so the request line can be checked against them (see
  // SendsTheRequestWholeAndKeepsTheConnection).
  QUrl Url() const { return QUrl(u"http://127.0.0.1:%1/soap/Svc?x=1"_s.arg(FPort)); }
  // Tests compare this with 1 or 2 to tell a reused connection from a reopened one.
  int Accepted() const { return FAccepted; }
  std::vector<std::string> Requests() const { return FRequests; }  // after the client is done

private:
  // Connections are accepted one per script entry, in order. Within a connection, each reply is
  // sent only after its request has been read whole.
  void Run() {
    for (auto& replies : FConnections) {
      const int fd = ::accept(FListen, nullptr, nullptr);
      // Reached when the destructor has shut down the listening socket; the scripts that remain
      // are not played.
      if (fd < 0)
        return;
      ++FAccepted;
      bool open = true;
      for (const TReply& reply : replies) {
        if (!ReadRequest(fd)) {
          open = false;
          break;
        }
        // After FStop the loop breaks with open still true, so the drain below runs until the
        // client closes.
        if (reply.Silent) {
          while (!FStop)
            std::this_thread::sleep_for(10ms);
          break;
        }
        ::send(fd, reply.Bytes.data(), reply.Bytes.size(), MSG_NOSIGNAL);
        if (reply.Close) {
          open = false;
          break;
        }
      }
      // Once the script runs out without Close, the socket stays open and is drained, so only the
      // client can end it and a reused connection finds it alive.
      if (open) {  // wait until the client leaves
        char c;
        while (::recv(fd, &c, 1, 0) > 0) {
        }
      }
      ::close(fd);
    }
  }

  // The head, then as many body bytes as it announces.
  bool ReadRequest(int fd) {
    // The head end is looked for before each read. total is the head length plus 4 for the blank
    // line plus the announced body. For example, a head ending at 100 with Content-Length 716800
    // gives 716904. The header is matched only in this exact spelling and only before headEnd;
    // without it the body counts as 0.
    std::string request;
    // A 700 KiB body needs several recv calls into this 64 KiB buffer.
    char buffer[65536];
    std::size_t headEnd = std::string::npos;
    std::size_t total = 0;
    for (;;) {
      if (headEnd == std::string::npos &&
          (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
        const auto at = request.find("Content-Length: ");
        total = headEnd + 4 + (at < headEnd ? std::stoul(request.substr(at + 16)) : 0);
      }
      if (headEnd != std::string::npos && request.size() >= total)
        break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // The client closed before a whole request arrived; nothing is recorded.
      if (n <= 0)
        return false;
      request.append(buffer, std::size_t(n));
    }
    FRequests.push_back(request);
    return true;
  }

  std::vector<std::vector<TReply>> FConnections;
  int FListen = -1;
  quint16 FPort = 0;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<int> FAccepted{0};
  std::vector<std::string> FRequests;
};

// The content type and quoted SOAPAction are fixed. The 5 s idle default is lowered to 200 ms only
// by the idle test.
THttpConnection::TAnswer PostOnce(THttpConnection& connection, const QByteArray& body = "<x/>",
                                  std::chrono::milliseconds idle = 5s) {
  return connection.Post("text/xml; charset=utf-8", "\"urn:A#Op\"", body, idle);
}

// Each case gets its own server with one connection and one reply. The cases cover a sized body, a
// chunked body with a chunk extension and a trailer, an HTTP/1.0 body ended by closing, a 100
// Continue skipped before a 500 whose body is still returned, and an empty 204.
TEST(HttpConnectionTest, ReadsEveryFormOfAnswer) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Close;
    int Status;
    QByteArray Body;
  };
  const TCase cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello"},
      {"chunked with extension and trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=y\r\n world\r\n"
       "0\r\nTrailer: a\r\n\r\n",
       false, 200, "hello world"},
      {"until the connection ends", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\nhello", true,
       200, "hello"},
      {"interim answer first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\n"
       "fault",
       false, 500, "fault"},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptedServer server({{{c.Bytes, c.Close}}});
    THttpConnection connection(server.Url());
    const auto answer = PostOnce(connection);
    EXPECT_EQ(answer.Status, c.Status);
    EXPECT_EQ(answer.Body, c.Body);
  }
}

// 700 × 1024 = 716800 bytes, the length checked at the Content-Length line. Letters cycle through
// A to Z, so reordered or lost bytes fail the final comparison. Accepted() being 1 proves both
// posts shared a connection.
TEST(HttpConnectionTest, SendsTheRequestWholeAndKeepsTheConnection) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  TScriptedServer server({{{ok}, {ok}}});
  QByteArray body(700 * 1024, '\0');
  for (qsizetype i = 0; i < body.size(); ++i)
    body[i] = char('A' + i % 26);
  {
    THttpConnection connection(server.Url());
    EXPECT_EQ(PostOnce(connection, body).Body, "ok");
    EXPECT_EQ(PostOnce(connection, "<second/>").Body, "ok");
  }
  EXPECT_EQ(server.Accepted(), 1);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string& first = requests[0];
  // rfind at position 0 tests whether the request starts with this line.
  EXPECT_EQ(first.rfind("POST /soap/Svc?x=1 HTTP/1.1\r\n", 0), 0u) << first.substr(0, 80);
  EXPECT_NE(first.find("\r\nSOAPAction: \"urn:A#Op\"\r\n"), std::string::npos);
  EXPECT_NE(first.find("\r\nContent-Length: 716800\r\n"), std::string::npos);
  EXPECT_EQ(first.substr(first.find("\r\n\r\n") + 4), body.toStdString());
  EXPECT_EQ(requests[1].substr(requests[1].find("\r\n\r\n") + 4), "<second/>");
}

// One connection reads its sized answers into the same memory, one after the other: answers the
// caller still holds keep their bytes.
TEST(HttpConnectionTest, AnAnswerHeldByTheCallerKeepsItsBytes) {
  // The lengths differ (5, 6, 3), so if a later answer overwrote an earlier body in place, first
  // would read back as mixed bytes such as "endst".
  TScriptedServer server({{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst"},
                           {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond"},
                           {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nend"}}});
  THttpConnection connection(server.Url());
  const QByteArray first = PostOnce(connection).Body;
  const QByteArray second = PostOnce(connection).Body;
  const QByteArray third = PostOnce(connection).Body;
  EXPECT_EQ(first, "first");
  EXPECT_EQ(second, "second");
  EXPECT_EQ(third, "end");
}

// The first block shows that a connection closed after an answer is replaced on the next call. The
// second shows that one drop before the answer is resent on a new connection. The third shows that
// a second drop in a row ends in ESoapTransportError.
TEST(HttpConnectionTest, ResendsOnceWhenTheConnectionDropsBeforeTheAnswer) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  {
    // A kept connection the server closes after its answer: the next call goes on a new one.
    TScriptedServer server({{{ok, true}}, {{ok}}});
    THttpConnection connection(server.Url());
    EXPECT_EQ(PostOnce(connection).Body, "ok");
    EXPECT_EQ(PostOnce(connection).Body, "ok");
    EXPECT_EQ(server.Accepted(), 2);
  }
  {
    // Dropped under the request once: sent again.
    TScriptedServer server({{{"", true}}, {{ok}}});
    THttpConnection connection(server.Url());
    EXPECT_EQ(PostOnce(connection).Body, "ok");
    EXPECT_EQ(server.Accepted(), 2);
  }
  {
    TScriptedServer server({{{"", true}}, {{"", true}}});
    THttpConnection connection(server.Url());
    EXPECT_THROW(PostOnce(connection), ESoapTransportError);
  }
}

// Each broken answer is sent and then the connection closes, so each case must throw rather than
// wait.
TEST(HttpConnectionTest, RefusesBrokenAndOversizedAnswers) {
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  const TCase cases[] = {
      {"cut body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel"},
      {"not HTTP", "SSH-2.0-something\r\n\r\n"},
      {"cut head", "HTTP/1.1 200 OK\r\nContent-Len"},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\n"},
      {"length beyond the limit", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n"},
      {"chunk beyond the limit",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFF\r\nabc"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
      {"endless head line", "HTTP/1.1 200 OK\r\nX: " + std::string(70 * 1024, 'a')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptedServer server({{{c.Bytes, true}}});
    THttpConnection connection(server.Url());
    EXPECT_THROW(PostOnce(connection), ESoapTransportError);
  }
}

// The Silent reply reads the request and then never answers. The 5 s bound shows the 200 ms idle
// time was used, not the default.
TEST(HttpConnectionTest, AServiceThatDoesNotAnswerEndsTheCallWithinTheIdleTime) {
  TScriptedServer server({{{"", false, true}}});
  THttpConnection connection(server.Url());
  const auto start = std::chrono::steady_clock::now();
  try {
    PostOnce(connection, "<x/>", 200ms);
    FAIL() << "answered";
  } catch (const ESoapTransportError& e) {
    EXPECT_EQ(e.Message(), u"The service did not answer within 200 ms."_s);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The transport on top: an HTTP error without a SOAP document is a transport failure that names
// the status; a 200 without a document is the "[Empty document]" failure.
TEST(HttpConnectionTest, TransportTurnsStatusesIntoFailures) {
  // Three replies on one connection are read in order. A 404 with an empty body and a 200 with
  // only blanks both throw. A 500 with a non-blank body is returned to the caller as it is.
  TScriptedServer server(
      {{{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n \n"},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 7\r\n\r\n<fault>"}}});
  TSoapHttpSettings settings;
  settings.Endpoint = server.Url();
  TQtSoapTransport transport(settings);
  try {
    transport.Post(u"urn:A#Op"_s, "<x/>");
    FAIL() << "404 accepted";
  } catch (const ESoapTransportError& e) {
    EXPECT_TRUE(e.Message().startsWith(u"The service answered HTTP 404"_s)) << e.Message().toStdString();
  }
  try {
    transport.Post(u"urn:A#Op"_s, "<x/>");
    FAIL() << "empty document accepted";
  } catch (const ESoapTransportError& e) {
    EXPECT_TRUE(e.Message().endsWith(u"[Empty document]"_s)) << e.Message().toStdString();
  }
  EXPECT_EQ(transport.Post(u"urn:A#Op"_s, "<x/>"), "<fault>");
}

}  // namespace
}  // namespace qvpsync
