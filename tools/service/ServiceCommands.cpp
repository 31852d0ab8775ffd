#include "ServiceCommands.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <memory>

#include "PasswordHash.h"
#include "ServiceConfig.h"
#include "ServiceHttp.h"
#include "ServiceStore.h"
#include "SyncService.h"
#include "platform/Clock.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

class EUsage : public Exception {
public:
  using Exception::Exception;
};

// Options as "--name value" pairs after the command and its positional arguments.
class TArgs {
public:
  explicit TArgs(const QStringList& args) {
    for (qsizetype i = 1; i < args.size(); ++i) {
      if (args[i].startsWith(u"--"_s)) {
        if (i + 1 >= args.size())
          throw EUsage(u"The option %1 needs a value."_s.arg(args[i]));
        FOptions.insert(args[i].mid(2), args[i + 1]);
        ++i;
      } else {
        FPositional << args[i];
      }
    }
  }
  QString Option(const QString& name, const QString& fallback = {}) const {
    return FOptions.value(name, fallback);
  }
  int IntOption(const QString& name, int fallback) const {
    if (!FOptions.contains(name))
      return fallback;
    bool ok = false;
    const int v = FOptions.value(name).toInt(&ok);
    if (!ok || v <= 0)
      throw EUsage(u"The option --%1 needs a positive number."_s.arg(name));
    return v;
  }
  QString Required(const QString& name) const {
    if (!FOptions.contains(name))
      throw EUsage(u"The option --%1 is required."_s.arg(name));
    return FOptions.value(name);
  }
  QString Positional(int n, const QString& what) const {
    if (n >= FPositional.size())
      throw EUsage(u"Missing %1."_s.arg(what));
    return FPositional[n];
  }

private:
  QHash<QString, QString> FOptions;
  QStringList FPositional;
};

QString StoreUrl(const TArgs& a) {
  const QString env = qEnvironmentVariable("QVPSYNC_SERVICE_STORE");
  return a.Option(u"store"_s, env.isEmpty() ? u"sqlite:/var/lib/kordo/qvpsync-service.db"_s : env);
}

TServiceConfig ConfigFrom(const TArgs& a) {
  TServiceConfig c;
  c.ChunkSize = a.IntOption(u"chunk-size"_s, c.ChunkSize);
  c.MaxChunkSize = std::max(c.MaxChunkSize, c.ChunkSize);
  c.MaxRequestBytes = a.IntOption(u"max-request-bytes"_s,
                                  int(std::max<qint64>(c.MaxRequestBytes, c.ChunkSize * 2LL)));
  c.MaxChunksPerTransfer = a.IntOption(u"max-chunks"_s, c.MaxChunksPerTransfer);
  c.SessionIdleSeconds = a.IntOption(u"session-idle"_s, c.SessionIdleSeconds);
  c.RetentionSeconds = a.IntOption(u"retention"_s, c.RetentionSeconds);
  c.PasswordIterations = a.IntOption(u"password-rounds"_s, c.PasswordIterations);
  return c;
}

int AddUser(const TArgs& a, QTextStream& in, QTextStream& out) {
  const QString name = a.Positional(0, u"the user name"_s).trimmed();
  const QString password = in.readLine();
  if (name.isEmpty() || password.isEmpty())
    throw EUsage(u"Give a user name and a password on standard input."_s);
  TServiceStore store(StoreUrl(a));
  TServiceStore::TTransaction t(store);
  if (store.Scalar(u"SELECT 1 FROM users WHERE name = ?"_s, {name})) {
    store.Exec(u"UPDATE users SET password_hash = ? WHERE name = ?"_s,
               {HashPassword(password, ConfigFrom(a).PasswordIterations), name});
    out << "Password of " << name << " changed.\n";
  } else {
    const qint64 clientNo = store.NextNumber(u"client_no"_s);
    store.Exec(
        u"INSERT INTO users (name, description, password_hash, client_no) VALUES (?, ?, ?, ?)"_s,
        {name, a.Option(u"description"_s, name),
         HashPassword(password, ConfigFrom(a).PasswordIterations), clientNo});
    out << "User " << name << " added with client number " << clientNo << ".\n";
  }
  t.Commit();
  return 0;
}

