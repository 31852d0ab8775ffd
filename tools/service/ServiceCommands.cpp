/*
 * Turns the service program's command line into actions. RunServiceCommand picks a command by its
 * first word, and TArgs splits the rest into options and positional arguments. Most commands open
 * the store named by StoreUrl, do their work inside one transaction committed at the end, and
 * print a one-line result to `out`. Serve instead builds the HTTP server, posts purge and
 * activity-flush jobs to it from timers, and runs the Qt event loop until a stop signal writes to
 * a pipe. Usage errors print the message and the usage text and return 2; other errors return 1.
 */
#include "ServiceCommands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>

#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "PasswordHash.h"
#include "ServiceConfig.h"
#include "ServiceHttp.h"
#include "ServiceStore.h"
#include "StatusRoutes.h"
#include "SyncService.h"
#include "SystemdNotifier.h"
#include "platform/Clock.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// Raised for a malformed command line; RunServiceCommand catches it separately so the usage text
// follows the message and the exit code is 2.
class EUsage : public Exception {
public:
  using Exception::Exception;
};

// Options as "--name value" pairs, and the flags below alone, after the command and its
// positional arguments.
class TArgs {
public:
  // Index 0 is the command and is skipped. Example: ["register-database", "G", "--user", "bob",
  // "--replace"] gives positional ["G"], option user = "bob", and flag replace stored with an
  // empty value.
  explicit TArgs(const QStringList& args) {
    static const QStringList flags{u"replace"_s, u"all"_s};
    for (qsizetype i = 1; i < args.size(); ++i) {
      // A flag is stored with an empty value, so Has is true for it but Option returns the empty
      // string.
      if (args[i].startsWith(u"--"_s) && flags.contains(args[i].mid(2))) {
        FOptions.insert(args[i].mid(2), QString());
      } else if (args[i].startsWith(u"--"_s)) {
        // An option given as the last argument has nothing after it to serve as its value.
        if (i + 1 >= args.size())
          throw EUsage(u"The option %1 needs a value."_s.arg(args[i]));
        // The next argument is taken as the value whatever it looks like, even if it begins with
        // "--". A repeated option overwrites the earlier one, so the last wins.
        FOptions.insert(args[i].mid(2), args[i + 1]);
        ++i;
      } else {
        FPositional << args[i];
      }
    }
  }
  bool Has(const QString& name) const { return FOptions.contains(name); }
  QString Option(const QString& name, const QString& fallback = {}) const {
    return FOptions.value(name, fallback);
  }
  // An absent option returns `fallback` without checking it against `least`. A present one must
  // parse and be at least `least`: "--max-chunks 0" is refused with the default least of 1.
  qint64 Int64Option(const QString& name, qint64 fallback, qint64 least = 1) const {
    if (!FOptions.contains(name))
      return fallback;
    bool ok = false;
    const qint64 v = FOptions.value(name).toLongLong(&ok);
    if (!ok || v < least)
      throw EUsage(u"The option --%1 needs a number of at least %2."_s.arg(name).arg(least));
    return v;
  }
  // The value is parsed as 64-bit first, so "--threads 3000000000" is read and then refused as too
  // large rather than wrapping.
  int IntOption(const QString& name, int fallback, int least = 1) const {
    const qint64 v = Int64Option(name, fallback, least);
    if (v > std::numeric_limits<int>::max())
      throw EUsage(u"The option --%1 is too large."_s.arg(name));
    return int(v);
  }
  QString Required(const QString& name) const {
    if (!FOptions.contains(name))
      throw EUsage(u"The option --%1 is required."_s.arg(name));
    return FOptions.value(name);
  }
  // `n` is zero-based; `what` only names the argument in the error message.
  QString Positional(int n, const QString& what) const {
    if (n >= FPositional.size())
      throw EUsage(u"Missing %1."_s.arg(what));
    return FPositional[n];
  }

private:
  QHash<QString, QString> FOptions;
  QStringList FPositional;
};

