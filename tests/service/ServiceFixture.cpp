/*
 * Starts and drives the qvpsync-service binary for the tests. RunServiceAdmin runs one
 * administration command to completion. TServiceProcess keeps a `serve` process running and learns
 * its port from the "listening on" line the process prints. TSoapTestClient and FetchHttp talk to
 * that port, each blocking in a local event loop until the reply finishes. TPostgresTestStore
 * prepares a shared PostgreSQL store whose password reaches the child processes only through
 * ServiceEnvironment.
 */
#include "ServiceFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <csignal>

#include <gtest/gtest.h>

namespace qvpsync::test {

using namespace Qt::Literals::StringLiterals;

QString ServiceBinary() {
  return QString::fromUtf8(QVPSYNC_SERVICE_BINARY);
}

QProcessEnvironment ServiceEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Leak reports from AddressSanitizer are turned off in the child processes.
  env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
  // The password comes from the test URL, because the store URL handed to the service has it
  // removed (see TPostgresTestStore).
  const QString postgres = QUrl(qEnvironmentVariable("QVPSYNC_TEST_POSTGRES_URL")).password();
  if (!postgres.isEmpty())
    env.insert(u"PGPASSWORD"_s, postgres);
  return env;
}

int RunServiceAdmin(const QString& store, const QStringList& args, const QByteArray& input,
                    QString* output) {
  QProcess p;
  p.setProcessEnvironment(ServiceEnvironment());
  // The store and password rounds are appended after the command's own arguments.
  p.start(ServiceBinary(),
          args + QStringList{u"--store"_s, store, u"--password-rounds"_s, u"100000"_s});
  p.write(input);
  // Closing the write channel gives a command that reads its standard input an end of file after
  // `input`.
  p.closeWriteChannel();
  // A command that runs longer than 60 s yields -1, and its output is not read.
  if (!p.waitForFinished(60000))
    return -1;
  if (output)
    *output = QString::fromUtf8(p.readAllStandardOutput());
  const QByteArray err = p.readAllStandardError();
  // The command's standard error is passed on to the test's own standard error, so its messages
  // appear in the test log.
  if (!err.isEmpty())
    std::fprintf(stderr, "%s", err.constData());
  // A crash counts as -1, the same as a timeout.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TServiceProcess::TServiceProcess(QString store, QStringList extraArgs,
                                 std::function<void(QProcess&)> setup)
    : FStore(std::move(store)), FExtraArgs(std::move(extraArgs)), FSetup(std::move(setup)) {
  // The process is started immediately, so by the time the constructor returns the port is known
  // or a failure has been recorded.
  Start();
}

TServiceProcess::~TServiceProcess() {
  // The process is asked to stop with SIGTERM and is killed only if it has not exited within 10 s.
  if (FProcess && FProcess->state() != QProcess::NotRunning) {
    FProcess->terminate();
    if (!FProcess->waitForFinished(10000))
      Kill();
  }
}

void TServiceProcess::Start() {
  FProcess = std::make_unique<QProcess>();
  FProcess->setProcessEnvironment(ServiceEnvironment());
  FProcess->setProcessChannelMode(QProcess::SeparateChannels);
  // setup runs after the default environment is set, so it can replace that environment, as the
  // health test does to add NOTIFY_SOCKET.
  if (FSetup)
    FSetup(*FProcess);
  // Cleared so that Errors reports only what this run has written.
  FErrors.clear();
  // Port 0 leaves the choice of port to the system; the printed line tells the test which one was
  // chosen.
  QStringList args{u"serve"_s, u"--listen"_s, u"127.0.0.1:0"_s};
  if (!FStore.isEmpty())
    args << u"--store"_s << FStore;
  FProcess->start(ServiceBinary(), args + FExtraArgs);
  FPort = 0;
  QByteArray seen;
  while (FPort == 0 && FProcess->waitForReadyRead(30000)) {
    seen += FProcess->readAllStandardOutput();
    const qsizetype at = seen.indexOf("listening on ");
    const qsizetype end = seen.indexOf('\n', at);
    if (at >= 0 && end > at) {
      const QByteArray bound = seen.mid(at, end - at);
      FPort = quint16(bound.mid(bound.lastIndexOf(':') + 1).toUInt());
    }
  }
  // The failure is non-fatal; FPort stays 0, so Endpoint and Port point nowhere.
  if (FPort == 0) {
    ADD_FAILURE() << "the service did not start: " << seen.constData()
                  << FProcess->readAllStandardError().constData();
  }
}

QByteArray TServiceProcess::Errors() {
  // readAllStandardError drains the channel, so earlier output is kept in FErrors.
  FErrors += FProcess->readAllStandardError();
  return FErrors;
}

