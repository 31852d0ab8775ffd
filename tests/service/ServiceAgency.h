#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "ServiceFixture.h"
#include "webservice/SoapCodec.h"

namespace qvpsync::test {

// One agency on the service, as the administration sets it up: the head office (login alice,
// password apw) holds the primary, the branch (bob, bpw) the copy under it; mallory (mpw) is a
// login with no database; eve (epw) holds an unrelated primary.
inline const QString Primary = QStringLiteral("{0D6C1A2B-0001-4000-8000-00000000AAAA}");
inline const QString Copy = QStringLiteral("{0D6C1A2B-0002-4000-8000-00000000BBBB}");
inline const QString Foreign = QStringLiteral("{0D6C1A2B-0003-4000-8000-00000000CCCC}");
void SetUpAgency(const QString& store);

// The agency on a fresh SQLite store, the service serving it (with `serveArgs`), and the head
// office and the branch logged in through one client.
struct TAgencyOnService {
  explicit TAgencyOnService(const QStringList& serveArgs);
  TSqliteStore Store;
  std::unique_ptr<TServiceProcess> Service;
  std::unique_ptr<TSoapTestClient> Client;
  QString Alice, Bob;  // their sessions
};

// Logs in and expects `expectedCode`; returns the session.
QString Login(TSoapTestClient& client, const QString& user, const QString& password,
              int expectedCode = 1);
// The parts with the login and session every operation but Login carries (under both spellings).
TSoapValues With(const QString& user, const QString& session,
                 std::initializer_list<std::pair<QString, TSoapValue>> parts);
TSoapValues With(const QString& user, const QString& session, TSoapValues parts);
int Code(const TSoapValues& out);  // the "return" part
QByteArray TestFile(int size);     // bytes that show where a piece went astray

// The head office's and the branch's calls of one transfer from the primary to the copy.
TSoapValues UploadRequest(const QString& session, qint64 size, int startNo = 100);
int UploadChunk(TSoapTestClient& client, const QString& session, int downloadNo, int n,
                const QByteArray& bytes);
int Fulfil(TSoapTestClient& client, const QString& session, int downloadNo, int totalChunks);
int AskForChanges(TSoapTestClient& client, const QString& session, int startNo);

}  // namespace qvpsync::test