// The store of the command line, else of the environment, else the one default shared by the
// administrator's commands and the systemd unit: the unit's StateDirectory, which systemd names in
// STATE_DIRECTORY, is /var/lib/qvpsync-service.
QString StoreUrl(const TArgs& a) {
  // The precedence is: the --store option, then QVPSYNC_SERVICE_STORE, then a SQLite file in the
  // state directory.
  const QString env = qEnvironmentVariable("QVPSYNC_SERVICE_STORE");
  // Only the part before the first colon is used when STATE_DIRECTORY holds a colon-separated
  // list.
  const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
  const QString fallback =
      u"sqlite:"_s + (state.isEmpty() ? DefaultStateDirectory : state) + u"/service.db"_s;
  QString url = a.Option(u"store"_s, env.isEmpty() ? fallback : env);
  // A store counts as PostgreSQL only by its scheme prefix; anything else, such as "sqlite:",
  // skips both password checks below.
  const bool postgres = url.startsWith(u"postgresql://"_s) || url.startsWith(u"postgres://"_s);
  // Every user of the machine can read a command line.
  if (a.Has(u"store"_s) && postgres && !QUrl(url).password().isEmpty())
    throw EUsage(
        u"Give the store's password in a file (--store-password-file FILE, or PGPASSFILE),"
        " never on the command line."_s);
  // The first line of the file, trimmed, becomes the URL's password.
  if (a.Has(u"store-password-file"_s)) {
    if (!postgres)
      throw EUsage(u"--store-password-file is for a postgresql:// store."_s);
    const QString path = a.Option(u"store-password-file"_s);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw Exception(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    // The file is refused if group or others have any read or write bit set, even though it could
    // be opened.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                              QFileDevice::WriteGroup | QFileDevice::WriteOther))
      throw Exception(
          u"%1 may be read by others: a password file must be the owner's alone (chmod 600)."_s.arg(
              path));
    QUrl u(url);
    // The password is set in decoded form, and FullyEncoded then percent-encodes characters such
    // as '@' or '/' so the URL still parses.
    u.setPassword(QString::fromUtf8(file.readLine()).trimmed(), QUrl::DecodedMode);
    url = u.toString(QUrl::FullyEncoded);
  }
  return url;
}

// Every option overrides its default in TServiceConfig, and each numeric one must be at least 1
// unless a larger floor is given. The result is also built by ReadCredentials and Purge, so their
// options are validated there too.
TServiceConfig ConfigFrom(const TArgs& a) {
  TServiceConfig c;
  c.ChunkSize = a.IntOption(u"chunk-size"_s, c.ChunkSize);
  // The maximum chunk size is raised to at least the chosen chunk size.
  c.MaxChunkSize = std::max(c.MaxChunkSize, c.ChunkSize);
  // Without --max-request-bytes, a request may hold at least two chunks: --chunk-size 8388608
  // gives a default of at least 16777216.
  c.MaxRequestBytes = a.IntOption(u"max-request-bytes"_s,
                                  int(std::max<qint64>(c.MaxRequestBytes, c.ChunkSize * 2LL)));
  c.MaxChunksPerTransfer = a.IntOption(u"max-chunks"_s, c.MaxChunksPerTransfer);
  c.SessionIdleSeconds = a.IntOption(u"session-idle"_s, c.SessionIdleSeconds);
  c.SessionLifetimeSeconds = a.IntOption(u"session-lifetime"_s, c.SessionLifetimeSeconds);
  c.RetentionSeconds = a.IntOption(u"retention"_s, c.RetentionSeconds);
  c.WaitingRetentionSeconds = a.IntOption(u"waiting-retention"_s, c.WaitingRetentionSeconds);
  c.LogRetentionSeconds = a.IntOption(u"log-retention"_s, c.LogRetentionSeconds);
  // The rounds have a floor of MinPasswordIterations instead of 1.
  c.PasswordIterations =
      a.IntOption(u"password-rounds"_s, c.PasswordIterations, MinPasswordIterations);
  c.QuotaBytes = a.Int64Option(u"quota-bytes"_s, c.QuotaBytes);
  c.QuotaFiles = a.IntOption(u"quota-files"_s, c.QuotaFiles);
  c.HeadTimeoutSeconds = a.IntOption(u"head-timeout"_s, c.HeadTimeoutSeconds);
  c.IdleTimeoutSeconds = a.IntOption(u"idle-timeout"_s, c.IdleTimeoutSeconds);
  c.MaxConnections = a.IntOption(u"max-connections"_s, c.MaxConnections);
  c.MaxConnectionsPerAddress =
      a.IntOption(u"max-connections-per-address"_s, c.MaxConnectionsPerAddress);
  c.PublicUrl = a.Option(u"public-url"_s);
  if (!c.PublicUrl.isEmpty()) {
    // In strict mode the URL must be valid, have a host, and use the http or https scheme;
    // "example.org" without a scheme is refused.
    const QUrl url(c.PublicUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"https" && url.scheme() != u"http"))
      throw EUsage(u"--public-url needs an http:// or https:// URL with a host."_s);
  }
  c.StaleAfterSeconds = a.IntOption(u"stale-after"_s, c.StaleAfterSeconds);
  // Metrics access defaults to "admin"; any value besides "admin" and "loopback" is a usage error.
  const QString metrics = a.Option(u"metrics-access"_s, u"admin"_s);
  if (metrics != u"admin" && metrics != u"loopback")
    throw EUsage(u"--metrics-access is admin or loopback."_s);
  c.MetricsFromLoopback = metrics == u"loopback";
  return c;
}

