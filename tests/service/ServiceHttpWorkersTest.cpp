#include <QTcpSocket>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "PasswordHash.h"
#include "ServiceFixture.h"
#include "ServiceStore.h"
#include "support/Printers.h"
#include "webservice/ResultCodes.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;

struct THttpAnswer {
  QByteArray StatusLine;
  QByteArray Head;
  QByteArray Body;
};

// Reads `count` answers of one connection, split by their Content-Length.
std::vector<THttpAnswer> ReadAnswers(QTcpSocket& socket, int count) {
  std::vector<THttpAnswer> answers;
  QByteArray data;
  while (int(answers.size()) < count) {
    data += socket.readAll();
    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    qsizetype length = -1;
    if (headEnd >= 0) {
      for (const QByteArray& line : data.left(headEnd).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
          length = line.mid(15).trimmed().toLongLong();
      }
    }
    if (headEnd >= 0 && length >= 0 && data.size() >= headEnd + 4 + length) {
      const QByteArray head = data.left(headEnd);
      answers.push_back({head.left(head.indexOf("\r\n")), head, data.mid(headEnd + 4, length)});
      data.remove(0, headEnd + 4 + length);
      continue;
    }
    if (!socket.waitForReadyRead(30000))
      break;
  }
  return answers;
}

QByteArray Post(const QByteArray& body) {
  return "POST /scripts/kordosyncwebservice.dll/soap/IKordoSyncService HTTP/1.1\r\nHost: x\r\n"
         "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray LoginRequest(const QString& user, const QString& password) {
  return WriteSoapRequest(
      *FindSoapOperation(u"Login"),
      Values({{u"Username"_s, user}, {u"Password"_s, password}, {u"ClientVer"_s, u"1"_s}}));
}

// Calls are answered by worker threads; requests sent back to back on one connection must still
// be answered in their order, each with its own answer, whatever each costs.
TEST(ServiceHttpWorkersTest, AnswersOfOneConnectionKeepTheOrderOfItsRequests) {
  TSqliteStore store;
  ASSERT_EQ(RunServiceAdmin(store.Url(), {u"add-user"_s, u"bob"_s}, "bpw\n"), 0);
  TServiceProcess service(store.Url(), {u"--threads"_s, u"3"_s});
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, service.Port());
  ASSERT_TRUE(socket.waitForConnected(10000));
  // A slow call (the password hash) first, cheap ones and answers given at once behind it.
  socket.write(
      Post(LoginRequest(u"bob"_s, u"bpw"_s)) +
      Post(WriteSoapRequest(*FindSoapOperation(u"Logout"), Values({{u"Username"_s, u"bob"_s}}))) +
      "GET /scripts/Kordosyncwebservice.dll/wsdl/IKordoSyncService HTTP/1.1\r\nHost: x\r\n\r\n" +
      "GET /elsewhere HTTP/1.1\r\nHost: x\r\n\r\n" + Post(LoginRequest(u"nobody"_s, u"x"_s)));
  const auto answers = ReadAnswers(socket, 5);
  ASSERT_EQ(answers.size(), 5u);
  const auto* login = FindSoapOperation(u"Login");
  EXPECT_EQ(answers[0].StatusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(answers[0].Head.contains("Content-Type: text/xml; charset=utf-8"))
      << answers[0].Head.constData();
  EXPECT_EQ(ReadSoapResponse(*login, answers[0].Body).Int(u"ErrorCode"_s), WsResultOk);
  EXPECT_EQ(answers[1].StatusLine,
            "HTTP/1.1 500 Internal Server Error");  // Logout without a session
  EXPECT_THROW(ReadSoapResponse(*FindSoapOperation(u"Logout"), answers[1].Body), ESoapFault);
  EXPECT_EQ(answers[2].StatusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(answers[2].Body.contains("IKordoSyncServiceservice"));
  EXPECT_EQ(answers[3].StatusLine, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(ReadSoapResponse(*login, answers[4].Body).Int(u"ErrorCode"_s), WsCode::InvalidLogin);
}

// Connections waiting for slow calls do not hold up the others. A login is slow (the password
// hash) whatever its SOAPAction says, so even logins sent without one leave a worker free.
TEST(ServiceHttpWorkersTest, SlowLoginsDoNotHoldUpOtherConnections) {
  TSqliteStore store;
  ASSERT_EQ(RunServiceAdmin(store.Url(), {u"add-user"_s, u"bob"_s}, "bpw\n"), 0);
  // Rounds enough for the hash to take far longer than a cheap call (the fixture's logins hash
  // the fewest the administration accepts).
  TServiceStore(store.Url())
      .Exec(u"UPDATE users SET password_hash = ? WHERE name = 'bob'"_s,
            {HashPassword(u"bpw"_s, 1000000)});
  TServiceProcess service(store.Url(), {u"--threads"_s, u"2"_s});
  std::vector<std::unique_ptr<QTcpSocket>> slow;
  for (int i = 0; i < 2; ++i) {
    slow.push_back(std::make_unique<QTcpSocket>());
    slow.back()->connectToHost(QHostAddress::LocalHost, service.Port());
    ASSERT_TRUE(slow.back()->waitForConnected(10000));
    slow.back()->write(Post(LoginRequest(u"bob"_s, u"bpw"_s)));  // no SOAPAction
    ASSERT_TRUE(slow.back()->waitForBytesWritten(10000));
  }
  TSoapTestClient quick(service.Endpoint());
  EXPECT_EQ(quick
                .Call(u"RetrieveDownloadList"_s, Values({{u"Username"_s, u"bob"_s},
                                                         {u"SessionID"_s, u"none"_s},
                                                         {u"ClientDBGuid"_s, u"X"_s}}))
                .Int(u"ErrorCode"_s),
            WsCode::InvalidSession);
  for (const auto& socket : slow) {
    EXPECT_TRUE(socket->bytesAvailable() == 0 && !socket->waitForReadyRead(1))
        << "the quick call waited for a slow one";
  }
  for (const auto& socket : slow) {
    const auto answers = ReadAnswers(*socket, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(ReadSoapResponse(*FindSoapOperation(u"Login"), answers[0].Body).Int(u"ErrorCode"_s),
              WsResultOk);
  }
}

}  // namespace
}  // namespace qvpsync::test
