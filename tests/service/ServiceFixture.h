#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>

#include "webservice/SoapCodec.h"

namespace qvpsync::test {

// The environment the service's processes run in: this one, without leak reports, and with the
// test PostgreSQL's password where libpq looks for it.
QProcessEnvironment ServiceEnvironment();

// The qvpsync-service program built with the tests.
QString ServiceBinary();

// Runs an administration command of the qvpsync-service program (with the fewest password rounds
// it accepts); returns its exit status and puts its standard output into `output`.
int RunServiceAdmin(const QString& store, const QStringList& args, const QByteArray& input = {},
                    QString* output = nullptr);

// One qvpsync-service process serving `store` (none: its default) on a free loopback port.
class TServiceProcess {
public:
  // `setup` may change the process (its environment, a child modifier) before it starts.
  TServiceProcess(QString store, QStringList extraArgs = {},
                  std::function<void(QProcess&)> setup = {});
  ~TServiceProcess();  // stops the process (SIGTERM, then SIGKILL)
  QUrl Endpoint() const;
  quint16 Port() const noexcept { return FPort; }
  qint64 Pid() const { return FProcess->processId(); }
  // What the process has written to its standard error so far.
  QByteArray Errors();
  // Waits up to `waitMs` for `text` to appear on its standard error.
  bool ErrorsContain(const QByteArray& text, int waitMs = 5000);
  void Kill();   // SIGKILL: the process gets no chance to tidy up
  void Start();  // (again) on the same store and arguments; a fresh port

private:
  QString FStore;
  QStringList FExtraArgs;
  std::function<void(QProcess&)> FSetup;
  std::unique_ptr<QProcess> FProcess;
  QByteArray FErrors;
  quint16 FPort = 0;
};

// A minimal SOAP caller over real HTTP (the codec plus QNetworkAccessManager), for tests.
class TSoapTestClient {
public:
  explicit TSoapTestClient(QUrl endpoint) : FEndpoint(std::move(endpoint)) {}
  // Calls `operation`; a SOAP fault is raised as ESoapFault.
  TSoapValues Call(const QString& operation, const TSoapValues& in);
  // Posts raw bytes; returns the HTTP status and puts the body into `body`.
  int Post(const QByteArray& data, QByteArray* body = nullptr, const QByteArray& soapAction = {});
  void SetEndpoint(QUrl endpoint) { FEndpoint = std::move(endpoint); }
  // Trusts exactly these certificates for HTTPS.
  void SetTrusted(QList<QSslCertificate> certificates) { FTrusted = std::move(certificates); }

private:
  QUrl FEndpoint;
  QList<QSslCertificate> FTrusted;
  QNetworkAccessManager FManager;
};

// One HTTP exchange as the server answered it: no redirect followed, no cookie kept.
struct THttpReply {
  int Status = 0;  // 0 when no answer came
  QByteArray Body;
  QList<std::pair<QByteArray, QByteArray>> Headers;
  QByteArray Header(const QByteArray& name) const;  // the first of that name, or empty
};
THttpReply FetchHttp(const QByteArray& method, const QUrl& url,
                     const QList<std::pair<QByteArray, QByteArray>>& headers = {},
                     const QByteArray& body = {});

// Builds TSoapValues from name/value pairs.
TSoapValues Values(std::initializer_list<std::pair<QString, TSoapValue>> parts);

// A fresh SQLite store file in a temporary directory.
struct TSqliteStore {
  QTemporaryDir Dir;
  QString Url() const {
    return QStringLiteral("sqlite:") + Dir.filePath(QStringLiteral("service.db"));
  }
};

// The PostgreSQL server for tests (QVPSYNC_TEST_POSTGRES_URL), emptied of the service's tables,
// as a store URL without its password (ServiceEnvironment gives it); empty when none is
// configured. The tests share one database: each holds it (an advisory lock on a connection of
// its own) from the emptying until this object goes, so tests run side by side take turns.
class TPostgresTestStore {
public:
  TPostgresTestStore();
  TPostgresTestStore(const TPostgresTestStore&) = delete;
  TPostgresTestStore& operator=(const TPostgresTestStore&) = delete;
  ~TPostgresTestStore();
  const QString& Url() const noexcept { return FUrl; }

private:
  QString FUrl;
};
bool PostgresRequired();

}  // namespace qvpsync::test