int RegisterDatabase(const TArgs& a, QTextStream& out) {
  const QString guid = a.Positional(0, u"the database GUID"_s).trimmed();
  const QString user = a.Required(u"user"_s);
  const QString primary = a.Option(u"primary"_s, guid);
  TServiceStore store(StoreUrl(a));
  TServiceStore::TTransaction t(store);
  if (!store.Scalar(u"SELECT 1 FROM users WHERE name = ?"_s, {user}))
    throw Exception(u"No user %1."_s.arg(user));
  if (!store.Scalar(u"SELECT 1 FROM databases WHERE UPPER(guid) = UPPER(?)"_s, {guid})) {
    store.Exec(
        u"INSERT INTO databases (guid, description, primary_guid, path_no, guid_number, exe_version,"
        " registered_at) VALUES (?, ?, ?, 0, 0, '', 0)"_s,
        {guid, a.Option(u"description"_s, guid), primary});
  } else {
    store.Exec(u"UPDATE databases SET primary_guid = ? WHERE UPPER(guid) = UPPER(?)"_s,
               {primary, guid});
  }
  store.Exec(
      u"INSERT INTO user_databases (user_name, guid) SELECT ?, guid FROM databases WHERE UPPER(guid) = UPPER(?)"
      " ON CONFLICT DO NOTHING"_s,
      {user, guid});
  t.Commit();
  out << "Database " << guid << " registered (primary " << primary << ") and linked to " << user
      << ".\n";
  return 0;
}

int ListDatabases(const TArgs& a, QTextStream& out) {
  TServiceStore store(StoreUrl(a));
  QSqlQuery q = store.Exec(
      u"SELECT d.guid, d.primary_guid, d.description, COALESCE((SELECT MIN(u.user_name) FROM user_databases u"
      " WHERE u.guid = d.guid), '') FROM databases d ORDER BY d.primary_guid, d.guid"_s);
  out << "GUID\tPRIMARY\tDESCRIPTION\tFIRST LOGIN\n";
  while (q.next()) {
    out << q.value(0).toString() << '\t' << q.value(1).toString() << '\t' << q.value(2).toString()
        << '\t' << q.value(3).toString() << '\n';
  }
  return 0;
}

int ListRequests(const TArgs& a, QTextStream& out) {
  TServiceStore store(StoreUrl(a));
  QSqlQuery q = store.Exec(
      u"SELECT request_no, kind, from_guid, to_guid, start_no, state, reason FROM requests ORDER BY request_no"_s);
  out << "NO\tKIND\tFROM\tTO\tSTART\tSTATE\tREASON\n";
  static const char* const states[] = {"open", "fulfilled", "closed"};
  while (q.next()) {
    const int state = q.value(5).toInt();
    out << q.value(0).toLongLong() << '\t' << (q.value(1).toInt() == 1 ? "initial" : "sync") << '\t'
        << q.value(2).toString() << '\t' << q.value(3).toString() << '\t' << q.value(4).toInt()
        << '\t' << (state >= 0 && state <= 2 ? states[state] : "?") << '\t' << q.value(6).toString()
        << '\n';
  }
  QSqlQuery r = store.Exec(
      u"SELECT rec_no, user_name, path_no, remote_client_no, status FROM init_requests"
      " ORDER BY rec_no"_s);
  out << "INITIAL SYNC OUT REQUESTS\nREC\tLOGIN\tPATH\tREMOTE CLIENT\tSTATUS\n";
  while (r.next()) {
    out << r.value(0).toLongLong() << '\t' << r.value(1).toString() << '\t' << r.value(2).toInt()
        << '\t' << r.value(3).toInt() << '\t'
        << (r.value(4).toInt() == -1 ? u"pending"_s : r.value(4).toString()) << '\n';
  }
  return 0;
}

int CreateInitialSyncRequest(const TArgs& a, QTextStream& out) {
  const QString user = a.Required(u"user"_s);
  const int pathNo = a.IntOption(u"path-no"_s, 1);
  const QString remote = a.Required(u"remote-user"_s);
  TServiceStore store(StoreUrl(a));
  TServiceStore::TTransaction t(store);
  if (!store.Scalar(u"SELECT 1 FROM users WHERE name = ?"_s, {user}))
    throw Exception(u"No user %1."_s.arg(user));
  const auto remoteNo = store.Scalar(u"SELECT client_no FROM users WHERE name = ?"_s, {remote});
  if (!remoteNo)
    throw Exception(u"No user %1."_s.arg(remote));
  const qint64 recNo = store.NextNumber(u"rec_no"_s);
  store.Exec(
      u"INSERT INTO init_requests (rec_no, user_name, path_no, remote_client_no, client_guid, to_guid,"
      " from_guid_no, status, created_at) VALUES (?, ?, ?, ?, '', '', 0, -1, 0)"_s,
      {recNo, user, pathNo, *remoteNo});
  t.Commit();
  out << "Initial sync out request " << recNo << " created for " << user << " (copy for " << remote
      << ").\n";
  return 0;
}