bool TServiceProcess::ErrorsContain(const QByteArray& text, int waitMs) {
  QElapsedTimer waited;
  waited.start();
  // Processing events lets QProcess collect new standard error output between checks; the final
  // check still catches text that arrived just at the deadline.
  while (!Errors().contains(text) && waited.elapsed() < waitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  return Errors().contains(text);
}

void TServiceProcess::Kill() {
  FProcess->kill();
  FProcess->waitForFinished(10000);
}

QUrl TServiceProcess::Endpoint() const {
  return QUrl(
      u"http://127.0.0.1:%1/scripts/kordosyncwebservice.dll/soap/IKordoSyncService"_s.arg(FPort));
}

int TSoapTestClient::Post(const QByteArray& data, QByteArray* body, const QByteArray& soapAction) {
  QNetworkRequest request(FEndpoint);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml; charset=utf-8"));
  // The SOAPAction header is sent in double quotes, and only when an action is given.
  if (!soapAction.isEmpty())
    request.setRawHeader("SOAPAction", '"' + soapAction + '"');
  request.setTransferTimeout(60000);
  // When certificates are given, they replace the default CA set for this request.
  if (!FTrusted.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(FTrusted);
    request.setSslConfiguration(ssl);
  }
  QNetworkReply* reply = FManager.post(request, data);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  // The status is 0 when no HTTP answer came.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (body)
    *body = reply->readAll();
  reply->deleteLater();
  return status;
}

TSoapValues TSoapTestClient::Call(const QString& operation, const TSoapValues& in) {
  const TSoapOperation* op = FindSoapOperation(operation);
  if (!op)
    throw Exception(u"no operation "_s + operation);
  QByteArray body;
  const int status = Post(WriteSoapRequest(*op, in), &body, SoapActionFor(operation).toUtf8());
  // A status of 500 still goes to the decoder, since SOAP faults come back with it; any other
  // status besides 200 throws.
  if (status != 200 && status != 500)
    throw Exception(u"HTTP status %1 from %2"_s.arg(status).arg(operation));
  return ReadSoapResponse(*op, body);
}

QByteArray THttpReply::Header(const QByteArray& name) const {
  for (const auto& [key, value] : Headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return value;
  }
  return {};
}

THttpReply FetchHttp(const QByteArray& method, const QUrl& url,
                     const QList<std::pair<QByteArray, QByteArray>>& headers,
                     const QByteArray& body) {
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  // Redirects are returned as they are; a fresh manager for each call means no cookie carries over
  // from one call to the next.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(60000);
  for (const auto& [name, value] : headers)
    request.setRawHeader(name, value);
  QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  THttpReply out;
  out.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  out.Body = reply->readAll();
  for (const auto& pair : reply->rawHeaderPairs())
    out.Headers.append({pair.first, pair.second});
  reply->deleteLater();
  return out;
}

TSoapValues Values(std::initializer_list<std::pair<QString, TSoapValue>> parts) {
  TSoapValues v;
  for (const auto& [name, value] : parts)
    v.Set(name, value);
  return v;
}

bool PostgresRequired() {
  // Only the exact value "1" requires PostgreSQL.
  return qEnvironmentVariable("QVPSYNC_REQUIRE_POSTGRES") == u"1";
}

namespace {
const QString PostgresLockConnection = u"test-postgres-lock"_s;
}

TPostgresTestStore::TPostgresTestStore() {
  const QString url = qEnvironmentVariable("QVPSYNC_TEST_POSTGRES_URL");
  // Without a URL, FUrl stays empty: Url() returns empty and the destructor does nothing.
  if (url.isEmpty())
    return;
  const QUrl u(url);
  QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, PostgresLockConnection);
  db.setHostName(u.host());
  db.setPort(u.port());
  db.setUserName(u.userName());
  db.setPassword(u.password());
  // The database name is the URL path without its leading slash.
  db.setDatabaseName(u.path().mid(1));
  if (!db.open()) {
    ADD_FAILURE() << "PostgreSQL at " << url.toStdString() << " does not answer";
  } else {
    QSqlQuery q(db);
    // pg_advisory_lock waits until no other holder of the same key remains, so test stores built
    // side by side take turns from this point on.
    if (!q.exec(u"SELECT pg_advisory_lock(71717)"_s))
      ADD_FAILURE() << "the test store's lock: " << q.lastError().text().toStdString();
    // The service's tables are dropped only once the lock is held, so no other test's tables are
    // emptied under it; the result of the drop is not checked.
    q.exec(
        u"DROP TABLE IF EXISTS counters, users, sessions, databases, user_databases, requests, transfers,"
        " chunks, init_requests, service_log, unresolved, admins, admin_sessions, site_status, history"_s);
  }
  QUrl store(url);
  // The password is removed from the URL handed to the service, which gets it through PGPASSWORD
  // instead.
  store.setPassword(QString());
  FUrl = store.toString();
}

TPostgresTestStore::~TPostgresTestStore() {
  if (FUrl.isEmpty())
    return;
  // Closing the connection ends its session, and a PostgreSQL session-level advisory lock is
  // released when its session ends.
  QSqlDatabase::database(PostgresLockConnection, false).close();  // the lock goes with it
  QSqlDatabase::removeDatabase(PostgresLockConnection);
}

}  // namespace qvpsync::test