// Restores the terminal's echo however reading the password ends.
class TEchoOff {
public:
  // tcgetattr fails when standard input is not a terminal; then nothing is changed and the
  // destructor restores nothing. TCSAFLUSH also discards input typed but not yet read.
  TEchoOff() {
    FActive = ::tcgetattr(STDIN_FILENO, &FSaved) == 0;
    if (FActive) {
      termios quiet = FSaved;
      quiet.c_lflag &= tcflag_t(~ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
  }
  // Copying is deleted so the saved settings are restored exactly once.
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;
  ~TEchoOff() {
    if (FActive)
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &FSaved);
  }

private:
  termios FSaved{};
  bool FActive = false;
};

// The password of `name`: typed unseen at a terminal, else the first line of standard input;
// trimmed, as the program trims the password it sends.
QString ReadPassword(const QString& name, QTextStream& in, QTextStream& err) {
  QString password;
  // Only a terminal gets a prompt; piped input is read silently as one line.
  if (::isatty(STDIN_FILENO)) {
    {
      // Echo goes off before the prompt: what is typed after it is never shown.
      TEchoOff quiet;
      err << "Password for " << name << ": ";
      err.flush();
      password = in.readLine();
    }
    err << '\n';
    err.flush();
  } else {
    password = in.readLine();
  }
  // Surrounding blanks are dropped; an empty line, or end of input, is refused.
  password = password.trimmed();
  if (password.isEmpty())
    throw EUsage(u"Give the password on standard input (typed unseen at a terminal)."_s);
  return password;
}

// Existence is shown by the query returning any row at all.
bool UserExists(TServiceStore& store, const QString& name) {
  return store.Scalar(u"SELECT 1 FROM users WHERE name = ?"_s, {name}).has_value();
}

void RequireUser(TServiceStore& store, const QString& name) {
  if (!UserExists(store, name))
    throw Exception(u"No user %1."_s.arg(name));
}

// Epoch seconds as UTC ISO-8601 text, e.g. 0 gives "1970-01-01T00:00:00Z".
QString Time(qint64 seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toUTC().toString(Qt::ISODate);
}

// The account a command names first (`what` it is) and its new password, hashed with the rounds
// the command was given.
struct TCredentials {
  QString Name;
  QString Hash;
};
// The name is trimmed and must not be empty. The password is read and hashed here, so the callers
// open the store and begin their transaction only after the hashing is done.
TCredentials ReadCredentials(const TArgs& a, const QString& what, QTextStream& in,
                             QTextStream& err) {
  const QString name = a.Positional(0, what).trimmed();
  if (name.isEmpty())
    throw EUsage(u"Give %1."_s.arg(what));
  const TServiceConfig config = ConfigFrom(a);
  return {name, HashPassword(ReadPassword(name, in, err), config.PasswordIterations)};
}

// The existence check and the insert share one transaction, and the client number is taken from
// the "client_no" counter inside it. The description defaults to the name.
int AddUser(const TArgs& a, QTextStream& in, QTextStream& out, QTextStream& err) {
  const auto [name, hash] = ReadCredentials(a, u"the user name"_s, in, err);
  TServiceStore store(StoreUrl(a));
  TServiceStore::TTransaction t(store);
  if (UserExists(store, name))
    throw Exception(u"The user %1 exists; set-password changes its password."_s.arg(name));
  const qint64 clientNo = store.NextNumber(u"client_no"_s);
  store.Exec(
      u"INSERT INTO users (name, description, password_hash, client_no) VALUES (?, ?, ?, ?)"_s,
      {name, a.Option(u"description"_s, name), hash, clientNo});
  t.Commit();
  out << "User " << name << " added with client number " << clientNo << ".\n";
  return 0;
}

// A changed password ends the login's sessions: whoever held the old one is out at once.
int SetPassword(const TArgs& a, QTextStream& in, QTextStream& out, QTextStream& err) {
  // The password update and the deletion of the user's sessions are committed together, so neither
  // can happen alone.
  const auto [name, hash] = ReadCredentials(a, u"the user name"_s, in, err);
  TServiceStore store(StoreUrl(a));
  TServiceStore::TTransaction t(store);
  RequireUser(store, name);
  store.Exec(u"UPDATE users SET password_hash = ? WHERE name = ?"_s, {hash, name});
  const int ended =
      store.Exec(u"DELETE FROM sessions WHERE user_name = ?"_s, {name}).numRowsAffected();
  t.Commit();
  out << "Password of " << name << " changed; " << ended << " sessions ended.\n";
  return 0;
}

bool AdminExists(TServiceStore& store, const QString& name) {
  return store.Scalar(u"SELECT 1 FROM admins WHERE name = ?"_s, {name}).has_value();
}

// The status page's administrators: no sync login, and the sync logins no administrators.
int AddAdmin(const TArgs& a, QTextStream& in, QTextStream& out, QTextStream& err) {
  // Admins live in a table of their own, so an admin name may also exist as a sync user.
  const auto [name, hash] = ReadCredentials(a, u"the administrator's name"_s, in, err);
  TServiceStore store(StoreUrl(a));
  TServiceStore::TTransaction t(store);
  if (AdminExists(store, name))
    throw Exception(
        u"The administrator %1 exists; set-admin-password changes its password."_s.arg(name));
  store.Exec(u"INSERT INTO admins (name, password_hash) VALUES (?, ?)"_s, {name, hash});
  t.Commit();
  out << "Administrator " << name << " added.\n";
  return 0;
}

// A new password, or none (remove-admin): either way the administrator's sessions end.
int ChangeAdmin(const TArgs& a, bool remove, QTextStream& in, QTextStream& out, QTextStream& err) {
  const QString what = u"the administrator's name"_s;
  // Removal needs no password; the Hash stays empty and is not used on that path.
  const TCredentials account = remove ? TCredentials{a.Positional(0, what).trimmed(), {}}
                                      : ReadCredentials(a, what, in, err);
  const QString& name = account.Name;
  TServiceStore store(StoreUrl(a));
  TServiceStore::TTransaction t(store);
  if (!AdminExists(store, name))
    throw Exception(u"No administrator %1."_s.arg(name));
  if (remove)
    store.Exec(u"DELETE FROM admins WHERE name = ?"_s, {name});
  else
    store.Exec(u"UPDATE admins SET password_hash = ? WHERE name = ?"_s, {account.Hash, name});
  // Sessions end on both paths, after the delete or the update, inside the same transaction.
  const int ended =
      store.Exec(u"DELETE FROM admin_sessions WHERE admin_name = ?"_s, {name}).numRowsAffected();
  t.Commit();
  out << "Administrator " << name << (remove ? " removed; " : ": password changed; ") << ended
      << " sessions ended.\n";
  return 0;
}

int RemoveUser(const TArgs& a, QTextStream& out) {
  const QString name = a.Positional(0, u"the user name"_s).trimmed();
  TServiceStore store(StoreUrl(a));
  TServiceStore::TTransaction t(store);
  // The user's rows in the three linked tables are deleted first, then the user itself, all in one
  // transaction.
  RequireUser(store, name);
  for (const QString& table : {u"sessions"_s, u"user_databases"_s, u"init_requests"_s})
    store.Exec(u"DELETE FROM %1 WHERE user_name = ?"_s.arg(table), {name});
  store.Exec(u"DELETE FROM users WHERE name = ?"_s, {name});
  t.Commit();
  out << "User " << name << " removed with its sessions and links.\n";
  return 0;
}

// The identity of a database is given to one login by the administrator. One another login
// already holds is refused unless --replace takes it from every other login.
int RegisterDatabase(const TArgs& a, QTextStream& out) {
  // The GUID is both the database and, without --primary, its own primary. GUIDs are compared
  // case-insensitively throughout through UPPER.
  const QString guid = a.Positional(0, u"the database GUID"_s).trimmed();
  const QString user = a.Required(u"user"_s);
  const QString primary = a.Option(u"primary"_s, guid).trimmed();
  TServiceStore store(StoreUrl(a));
  TServiceStore::TTransaction t(store);
  RequireUser(store, user);
  const bool isPrimary = primary.compare(guid, Qt::CaseInsensitive) == 0;
  // A secondary must name a registered database whose primary_guid is itself. Example: registering
  // B under A requires a row for A whose primary_guid equals A.
  if (!isPrimary) {
    const auto under = store.Scalar(
        u"SELECT primary_guid FROM databases WHERE UPPER(guid) = UPPER(?)"_s, {primary});
    if (!under || under->toString().compare(primary, Qt::CaseInsensitive) != 0)
      throw Exception(u"%1 is not a registered primary; register it first."_s.arg(primary));
  }
  QStringList others;
  // Holders are the other logins already linked to this GUID, in name order, for the message and
  // the refusal below.
  QSqlQuery holders = store.Exec(
      u"SELECT user_name FROM user_databases WHERE UPPER(guid) = UPPER(?) AND user_name <> ?"
      " ORDER BY user_name"_s,
      {guid, user});
  while (holders.next())
    others << holders.value(0).toString();
  if (!others.isEmpty() && !a.Has(u"replace"_s))
    throw Exception(u"%1 is held by %2; give --replace to take it from them."_s.arg(
        guid, others.join(u", "_s)));
  // `stored` holds the GUID's spelling as already registered, if it is registered at all.
  const auto stored =
      store.Scalar(u"SELECT guid FROM databases WHERE UPPER(guid) = UPPER(?)"_s, {guid});
  // For a primary, the stored spelling is kept if one exists. For a secondary, the primary's
  // stored spelling is used; the check above guarantees that row exists. Example: "abc" --primary
  // "DEF", where "def" is stored, records "def".
  const QString storedPrimary =
      isPrimary
          ? (stored ? stored->toString() : guid)
          : store.Scalar(u"SELECT guid FROM databases WHERE UPPER(guid) = UPPER(?)"_s, {primary})
                ->toString();
  // A new database gets zeroed placeholder fields; an existing one only has its primary changed.
  if (!stored) {
    store.Exec(
        u"INSERT INTO databases (guid, description, primary_guid, path_no, guid_number, exe_version,"
        " registered_at) VALUES (?, ?, ?, 0, 0, '', 0)"_s,
        {guid, a.Option(u"description"_s, guid), storedPrimary});
  } else {
    store.Exec(u"UPDATE databases SET primary_guid = ? WHERE UPPER(guid) = UPPER(?)"_s,
               {storedPrimary, guid});
  }
  // With --replace, every other login loses its link; without it, this point is reached only when
  // there were none.
  store.Exec(u"DELETE FROM user_databases WHERE UPPER(guid) = UPPER(?) AND user_name <> ?"_s,
             {guid, user});
  // The link copies the GUID's stored spelling from the databases table, and ON CONFLICT DO
  // NOTHING makes registering again for the same login a no-op.
  store.Exec(
      u"INSERT INTO user_databases (user_name, guid) SELECT ?, guid FROM databases WHERE UPPER(guid) = UPPER(?)"
      " ON CONFLICT DO NOTHING"_s,
      {user, guid});
  t.Commit();
  out << "Database " << guid << " registered (primary " << primary << ") and linked to " << user;
  if (!others.isEmpty())
    out << ", no longer to " << others.join(u", "_s);
  out << ".\n";
  return 0;
}

// A single delete needs no transaction; zero rows deleted means the link did not exist, which is
// reported as an error.
int Unlink(const TArgs& a, QTextStream& out) {
  const QString user = a.Positional(0, u"the user name"_s).trimmed();
  const QString guid = a.Positional(1, u"the database GUID"_s).trimmed();
  TServiceStore store(StoreUrl(a));
  const int removed =
      store
          .Exec(u"DELETE FROM user_databases WHERE user_name = ? AND UPPER(guid) = UPPER(?)"_s,
                {user, guid})
          .numRowsAffected();
  if (removed == 0)
    throw Exception(u"%1 is not linked to %2."_s.arg(user, guid));
  out << user << " is no longer linked to " << guid << ".\n";
  return 0;
}

// The LEFT JOIN yields one row per link, or one row with NULL logins for an unlinked database. The
// ordering keeps a database's rows together, so each GUID is printed once. Example: rows
// (A,A,x,bob), (A,A,x,eve), (B,A,y,NULL) print "A\tA\tx\tbob,eve" and "B\tA\ty\t".
int ListDatabases(const TArgs& a, QTextStream& out) {
  TServiceStore store(StoreUrl(a));
  QSqlQuery q = store.Exec(
      u"SELECT d.guid, d.primary_guid, d.description, u.user_name FROM databases d"
      " LEFT JOIN user_databases u ON u.guid = d.guid ORDER BY d.primary_guid, d.guid, u.user_name"_s);
  out << "GUID\tPRIMARY\tDESCRIPTION\tLOGINS\n";
  QString guid, line;
  QStringList logins;
  const auto flush = [&] {
    // `guid` is empty only before the first row, so an empty table prints just the header.
    if (!guid.isEmpty())
      out << line << logins.join(u","_s) << '\n';
  };
  while (q.next()) {
    // A new GUID closes the previous line before this row starts the next.
    if (q.value(0).toString() != guid) {
      flush();
      guid = q.value(0).toString();
      line = guid + u'\t' + q.value(1).toString() + u'\t' + q.value(2).toString() + u'\t';
      logins.clear();
    }
    if (!q.value(3).isNull() && !q.value(3).toString().isEmpty())
      logins << q.value(3).toString();
  }
  flush();
  return 0;
}

// The three times are stored as epoch seconds and printed in UTC.
int ListSessions(const TArgs& a, QTextStream& out) {
  TServiceStore store(StoreUrl(a));
  QSqlQuery q = store.Exec(
      u"SELECT user_name, created_at, expires_at, ends_at FROM sessions ORDER BY user_name, created_at"_s);
  out << "LOGIN\tSTARTED\tEXPIRES UNLESS USED\tENDS\n";
  while (q.next()) {
    out << q.value(0).toString() << '\t' << Time(q.value(1).toLongLong()) << '\t'
        << Time(q.value(2).toLongLong()) << '\t' << Time(q.value(3).toLongLong()) << '\n';
  }
  return 0;
}

int EndSessions(const TArgs& a, QTextStream& out) {
  TServiceStore store(StoreUrl(a));
  int ended = 0;
  // With --all, no user name is needed; otherwise the first positional argument is required.
  if (a.Has(u"all"_s)) {
    ended = store.Exec(u"DELETE FROM sessions"_s).numRowsAffected();
  } else {
    const QString user = a.Positional(0, u"the user name (or --all)"_s).trimmed();
    ended = store.Exec(u"DELETE FROM sessions WHERE user_name = ?"_s, {user}).numRowsAffected();
  }
  out << ended << " sessions ended.\n";
  return 0;
}

int ListRequests(const TArgs& a, QTextStream& out) {
  TServiceStore store(StoreUrl(a));
  QSqlQuery q = store.Exec(
      u"SELECT request_no, kind, from_guid, to_guid, start_no, state, reason FROM requests ORDER BY request_no"_s);
  out << "NO\tKIND\tFROM\tTO\tSTART\tSTATE\tREASON\n";
  // States outside 0 to 2 print "?", and a kind of 1 prints "initial" while any other kind prints
  // "sync".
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

// The path number defaults to 1. The remote login's client number is copied into the new row, and
// the rest of the row starts empty, zero, or -1.
int CreateInitialSyncRequest(const TArgs& a, QTextStream& out) {
  const QString user = a.Required(u"user"_s);
  const int pathNo = a.IntOption(u"path-no"_s, 1);
  const QString remote = a.Required(u"remote-user"_s);
  TServiceStore store(StoreUrl(a));
  TServiceStore::TTransaction t(store);
  RequireUser(store, user);
  // The remote's existence is checked by reading its client number, so the check and the value
  // come from one query.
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

// Builds a sync service over the store only to run one purge, then prints the number of transfers
// it reports.
int Purge(const TArgs& a, QTextStream& out) {
  TServiceStore store(StoreUrl(a));
  TSystemClock clock;
  TSyncService service(store, clock, ConfigFrom(a));
  out << service.Purge() << " transfers purged.\n";
  return 0;
}

// SIGTERM and SIGINT end the event loop through a pipe, so the store is closed cleanly.
int SignalPipe[2] = {-1, -1};
// The handler only writes one byte to the pipe; the read end is watched by a QSocketNotifier, so
// the quit happens in the event loop rather than in the handler. The result of write is ignored.
extern "C" void OnStopSignal(int) {
  const char c = 1;
  [[maybe_unused]] auto n = ::write(SignalPipe[1], &c, 1);
}

// Every connection is a file descriptor, and so are each worker's store files and the service's
// own: the soft limit is raised to what the caps need, and where the hard limit does not allow
// that, the cap comes down to what fits.
void FitOpenFileLimit(TServiceConfig& config, int threads, QTextStream& err) {
  // Example: with 9 threads and 1000 connections, the overhead is 100 and the need is 1100. With a
  // hard limit of 1024, the soft limit becomes 1024 and the cap drops to 924. With a limit of 50,
  // the cap is max(50, 116) - 100 = 16.
  const rlim_t overhead = 64 + 4 * rlim_t(threads);
  const rlim_t need = rlim_t(config.MaxConnections) + overhead;
  rlimit limit{};
  // If the limit cannot be read, the configuration stays as it is.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return;
  if (limit.rlim_cur < need) {
    rlimit raised = limit;
    raised.rlim_cur = std::min(need, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  if (limit.rlim_cur < need) {
    config.MaxConnections = int(std::max<rlim_t>(limit.rlim_cur, overhead + 16) - overhead);
    err << "qvpsync-service: warning: the open-file limit (" << qulonglong(limit.rlim_cur)
        << ") allows " << config.MaxConnections << " connections only\n";
    err.flush();
  }
}

int Serve(const TArgs& a, QTextStream& out, QTextStream& err) {
  const QString listen = a.Option(u"listen"_s, u"127.0.0.1:8080"_s);
  // The last colon splits host from port, so "[::1]:8443" keeps the IPv6 address whole; a string
  // with no colon gives port -1 and is refused.
  const qsizetype colon = listen.lastIndexOf(u':');
  bool ok = false;
  const int port = colon < 0 ? -1 : listen.mid(colon + 1).toInt(&ok);
  QString host = colon < 0 ? QString() : listen.left(colon);
  if (host.startsWith(u'[') && host.endsWith(u']'))
    host = host.mid(1, host.size() - 2);
  // "*" or an empty host listens on every IPv4 address. QHostAddress parses only literal
  // addresses, so a host name such as "localhost" is refused.
  const QHostAddress address(host == u"*" || host.isEmpty() ? u"0.0.0.0"_s : host);
  if (!ok || port < 0 || port > 65535 || address.isNull())
    throw EUsage(u"--listen needs ADDRESS:PORT."_s);
  const QString cert = a.Option(u"tls-cert"_s), key = a.Option(u"tls-key"_s);
  TSystemClock clock;
  // One per core for the logins' hashes, and one more that is always free for other calls.
  const int threads = a.IntOption(u"threads"_s, std::max(1, QThread::idealThreadCount()) + 1);
  TServiceConfig config = ConfigFrom(a);
  // The file limit is fitted before the server is built from a copy of the configuration, so a
  // lowered connection cap takes effect.
  FitOpenFileLimit(config, threads, err);
  // The warning comes only when neither a certificate nor a key is given and the address is not
  // loopback.
  if (cert.isEmpty() && key.isEmpty() && !address.isLoopback()) {
    err << "qvpsync-service: warning: plain HTTP on " << address.toString()
        << ": passwords and sync files cross the network readable by anyone on the way; give "
           "--tls-cert and --tls-key, or listen on loopback behind a TLS proxy\n";
    err.flush();
  }
  // The status session's cookie must not travel in clear where the clients use HTTPS.
  config.SecureCookies = !cert.isEmpty() || QUrl(config.PublicUrl).scheme() == u"https";
  // StoreUrl runs again here, reading any password file a second time.
  TServiceHttpServer http(StoreUrl(a), clock, config, threads);
  AddStatusRoutes(http, config);
  // Each purge runs as a job posted to the server. A failure is printed inside the job and does
  // not stop the service. One purge is posted before listening, then one every hour.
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
  // The port printed and reported to systemd is the one Listen returns, not the one asked for.
  const quint16 bound = http.Listen(address, quint16(port), cert, key);
  QTimer hourly;
  QObject::connect(&hourly, &QTimer::timeout, purge);
  hourly.start(3600 * 1000);
  // The sites' contacts and the bytes they moved are counted in memory; the store hears of them
  // once a minute, with a sample of the files waiting for the history.
  QTimer minutely;
  QObject::connect(&minutely, &QTimer::timeout, [&http] {
    http.Post([](TSyncService& service) {
      try {
        service.FlushActivity();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "qvpsync-service: the activity could not be stored: %s\n", e.what());
      }
    });
  });
  minutely.start(60 * 1000);
  // The pipe exists before the handlers are installed, so a signal never writes to descriptor -1.
  if (::pipe(SignalPipe) != 0)
    throw Exception(u"Cannot create the signal pipe."_s);
  QSocketNotifier stop(SignalPipe[0], QSocketNotifier::Read);
  // Quitting makes exec return, and Serve's timers, notifier and server are destroyed as it
  // unwinds.
  QObject::connect(&stop, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  out << "listening on " << address.toString() << ':' << bound << '\n';
  out.flush();
  // Readiness is reported only after the server is listening.
  TSystemdNotifier systemd(http);
  systemd.Ready(u"listening on %1:%2"_s.arg(address.toString()).arg(bound));
  return QCoreApplication::exec();
}

}  // namespace

// Printed after every usage error and for the help commands.
QString UsageText() {
  return u"usage: qvpsync-service COMMAND [ARGS] [--store URL [--store-password-file FILE]]\n"
         "  serve [--listen ADDR:PORT] [--tls-cert PEM --tls-key PEM] [--public-url URL]\n"
         "        [--chunk-size BYTES] [--max-request-bytes BYTES] [--max-chunks N] [--threads N]\n"
         "        [--session-idle SECONDS] [--session-lifetime SECONDS]\n"
         "        [--retention SECONDS] [--waiting-retention SECONDS] [--log-retention SECONDS]\n"
         "        [--quota-bytes BYTES] [--quota-files N]\n"
         "        [--head-timeout SECONDS] [--idle-timeout SECONDS]\n"
         "        [--max-connections N] [--max-connections-per-address N]\n"
         "        [--stale-after SECONDS] [--metrics-access admin|loopback]\n"
         "  add-user NAME [--description TEXT] [--password-rounds N]   (password on standard input)\n"
         "  set-password NAME [--password-rounds N]   (ends the login's sessions)\n"
         "  remove-user NAME\n"
         "  add-admin NAME | set-admin-password NAME   (the status page's login; password on standard input)\n"
         "  remove-admin NAME\n"
         "  register-database GUID --user NAME [--primary GUID] [--description TEXT] [--replace]\n"
         "  unlink NAME GUID\n"
         "  create-initial-sync-request --user NAME --remote-user NAME [--path-no N]\n"
         "  list-databases | list-requests | list-sessions | end-sessions NAME|--all | purge\n"
         "URL: sqlite:PATH (default $QVPSYNC_SERVICE_STORE, else sqlite:/var/lib/qvpsync-service/service.db,\n"
         "     the systemd unit's store; under systemd $STATE_DIRECTORY/service.db)\n"
         "     postgresql://USER@HOST:PORT/DATABASE, the password from --store-password-file,\n"
         "     PGPASSFILE or PGPASSWORD, never on the command line\n"_s;
}

// Help is recognized before TArgs parses anything, so it works even with malformed options. An
// unknown command prints the usage and returns 2.
int RunServiceCommand(const QStringList& args, QTextStream& in, QTextStream& out,
                      QTextStream& err) {
  try {
    const QString command = args.value(0);
    // Asked for: the usage on standard output and success, as the program's own --help does.
    if (command == u"--help" || command == u"-h" || command == u"help") {
      out << UsageText();
      return 0;
    }
    // Parsing may throw EUsage, which the first handler below turns into the message, the usage
    // text, and exit code 2.
    const TArgs a(args);
    if (command == u"serve")
      return Serve(a, out, err);
    if (command == u"add-user")
      return AddUser(a, in, out, err);
    if (command == u"set-password")
      return SetPassword(a, in, out, err);
    if (command == u"remove-user")
      return RemoveUser(a, out);
    if (command == u"add-admin")
      return AddAdmin(a, in, out, err);
    if (command == u"set-admin-password")
      return ChangeAdmin(a, false, in, out, err);
    if (command == u"remove-admin")
      return ChangeAdmin(a, true, in, out, err);
    if (command == u"register-database")
      return RegisterDatabase(a, out);
    if (command == u"unlink")
      return Unlink(a, out);
    if (command == u"list-databases")
      return ListDatabases(a, out);
    if (command == u"list-requests")
      return ListRequests(a, out);
    if (command == u"list-sessions")
      return ListSessions(a, out);
    if (command == u"end-sessions")
      return EndSessions(a, out);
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