int Purge(const TArgs& a, QTextStream& out) {
  TServiceStore store(StoreUrl(a));
  TSystemClock clock;
  TSyncService service(store, clock, ConfigFrom(a));
  out << service.Purge() << " transfers purged.\n";
  return 0;
}

// SIGTERM and SIGINT end the event loop through a pipe, so the store is closed cleanly.
int SignalPipe[2] = {-1, -1};
extern "C" void OnStopSignal(int) {
  const char c = 1;
  [[maybe_unused]] auto n = ::write(SignalPipe[1], &c, 1);
}

int Serve(const TArgs& a, QTextStream& out) {
  const QString listen = a.Option(u"listen"_s, u"127.0.0.1:8080"_s);
  const qsizetype colon = listen.lastIndexOf(u':');
  bool ok = false;
  const int port = colon < 0 ? -1 : listen.mid(colon + 1).toInt(&ok);
  QString host = colon < 0 ? QString() : listen.left(colon);
  if (host.startsWith(u'[') && host.endsWith(u']'))
    host = host.mid(1, host.size() - 2);
  const QHostAddress address(host == u"*" || host.isEmpty() ? u"0.0.0.0"_s : host);
  if (!ok || port < 0 || port > 65535 || address.isNull())
    throw EUsage(u"--listen needs ADDRESS:PORT."_s);
  TSystemClock clock;
  // One per core for the logins' hashes, and one more that is always free for other calls.
  const int threads = a.IntOption(u"threads"_s, std::max(1, QThread::idealThreadCount()) + 1);
  TServiceHttpServer http(StoreUrl(a), clock, ConfigFrom(a), threads);
  const auto purge = [&http] {
    http.Post([](TSyncService& service) {
      try {
        service.Purge();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "qvpsync-service: purge failed: %s\n", e.what());
      }
    });
  };
  purge();
  const quint16 bound =
      http.Listen(address, quint16(port), a.Option(u"tls-cert"_s), a.Option(u"tls-key"_s));
  QTimer hourly;
  QObject::connect(&hourly, &QTimer::timeout, purge);
  hourly.start(3600 * 1000);
  if (::pipe(SignalPipe) != 0)
    throw Exception(u"Cannot create the signal pipe."_s);
  QSocketNotifier stop(SignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  out << "listening on " << address.toString() << ':' << bound << '\n';
  out.flush();
  return QCoreApplication::exec();
}

}  // namespace

QString UsageText() {
  return u"usage: qvpsync-service COMMAND [ARGS] [--store URL]\n"
         "  serve [--listen ADDR:PORT] [--tls-cert PEM --tls-key PEM] [--chunk-size BYTES]\n"
         "        [--max-request-bytes BYTES] [--max-chunks N] [--session-idle SECONDS] [--retention SECONDS]\n"
         "        [--threads N]\n"
         "  add-user NAME [--description TEXT]      (password on standard input)\n"
         "  register-database GUID --user NAME [--primary GUID] [--description TEXT]\n"
         "  create-initial-sync-request --user NAME --remote-user NAME [--path-no N]\n"
         "  list-databases | list-requests | purge\n"
         "URL: sqlite:PATH (default sqlite:/var/lib/kordo/qvpsync-service.db, or $QVPSYNC_SERVICE_STORE)\n"
         "     postgresql://USER:PASSWORD@HOST:PORT/DATABASE\n"_s;
}

int RunServiceCommand(const QStringList& args, QTextStream& in, QTextStream& out,
                      QTextStream& err) {
  try {
    const QString command = args.value(0);
    // Asked for: the usage on standard output and success, as the program's own --help does.
    if (command == u"--help" || command == u"-h" || command == u"help") {
      out << UsageText();
      return 0;
    }
    const TArgs a(args);
    if (command == u"serve")
      return Serve(a, out);
    if (command == u"add-user")
      return AddUser(a, in, out);
    if (command == u"register-database")
      return RegisterDatabase(a, out);
    if (command == u"list-databases")
      return ListDatabases(a, out);
    if (command == u"list-requests")
      return ListRequests(a, out);
    if (command == u"create-initial-sync-request")
      return CreateInitialSyncRequest(a, out);
    if (command == u"purge")
      return Purge(a, out);
    err << UsageText();
    return 2;
  } catch (const EUsage& e) {
    err << e.Message() << '\n' << UsageText();
    return 2;
  } catch (const std::exception& e) {
    err << "qvpsync-service: " << ExceptionMessage(e) << '\n';
    return 1;
  }
}

}  // namespace qvpsync
