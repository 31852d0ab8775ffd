/*
 * Answers the sync web service's SOAP operations from the SQL store and keeps its housekeeping.
 * Answer wraps AnswerCall to count each call in the metrics. AnswerCall checks the Login password
 * before any transaction, then opens one, checks the session of every other operation and runs the
 * handler from FHandlers, filled by RegisterHandlers. Each handler works on a TCall that holds the
 * input, the output, the signed-in user and what the metrics record once the call has committed. A
 * transfer moves from uploading to ready (FulfillRequest), downloaded (RequestDownload) and
 * completed (CompleteDownload), or to rejected. Purge and FlushActivity remove expired rows and
 * write pending activity into site_status and the hourly history.
 */
#include "SyncService.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "PasswordHash.h"
#include "ServiceMetrics.h"
#include "ServiceStore.h"
#include "platform/Clock.h"
#include "webservice/ResultCodes.h"
#include "webservice/SyncWebServiceClientRecords.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// Transfer states.
constexpr int Uploading = 0;
constexpr int Ready = 1;       // fulfilled: every chunk is there, offered for download
constexpr int Downloaded = 2;  // the last chunk was fetched; offered until completed
// CompleteDownload sets Completed, and RejectSyncRequest sets Rejected. The SQL below writes these
// states as literal numbers (state IN (1, 2), state = 3), so the constants and the queries must
// change together.
constexpr int Completed = 3;
constexpr int Rejected = 4;

// Request states and kinds.
constexpr int RequestOpen = 0;
// FulfillRequest sets RequestFulfilled, and rejection, undoing or replacement sets RequestClosed.
// The queries also write these values and the kinds as literals.
constexpr int RequestFulfilled = 1;
constexpr int RequestClosed = 2;
constexpr int SyncKind = 0;
constexpr int InitialKind = 1;

// This is compared with init_requests.status; UpdateInitRequestStatus writes other values there.
constexpr int InitPending = -1;  // an initial sync out request nobody has answered yet

QString NewSessionId() {
  // 128 bits come from the system generator. Each word is written as 8 zero-padded hex digits, so
  // an id is always 32 characters. For example, the word 0x1a gives "0000001a".
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  QString id;
  for (quint32 w : words)
    id += u"%1"_s.arg(qulonglong(w), 8, 16, QChar(u'0'));
  return id;
}

QString BaseName(QString path) {
  // The last slash or backslash counts, whichever comes later. "C:\x\f.zip" and "a/b\f.zip" both
  // give "f.zip", and a name without a separator stays as it is.
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return cut < 0 ? path : path.mid(cut + 1);
}

// "30 days", "12 hours", "1 second": a lifetime as people read it.
QString Duration(int seconds) {
  const auto unit = [](int n, const QString& one) {
    return u"%1 %2"_s.arg(n).arg(n == 1 ? one : one + u's');
  };
  // The largest unit that divides exactly is used. For example, 2592000 gives "30 days", 7200
  // gives "2 hours", 90 gives "90 seconds", and 0 gives "0 days".
  if (seconds % 86400 == 0)
    return unit(seconds / 86400, u"day"_s);
  if (seconds % 3600 == 0)
    return unit(seconds / 3600, u"hour"_s);
  return unit(seconds, u"second"_s);
}

// Texts a client writes into the service's log are kept to this many bytes of UTF-8.
constexpr qsizetype MaxLogTextBytes = 64 * 1024;

QString Capped(const QString& text) {
  // One UTF-16 unit becomes at most 3 bytes of UTF-8, and a surrogate pair becomes 4 bytes for 2
  // units. So a text of at most a third of the limit in units always fits without encoding it.
  if (text.size() * 3 <= MaxLogTextBytes)
    return text;  // cannot be longer in UTF-8
  QByteArray utf8 = text.toUtf8();
  if (utf8.size() <= MaxLogTextBytes)
    return text;
  qsizetype cut = MaxLogTextBytes;
  // utf8[cut] exists because the array is longer than the limit. Stepping back over continuation
  // bytes (10xxxxxx) makes the cut fall before a lead byte, so a character cut in half is dropped
  // whole.
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
    --cut;  // not inside a character
  utf8.truncate(cut);
  return QString::fromUtf8(utf8);
}

// The status row of a registered database (`guid` upper case), made when missing. Nothing for an
// identity that is not registered: a client naming made-up ones must not grow the table.
void EnsureSiteRow(TServiceStore& store, const QString& guid) {
  // ON CONFLICT keeps an existing row and its values untouched. The status keys are upper case, so
  // callers pass an upper-case guid.
  store.Exec(
      u"INSERT INTO site_status (guid) SELECT UPPER(guid) FROM databases WHERE UPPER(guid) = ?"
      " ON CONFLICT (guid) DO NOTHING"_s,
      {guid});
}

// The last file a database sent ("sent") or applied ("fetched"), for the status page: kept
// beyond the transfer's own retention, which is when a site's silence matters most.
void NoteFile(TServiceStore& store, const QString& what, const QString& guid, qint64 at,
              const QString& name, qint64 bytes, const QString& partner) {
  EnsureSiteRow(store, guid.toUpper());
  // `what` picks the column set, "sent_*" or "fetched_*". The handlers pass only those two
  // literals.
  store.Exec(
      u"UPDATE site_status SET %1_at = ?, %1_name = ?, %1_bytes = ?, %1_partner = ?"
      " WHERE guid = ?"_s.arg(what),
      {at, name, bytes, partner, guid.toUpper()});
}

// The result code a call answered, as the metrics label it.
QString CodeLabel(const TSoapOperation& op, const TSoapValues& out) {
  // An operation with an ErrorCode part is labelled by that part, and one with an integer result
  // by the result. Any other operation gets NoCode.
  if (op.FindPart(u"ErrorCode"))
    return QString::number(out.Int(u"ErrorCode"_s));
  if (op.Result == TSoapType::Integer)
    return QString::number(out.Int(SoapReturnPart));
  return TServiceMetrics::NoCode;
}

}  // namespace

// One TCall exists for each SOAP call, made in Answer. Its references point at the service and the
// request, which outlive it.
struct TSyncService::TCall {
  TSyncService& Service;
  const TSoapOperation& Op;
  const TSoapValues& In;
  TSoapValues Out;
  QString User;
  // When the user is unknown, the value stays InvalidLogin, so Login can tell an unknown name from
  // a wrong password.
  int LoginCode = WsCode::InvalidLogin;  // Login: the password check, made before the transaction
  // For the metrics once the call is committed: the caller's databases it named, the file bytes
  // it moved and whose they were.
  QSet<QString> Contacts{};
  // BytesOf holds the upper-case GUID whose site the byte counts go to.
  QString BytesOf{};
  qint64 UpBytes = 0, DownBytes = 0;

  TServiceStore& Store() { return Service.FStore; }
  // Text trims its value. Free texts that keep their blanks (Description, Reason, LogDescription)
  // are read through In.Text directly.
  QString Text(const QString& name) const { return In.Text(name).trimmed(); }
  int Int(const QString& name) const { return In.Int(name); }
  void Result(int code) { Out.Set(SoapReturnPart, code); }
  void Result(const QString& text) { Out.Set(SoapReturnPart, text); }
  // The caller's login holds `guid`; a call naming it so is a contact of that database's site.
  bool Linked(const QString& guid) {
    // Recording a contact is a side effect of every linked check, even when a later check refuses
    // the call. Answer passes Contacts to the metrics only once the call has returned.
    const bool linked =
        !guid.isEmpty() &&
        Store()
            .Scalar(
                u"SELECT 1 FROM user_databases WHERE user_name = ? AND UPPER(guid) = UPPER(?)"_s,
                {User, guid})
            .has_value();
    if (linked)
      Contacts.insert(guid.toUpper());
    return linked;
  }
  bool Registered(const QString& guid) {
    return Store()
        .Scalar(u"SELECT 1 FROM databases WHERE UPPER(guid) = UPPER(?)"_s, {guid})
        .has_value();
  }
  // The primary of a registered database (itself for a primary), or nothing.
  std::optional<QString> PrimaryOf(const QString& guid) {
    const auto primary = Store().Scalar(
        u"SELECT primary_guid FROM databases WHERE UPPER(guid) = UPPER(?)"_s, {guid});
    return primary ? std::optional(primary->toString()) : std::nullopt;
  }
  // The caller holds `guid` as a primary: registered as its own primary and linked to the caller.
  bool HoldsPrimary(const QString& guid) {
    const auto primary = PrimaryOf(guid);
    // Linked runs only after the guid is found to be its own primary, so only then is a contact
    // recorded.
    return primary && primary->compare(guid, Qt::CaseInsensitive) == 0 && Linked(guid);
  }
  // 1 when `mine` is the caller's (linked) database and `other` its primary or one of its copies;
  // otherwise notMine (the caller has no right to `mine`), -8 (other unknown) or -23 (no pair).
  int CheckPair(const QString& mine, const QString& other, int notMine) {
    // The order of the checks decides the code. For example, a `mine` the caller lacks gives
    // notMine, even when `other` is also unknown.
    if (!Linked(mine))
      return notMine;
    if (other.isEmpty() || !Registered(other))
      return WsCode::InvalidGuidParam;
    if (mine.compare(other, Qt::CaseInsensitive) == 0)
      return WsCode::InvalidClientPair;
    // Either database may be the other's primary, so a copy and its primary pair both ways. Two
    // copies of the same primary never pair.
    const bool paired =
        Store()
            .Scalar(
                u"SELECT 1 FROM databases a, databases b WHERE UPPER(a.guid) = UPPER(?) AND UPPER(b.guid) = UPPER(?)"
                " AND (UPPER(a.primary_guid) = UPPER(b.guid) OR UPPER(b.primary_guid) = UPPER(a.guid))"_s,
                {mine, other})
            .has_value();
    return paired ? WsResultOk : WsCode::InvalidClientPair;
  }
  void Log(const QString& logId, const QString& type, const QString& text, const QString& from,
           const QString& to, const QStringList& errorFor = {}) {
    Service.WriteLog(User, logId, type, text, from, to, errorFor);
  }
};

TSyncService::TSyncService(TServiceStore& store, IClock& clock, TServiceConfig config,
                           TServiceMetrics* metrics)
    : FStore(store), FClock(clock), FConfig(config), FMetrics(metrics) {
  RegisterHandlers();
}

qint64 TSyncService::Now() const {
  return FClock.NowUtc().toSecsSinceEpoch();
}

TSoapValues TSyncService::Answer(const TSoapRequest& request) {
  const TSoapOperation& op = *request.Operation;
  // Out and User start empty. The session check sets User, and Login leaves it empty.
  TCall call{*this, op, request.Values, {}, {}};
  // The value stays -1 when the call fails before a commit, for example the fault thrown for an
  // invalid session.
  double storeSeconds = -1;
  try {
    TSoapValues out = AnswerCall(request, call, storeSeconds);
    // Metrics are counted only for calls that returned, and those committed their transaction.
    if (FMetrics) {
      FMetrics->CountCall(op.Name, CodeLabel(op, out), storeSeconds);
      const qint64 now = Now();
      for (const QString& guid : std::as_const(call.Contacts))
        FMetrics->NoteContact(guid, now);
      if (call.UpBytes != 0 || call.DownBytes != 0)
        FMetrics->AddFileBytes(call.BytesOf, call.UpBytes, call.DownBytes);
    }
    return out;
  } catch (const ESoapFault&) {
    if (FMetrics)
      FMetrics->CountCall(op.Name, TServiceMetrics::FaultCode, storeSeconds);
    throw;
  } catch (const std::exception&) {
    if (FMetrics)
      FMetrics->CountCall(op.Name, TServiceMetrics::ErrorCode, storeSeconds);
    throw;
  }
}

TSoapValues TSyncService::AnswerCall(const TSoapRequest& request, TCall& call,
                                     double& storeSeconds) {
  const TSoapOperation& op = *request.Operation;
  if (op.Name == u"Login") {
    // The hash is slow on purpose; checked inside the transaction it would hold the store's write
    // lock all that time and make every other call wait.
    const auto hash = FStore.Scalar(u"SELECT password_hash FROM users WHERE name = ?"_s,
                                    {call.Text(u"Username"_s)});
    // Without a user row, LoginCode keeps its default. The Login handler then reports it without
    // creating a session.
    if (hash) {
      call.LoginCode = VerifyPassword(request.Values.Text(u"Password"_s), hash->toString())
                           ? WsResultOk
                           : WsCode::InvalidPassword;
    }
  }
  QElapsedTimer inStore;
  inStore.start();
  // Everything from here to Commit runs in one transaction of the store, the session check
  // included.
  TServiceStore::TTransaction transaction(FStore);
  if (op.Name != u"Login") {
    // Operations spell these parts differently, so the one the operation declares is read.
    const QString user =
        request.Values.Text(op.FindPart(u"UserName") ? u"UserName"_s : u"Username"_s).trimmed();
    const QString session =
        request.Values.Text(op.FindPart(u"SessionId") ? u"SessionId"_s : u"SessionID"_s).trimmed();
    // A session lives on while it is used. Its expiry is moved on only once it has fallen a
    // minute (at most a tenth of the idle time) behind: otherwise every call, a chunk read
    // included, would write to the store.
    // Used or not, it ends at its absolute end.
    const qint64 now = Now(), renewed = now + FConfig.SessionIdleSeconds;
    QSqlQuery found =
        FStore.Exec(u"SELECT expires_at, ends_at FROM sessions WHERE id = ? AND user_name = ?"_s,
                    {session, user});
    // A session counts only while its absolute end (ends_at) lies ahead, and then only while its
    // idle expiry does too.
    const std::optional<QVariant> expires = found.next() && found.value(1).toLongLong() > now
                                                ? std::optional(found.value(0))
                                                : std::nullopt;
    const bool valid = expires && expires->toLongLong() > now;
    // For example, with 1800 idle seconds the slack is min(60, 180) = 60. The expiry is moved to
    // now+1800 only once it has fallen below now+1740. With 300 idle seconds the slack is 30.
    if (valid &&
        expires->toLongLong() < renewed - std::min<qint64>(60, FConfig.SessionIdleSeconds / 10)) {
      // The expires_at guard keeps a renewal that already set a later expiry from being moved
      // back.
      FStore.Exec(u"UPDATE sessions SET expires_at = ? WHERE id = ? AND expires_at < ?"_s,
                  {renewed, session, renewed});
    }
    if (!valid) {
      // Operations without a result code can only say so as a fault.
      if (op.FindPart(u"ErrorCode")) {
        call.Out.Set(u"ErrorCode"_s, WsCode::InvalidSession);
        call.Result(QString());
      } else if (op.Result == TSoapType::Integer) {
        // Operations that return an integer get the code as their result; the rest have no way to
        // say it except a SOAP fault.
        call.Result(WsCode::InvalidSession);
      } else {
        throw ESoapFault(SoapServerFault, ResultCodeText(WsCode::InvalidSession));
      }
      // The invalid-session answer still commits, though nothing was written, and stops before any
      // handler runs.
      transaction.Commit();
      storeSeconds = double(inStore.nsecsElapsed()) / 1e9;
      return call.Out;
    }
    // User is set only for a valid session. Handlers filter the store by this name.
    call.User = user;
  }
  const auto handler = FHandlers.constFind(op.Name);
  if (handler == FHandlers.constEnd()) {
    // Operations of the interface that the program never calls.
    if (op.FindPart(u"ErrorCode"))
      call.Out.Set(u"ErrorCode"_s, WsCode::Failed);
    if (op.Result == TSoapType::Integer)
      call.Result(WsCode::Failed);
  } else {
    (*handler)(call);
  }
  transaction.Commit();
  storeSeconds = double(inStore.nsecsElapsed()) / 1e9;
  return call.Out;
}

// Each row gets the next log number. Only type "E" also sets the last error of each distinct,
// non-empty, upper-case GUID in errorFor, creating the site's status row when needed.
void TSyncService::WriteLog(const QString& user, const QString& logId, const QString& type,
                            const QString& text, const QString& from, const QString& to,
                            const QStringList& errorFor) {
  const qint64 now = Now();
  const QString kept = Capped(text);
  FStore.Exec(
      u"INSERT INTO service_log (log_no, at, user_name, log_id, log_type, description, from_guid, to_guid)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
      {FStore.NextNumber(u"log_no"_s), now, user, logId, type, kept, from, to});
  if (type != u"E")
    return;
  QSet<QString> done;
  for (const QString& guid : errorFor) {
    const QString key = guid.trimmed().toUpper();
    if (key.isEmpty() || done.contains(key))
      continue;
    done.insert(key);
    EnsureSiteRow(FStore, key);
    FStore.Exec(u"UPDATE site_status SET error_at = ?, error_text = ? WHERE guid = ?"_s,
                {now, kept, key});
  }
}

int TSyncService::Purge() {
  TServiceStore::TTransaction t(FStore);
  const qint64 now = Now(), limit = now - FConfig.RetentionSeconds,
               waitingLimit = now - FConfig.WaitingRetentionSeconds;
  // Both kinds of session go once either their idle expiry or their absolute end has passed.
  FStore.Exec(u"DELETE FROM sessions WHERE expires_at <= ? OR ends_at <= ?"_s, {now, now});
  FStore.Exec(u"DELETE FROM admin_sessions WHERE expires_at <= ? OR ends_at <= ?"_s, {now, now});
  FStore.Exec(u"DELETE FROM service_log WHERE at < ?"_s, {now - FConfig.LogRetentionSeconds});
  FStore.Exec(u"DELETE FROM history WHERE hour < ?"_s, {now - FConfig.LogRetentionSeconds});
  // Status rows of databases no longer registered are dropped with the rest.
  FStore.Exec(u"DELETE FROM site_status WHERE guid NOT IN (SELECT UPPER(guid) FROM databases)"_s);
  // A file nobody fetched in all that time goes too, and says so: its receiver will ask again
  // from where it stands.
  QSqlQuery waiting = FStore.Exec(
      u"SELECT download_no, from_guid, to_guid, file_name, user_name FROM transfers"
      " WHERE state IN (1, 2) AND created_at < ?"_s,
      {waitingLimit});
  // Each overdue file is logged as an error of both its sender and its receiver before its row is
  // deleted below.
  while (waiting.next()) {
    const QString text = u"Purged %1 (download %2): not fetched within %3 of its upload."_s.arg(
        waiting.value(3).toString(), waiting.value(0).toString(),
        Duration(FConfig.WaitingRetentionSeconds));
    WriteLog(waiting.value(4).toString(), u"P"_s, u"E"_s, text, waiting.value(1).toString(),
             waiting.value(2).toString(),
             {waiting.value(1).toString(), waiting.value(2).toString()});
    std::fprintf(stderr, "qvpsync-service: %s From %s to %s.\n", text.toUtf8().constData(),
                 waiting.value(1).toString().toUtf8().constData(),
                 waiting.value(2).toString().toUtf8().constData());
  }
  // Stale transfers are closed ones older than the retention, uploads never finished within it,
  // and waiting files older than the waiting retention.
  const QString stale =
      u"SELECT download_no FROM transfers WHERE (state IN (3, 4) AND closed_at < ?) OR (state = 0 AND created_at < ?)"
      " OR (state IN (1, 2) AND created_at < ?)"_s;
  const QVariantList limits{limit, limit, waitingLimit};
  // The chunks are dropped first because the same query finds their download numbers, which it can
  // do only while the transfer rows still exist.
  FStore.DropChunks(stale, limits);
  // The return value counts the deleted transfer rows only, not the sessions or log rows.
  const int purged =
      FStore.Exec(u"DELETE FROM transfers WHERE download_no IN ("_s + stale + u")"_s, limits)
          .numRowsAffected();
  FStore.RemoveOrphanChunkFiles();
  t.Commit();
  return purged;
}

void TSyncService::FlushActivity() {
  if (!FMetrics)
    return;
  // The pending activity is taken out of the metrics first. On any failure it is handed back and
  // the exception rethrown, so a later flush writes it.
  const TServiceMetrics::TPending pending = FMetrics->TakePending();
  try {
    TServiceStore::TTransaction t(FStore);
    // The sample's hour is rounded down: now = 7265 gives hour 7200.
    const qint64 now = Now(), hour = now - now % 3600;
    for (auto it = pending.Contacts.begin(); it != pending.Contacts.end(); ++it) {
      EnsureSiteRow(FStore, it.key());
      // last_contact only moves forward, so an older pending contact never replaces a newer one.
      FStore.Exec(u"UPDATE site_status SET last_contact = ? WHERE guid = ? AND last_contact < ?"_s,
                  {it.value(), it.key(), it.value()});
    }
    // These are the files waiting per receiver (ready or downloaded), keyed by upper-case GUID to
    // match the databases loop.
    QHash<QString, std::pair<qint64, qint64>> waiting;
    QSqlQuery w = FStore.Exec(
        u"SELECT UPPER(to_guid), COUNT(*), COALESCE(SUM(file_size), 0) FROM transfers"
        " WHERE state IN (1, 2) GROUP BY UPPER(to_guid)"_s);
    while (w.next())
      waiting.insert(w.value(0).toString(), {w.value(1).toLongLong(), w.value(2).toLongLong()});
    // Every registered database gets its sample, an idle one a zero: a gap in the history is
    // then a time the service did not run.
    QSqlQuery databases = FStore.Exec(u"SELECT UPPER(guid) FROM databases"_s);
    while (databases.next()) {
      const QString guid = databases.value(0).toString();
      // A database with nothing waiting or moved gets {0, 0} from value().
      const auto files = waiting.value(guid);
      const auto bytes = pending.Bytes.value(guid);
      // Within the same hour a repeated flush replaces the waiting figures with the latest ones
      // and adds to the byte counts.
      FStore.Exec(
          u"INSERT INTO history (guid, hour, waiting_files, waiting_bytes, bytes_up, bytes_down)"
          " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (guid, hour) DO UPDATE SET"
          " waiting_files = excluded.waiting_files, waiting_bytes = excluded.waiting_bytes,"
          " bytes_up = history.bytes_up + excluded.bytes_up,"
          " bytes_down = history.bytes_down + excluded.bytes_down"_s,
          {guid, hour, files.first, files.second, bytes.first, bytes.second});
    }
    t.Commit();
  } catch (...) {
    FMetrics->ReturnPending(pending);
    throw;
  }
}

void TSyncService::RegisterHandlers() {
  auto& h = FHandlers;

  h[u"Login"_s] = [](TCall& c) {
    const QString user = c.Text(u"Username"_s);
    // The empty result is set first, so a failed login still answers with both parts.
    c.Result(QString());
    if (c.LoginCode != WsResultOk)
      return c.Out.Set(u"ErrorCode"_s, c.LoginCode);
    const QString id = NewSessionId();
    const qint64 now = c.Service.Now();
    const auto& config = c.Service.FConfig;
    // A new session expires after the idle time unless renewed, and ends at the lifetime limit
    // regardless.
    c.Store().Exec(
        u"INSERT INTO sessions (id, user_name, expires_at, created_at, ends_at) VALUES (?, ?, ?, ?, ?)"_s,
        {id, user, now + config.SessionIdleSeconds, now, now + config.SessionLifetimeSeconds});
    c.Result(id);
    c.Out.Set(u"ErrorCode"_s, WsResultOk);
  };

  h[u"Logout"_s] = [](TCall& c) {
    // AnswerCall has already checked the session against the caller before this runs.
    c.Store().Exec(u"DELETE FROM sessions WHERE id = ?"_s, {c.Text(u"SessionID"_s)});
  };

  h[u"GetUserDescription"_s] = [](TCall& c) {
    c.Result(c.Store()
                 .Scalar(u"SELECT description FROM users WHERE name = ?"_s, {c.User})
                 .value_or(QString())
                 .toString());
  };

  h[u"SyncRequest"_s] = [](TCall& c) {
    const QString to = c.Text(u"ToDBGuid"_s), from = c.Text(u"FromDBGuid"_s);
    // The receiver (`to`) must be the caller's and paired with `from`.
    const int pair = c.CheckPair(to, from, WsCode::InvalidToGuid);
    if (pair != WsResultOk)
      return c.Result(pair);
    const QVariantList facts{c.Text(u"PLXVersion"_s), c.Text(u"QVPVersion"_s),
                             c.Int(u"SyncDBVersion"_s), c.Int(u"SyncOutFileVersion"_s),
                             c.Int(u"StartUpLogNo"_s)};
    QSqlQuery open = c.Store().Exec(
        u"SELECT plx_version, qvp_version, sync_db_version, file_version, start_no FROM requests"
        " WHERE UPPER(to_guid) = UPPER(?) AND UPPER(from_guid) = UPPER(?) AND kind = 0 AND state = 0"_s,
        {to, from});
    // A pending open sync request for the pair blocks a new one. The same facts, compared as text,
    // answer DuplicateRequest, and different ones RequestPending. exe_version is not compared.
    if (open.next()) {
      bool same = true;
      for (int i = 0; i < facts.size(); ++i)
        same = same && open.value(i).toString() == facts[i].toString();
      return c.Result(same ? WsCode::DuplicateRequest : WsCode::RequestPending);
    }
    c.Store().Exec(
        u"INSERT INTO requests (request_no, kind, to_guid, from_guid, plx_version, qvp_version, exe_version,"
        " sync_db_version, file_version, start_no, state, reason, created_at)"
        " VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, 0, '', ?)"_s,
        {c.Store().NextNumber(u"request_no"_s), to, from, facts[0], facts[1],
         c.Text(u"SyncExeVersion"_s), facts[2], facts[3], facts[4], c.Service.Now()});
    c.Result(WsResultOk);
  };

  h[u"RejectSyncRequest"_s] = [](TCall& c) {
    const QString to = c.Text(u"ToDBGuid"_s), from = c.Text(u"FromDBGuid"_s);
    // Either side of the pair suffices. Open requests of the pair, of either kind, are closed, and
    // its transfers not yet completed become rejected.
    if (!c.Linked(to) && !c.Linked(from))
      return c.Result(WsCode::InvalidGuidParam);
    const QString reason = Capped(c.In.Text(u"Reason"_s));
    c.Store().Exec(
        u"UPDATE requests SET state = 2, reason = ?, closed_at = ?"
        " WHERE UPPER(to_guid) = UPPER(?) AND UPPER(from_guid) = UPPER(?) AND state = 0"_s,
        {reason, c.Service.Now(), to, from});
    c.Store().Exec(
        u"UPDATE transfers SET state = 4, closed_at = ?"
        " WHERE UPPER(to_guid) = UPPER(?) AND UPPER(from_guid) = UPPER(?) AND state IN (0, 1, 2)"_s,
        {c.Service.Now(), to, from});
    c.Log(u"R"_s, u"E"_s, u"Rejected: "_s + reason, from, to, {from, to});
    c.Result(WsResultOk);
  };

  const auto listRequests = [](int kind) {
    // This lists the open requests asking `client` to send, oldest first. An empty destination
    // lists all receivers. DownloadNo is the highest transfer made for the request, or 0.
    return [kind](TCall& c) {
      const QString client = c.Text(u"ClientDBGuid"_s),
                    destination = c.Text(u"DestinationDBGuid"_s);
      c.Result(QString());
      if (!c.Linked(client))
        return;
      QSqlQuery q = c.Store().Exec(
          u"SELECT r.to_guid, r.start_no, COALESCE((SELECT MAX(t.download_no) FROM transfers t"
          " WHERE t.request_no = r.request_no), 0), r.plx_version, r.qvp_version, r.sync_db_version,"
          " r.file_version, r.exe_version FROM requests r WHERE UPPER(r.from_guid) = UPPER(?) AND r.kind = ?"
          " AND r.state = 0 AND (? = '' OR UPPER(r.to_guid) = UPPER(?)) ORDER BY r.request_no"_s,
          {client, kind, destination, destination});
      QStringList lines;
      while (q.next()) {
        TRequestsRecord r;
        r.ToDBGuid = q.value(0).toString();
        r.StartUpLogNo = q.value(1).toInt();
        r.DownloadNo = q.value(2).toInt();
        r.PLXVersion = q.value(3).toString();
        r.QVPVersion = q.value(4).toString();
        r.SyncDBVersion = q.value(5).toInt();
        r.SyncOutFileVersion = q.value(6).toInt();
        r.SyncExeFileVersion = q.value(7).toString();
        lines << FormatRequestLine(r);
      }
      c.Result(JoinRecordLines(lines));
    };
  };
  h[u"RetrieveSyncRequests"_s] = listRequests(SyncKind);
  h[u"RetrieveInitialSyncOutRequests"_s] = listRequests(InitialKind);

  h[u"RequestUpload"_s] = [](TCall& c) {
    const QString from = c.Text(u"FromDBGUID"_s), to = c.Text(u"ToDBGUID"_s);
    const auto& config = c.Service.FConfig;
    const int pair = c.CheckPair(from, to, WsCode::InvalidFromGuid);
    if (pair != WsResultOk)
      return c.Result(pair);
    // Counted without adding to the size first: a size near the largest Int64 would overflow.
    const qint64 size = c.In.Int64(u"FileSize"_s);
    // For example, with chunk size 4, a size of 10 gives 2 + 1 = 3 chunks and a size of 8 gives 2.
    const qint64 chunks = size <= 0 ? 0 : size / config.ChunkSize + (size % config.ChunkSize != 0);
    if (size <= 0 || chunks > config.MaxChunksPerTransfer)
      return c.Result(WsCode::InvalidFileSize);
    // The newest open request of the pair, of either kind, is the one answered.
    QSqlQuery request = c.Store().Exec(
        u"SELECT request_no, start_no, sync_db_version, file_version FROM requests WHERE UPPER(to_guid) = UPPER(?)"
        " AND UPPER(from_guid) = UPPER(?) AND state = 0 ORDER BY request_no DESC"_s,
        {to, from});
    if (!request.next())
      return c.Result(WsCode::NoRequest);
    const qint64 requestNo = request.value(0).toLongLong();
    // The start log number and both versions must equal those the request was made with.
    if (request.value(1).toInt() != c.Int(u"StartUpLogNo"_s))
      return c.Result(WsCode::StartLogNoMismatch);
    if (request.value(2).toInt() != c.Int(u"SyncDBVersion"_s) ||
        request.value(3).toInt() != c.Int(u"SyncOutFileVersion"_s))
      return c.Result(WsCode::VersionCompatibility);
    // What the login has waiting, the interrupted upload this one replaces left out.
    QSqlQuery held = c.Store().Exec(
        u"SELECT COUNT(*), COALESCE(SUM(file_size), 0) FROM transfers WHERE user_name = ?"
        " AND state IN (0, 1, 2) AND NOT (request_no = ? AND state = 0)"_s,
        {c.User, requestNo});
    held.next();
    // The byte test is written as held > QuotaBytes - size so it cannot overflow. For example,
    // quota 100, held 70 and size 40 gives 70 > 60, and the upload is refused.
    if (held.value(0).toLongLong() >= config.QuotaFiles ||
        held.value(1).toLongLong() > config.QuotaBytes - size)
      return c.Result(WsCode::UploadRejected);
    // A new upload for the same request starts over: an interrupted one is dropped whole.
    const QString unfinished =
        u"SELECT download_no FROM transfers WHERE request_no = ? AND state = 0"_s;
    // The chunks are dropped while the transfer row still exists, because the query finds them
    // through it.
    c.Store().DropChunks(unfinished, {requestNo});
    c.Store().Exec(u"DELETE FROM transfers WHERE request_no = ? AND state = 0"_s, {requestNo});
    const qint64 downloadNo = c.Store().NextNumber(u"download_no"_s);
    c.Store().Exec(
        u"INSERT INTO transfers (download_no, request_no, from_guid, to_guid, plx_version, qvp_version,"
        " sync_db_version, file_version, start_no, end_no, file_size, chunk_size, total_chunks, file_name,"
        " exe_file_version, state, created_at, user_name)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, '', '', 0, ?, ?)"_s,
        {downloadNo, requestNo, from, to, c.Text(u"PLXVersion"_s), c.Text(u"QVPVersion"_s),
         c.Int(u"SyncDBVersion"_s), c.Int(u"SyncOutFileVersion"_s), c.Int(u"StartUpLogNo"_s), size,
         config.ChunkSize, chunks, c.Service.Now(), c.User});
    c.Out.Set(u"DownloadNo"_s, qint32(downloadNo));
    c.Out.Set(u"UploadChunkSize"_s, qint32(config.ChunkSize));
    c.Result(WsResultOk);
  };

  h[u"UploadFileChunk"_s] = [](TCall& c) {
    const QString from = c.Text(u"FromDBGuid"_s), to = c.Text(u"ToDBGuid"_s);
    if (!c.Linked(from))
      return c.Result(WsCode::InvalidFromGuid);
    QSqlQuery t = c.Store().Exec(
        u"SELECT file_size, chunk_size, total_chunks, state FROM transfers WHERE download_no = ?"
        " AND UPPER(from_guid) = UPPER(?) AND UPPER(to_guid) = UPPER(?)"_s,
        {c.Int(u"DownloadNo"_s), from, to});
    if (!t.next() || t.value(3).toInt() != Uploading)
      return c.Result(WsCode::InvalidRequestNumber);
    const qint64 size = t.value(0).toLongLong();
    const int chunkSize = t.value(1).toInt(), total = t.value(2).toInt(), n = c.Int(u"ChunkNo"_s);
    const QByteArray data = c.In.Bytes(u"DataFile"_s);
    // Every chunk but the last is exactly the chunk size handed out, so the pieces add up to the
    // announced size and nothing else.
    const qint64 expected = n == total ? size - qint64(chunkSize) * (total - 1) : chunkSize;
    if (n < 1 || n > total || data.size() != expected)
      return c.Result(WsCode::InvalidChunkSize);
    // The offset follows from the chunk number, so a chunk sent again lands in the same place.
    c.Store().PutChunk(c.Int(u"DownloadNo"_s), n, qint64(chunkSize) * (n - 1),
                       c.Text(u"ChunkFilename"_s), data);
    c.BytesOf = from.toUpper();
    c.UpBytes = data.size();
    c.Result(WsResultOk);
  };

  h[u"FulfillRequest"_s] = [](TCall& c) {
    const QString from = c.Text(u"FromDBGuid"_s), to = c.Text(u"ToDBGuid"_s);
    const int downloadNo = c.Int(u"DownloadNo"_s);
    if (!c.Linked(from))
      return c.Result(WsCode::InvalidFromGuid);
    QSqlQuery t = c.Store().Exec(
        u"SELECT file_size, total_chunks, state, request_no FROM transfers WHERE download_no = ?"
        " AND UPPER(from_guid) = UPPER(?) AND UPPER(to_guid) = UPPER(?)"_s,
        {downloadNo, from, to});
    if (!t.next())
      return c.Result(WsCode::InvalidRequestNumber);
    const int state = t.value(2).toInt();
    // Only an upload can be fulfilled. Downloaded or completed transfers answer FulfillFailed.
    if (state == Ready)
      return c.Result(WsResultOk);  // a repeated call whose answer was lost
    if (state != Uploading)
      return c.Result(WsCode::FulfillFailed);
    const int total = t.value(1).toInt();
    // The held chunks must match the announced count and size exactly before the file is offered.
    const auto [heldChunks, heldBytes] = c.Store().ChunkTotals(downloadNo);
    if (c.Int(u"TotalChunks"_s) != total || heldChunks != total ||
        heldBytes != t.value(0).toLongLong())
      return c.Result(WsCode::FulfillFailed);
    // The chunks are synced before the transfer is marked ready, inside the same transaction.
    c.Store().SyncChunks(downloadNo);
    c.Store().Exec(
        u"UPDATE transfers SET state = 1, plx_version = ?, qvp_version = ?, end_no = ?, file_name = ?,"
        " exe_file_version = ? WHERE download_no = ?"_s,
        {c.Text(u"PLXVersion"_s), c.Text(u"QVPVersion"_s), c.Int(u"EndUpLogNo"_s),
         BaseName(c.Text(u"OrigFilename"_s)), c.Text(u"SyncExeFileVersion"_s), downloadNo});
    c.Store().Exec(u"UPDATE requests SET state = 1, closed_at = ? WHERE request_no = ?"_s,
                   {c.Service.Now(), t.value(3)});
    // The base name of the original file is shown on the sender's status row.
    NoteFile(c.Store(), u"sent"_s, from, c.Service.Now(), BaseName(c.Text(u"OrigFilename"_s)),
             t.value(0).toLongLong(), to);
    c.Result(WsResultOk);
  };

  h[u"RetrieveDownloadList"_s] = [](TCall& c) {
    const QString client = c.Text(u"ClientDBGuid"_s);
    c.Result(QString());
    // With no linked client the result stays empty and only the error code tells why.
    if (!c.Linked(client))
      return c.Out.Set(u"ErrorCode"_s, WsCode::InvalidToGuid);
    QSqlQuery q = c.Store().Exec(
        u"SELECT from_guid, plx_version, qvp_version, file_version, start_no, end_no, download_no, file_name,"
        " exe_file_version, sync_db_version FROM transfers WHERE UPPER(to_guid) = UPPER(?) AND state IN (1, 2)"
        " ORDER BY download_no"_s,
        {client});
    QStringList lines;
    while (q.next()) {
      TDownloadRecord r;
      r.FromDBGuid = q.value(0).toString();
      r.PLXVersion = q.value(1).toString();
      r.QVPVersion = q.value(2).toString();
      r.SyncOutFileVersion = q.value(3).toInt();
      r.StartupLogno = q.value(4).toInt();
      r.EndUpLogNo = q.value(5).toInt();
      r.DownloadNo = q.value(6).toInt();
      r.Filename = q.value(7).toString();
      r.SyncExeFileVersion = q.value(8).toString();
      r.SyncDBVersion = q.value(9).toInt();
      lines << FormatDownloadLine(r);
    }
    c.Result(JoinRecordLines(lines));
    c.Out.Set(u"ErrorCode"_s, lines.isEmpty() ? WsCode::NoSyncFile : WsResultOk);
  };

  h[u"RequestDownload"_s] = [](TCall& c) {
    const QString from = c.Text(u"FromDBGUID"_s), to = c.Text(u"ToDBGUID"_s);
    if (!c.Linked(to))
      return c.Result(WsCode::InvalidToGuid);
    // The oldest waiting file of the pair is offered, in download number order.
    QSqlQuery t = c.Store().Exec(
        u"SELECT download_no, file_size, chunk_size, sync_db_version FROM transfers WHERE UPPER(from_guid) = UPPER(?)"
        " AND UPPER(to_guid) = UPPER(?) AND state IN (1, 2) ORDER BY download_no"_s,
        {from, to});
    if (!t.next())
      return c.Result(WsCode::NoSyncFile);
    // An initial sync file carries version 0: the receiving copy does not exist yet.
    const int version = t.value(3).toInt();
    if (version != 0 && version != c.Int(u"SyncDBVersion"_s))
      return c.Result(WsCode::InvalidSyncDBVersion);
    // This is the file the receiver fetches, and so the one its CompleteDownload completes.
    c.Store().Exec(u"UPDATE transfers SET state = 2 WHERE download_no = ? AND state = 1"_s,
                   {t.value(0)});
    c.Out.Set(u"DownloadNo"_s, qint32(t.value(0).toLongLong()));
    c.Out.Set(u"FileSize"_s, t.value(1).toLongLong());
    c.Out.Set(u"DownloadChunkSize"_s, t.value(2).toInt());
    c.Result(WsResultOk);
  };

  h[u"RetrieveRequestInfo"_s] = [](TCall& c) {
    const QString client = c.Text(u"ClientDBGuid"_s), from = c.Text(u"FromDBGuid"_s);
    if (!c.Linked(client))
      return c.Result(WsCode::InvalidToGuid);
    QSqlQuery t = c.Store().Exec(
        u"SELECT file_name, plx_version, qvp_version, sync_db_version, file_version, start_no, end_no, state"
        " FROM transfers WHERE download_no = ? AND UPPER(from_guid) = UPPER(?) AND UPPER(to_guid) = UPPER(?)"_s,
        {c.Int(u"DownloadNo"_s), from, client});
    if (!t.next())
      return c.Result(WsCode::InvalidRequestNumber);
    const int state = t.value(7).toInt();
    // Uploads still running and files already closed are not described.
    if (state != Ready && state != Downloaded)
      return c.Result(WsCode::NoSyncFile);
    c.Out.Set(u"FullFilename"_s, t.value(0).toString());
    c.Out.Set(u"PLXVersion"_s, t.value(1).toString());
    c.Out.Set(u"QVPVersion"_s, t.value(2).toString());
    c.Out.Set(u"SyncDBVersion"_s, t.value(3).toInt());
    c.Out.Set(u"SyncOutFileVersion"_s, t.value(4).toInt());
    c.Out.Set(u"StartUpLogNo"_s, t.value(5).toInt());
    c.Out.Set(u"EndUpLogNo"_s, t.value(6).toInt());
    c.Result(WsResultOk);
  };

  h[u"DownloadFileChunk"_s] = [](TCall& c) {
    const QString to = c.Text(u"ToDBGuid"_s), from = c.Text(u"FromDBGuid"_s);
    const int downloadNo = c.Int(u"DownloadNo"_s), n = c.Int(u"ChunkNo"_s);
    if (!c.Linked(to))
      return c.Result(WsCode::InvalidToGuid);
    QSqlQuery t = c.Store().Exec(
        u"SELECT total_chunks, state, chunk_size FROM transfers WHERE download_no = ?"
        " AND UPPER(from_guid) = UPPER(?) AND UPPER(to_guid) = UPPER(?)"_s,
        {downloadNo, from, to});
    if (!t.next())
      return c.Result(WsCode::InvalidRequestNumber);
    const int total = t.value(0).toInt(), state = t.value(1).toInt();
    // Chunks are served only from ready or downloaded files, and numbering starts at 1.
    if ((state != Ready && state != Downloaded) || n < 1)
      return c.Result(WsCode::InvalidRequestNumber);
    if (n > total)
      return c.Result(WsCode::NoSyncFile);  // no further chunk: the download is done
    // The offset uses the stored chunk size, the same formula as the upload.
    auto chunk = c.Store().GetChunk(downloadNo, n, t.value(2).toLongLong() * (n - 1));
    if (!chunk)
      return c.Result(WsCode::NoSyncFile);
    c.BytesOf = to.toUpper();
    c.DownBytes = chunk->Data.size();
    c.Out.Set(u"DataFile"_s, std::move(chunk->Data));
    c.Out.Set(u"ChunkFilename"_s, chunk->Name);
    c.Result(WsResultOk);
  };

  h[u"CompleteDownload"_s] = [](TCall& c) {
    const QString client = c.Text(u"ClientDBGuid"_s), from = c.Text(u"FromDBGuid"_s);
    if (!c.Linked(client))
      return c.Result(WsCode::InvalidToGuid);
    // Only the file RequestDownload opened is applied; one never fetched is never completed.
    // The client repeats the call (after a lost answer, or its own retries): once that file is
    // completed, a repeat answers 1 and changes nothing.
    QSqlQuery fetched = c.Store().Exec(
        u"SELECT download_no, file_name, file_size FROM transfers WHERE UPPER(to_guid) = UPPER(?)"
        " AND UPPER(from_guid) = UPPER(?) AND state = 2 ORDER BY download_no"_s,
        {client, from});
    if (!fetched.next()) {
      // Without a fetched file, a completed transfer of the pair from before makes a repeated call
      // answer 1.
      const bool completedBefore =
          c.Store()
              .Scalar(
                  u"SELECT 1 FROM transfers WHERE UPPER(to_guid) = UPPER(?) AND UPPER(from_guid) = UPPER(?)"
                  " AND state = 3"_s,
                  {client, from})
              .has_value();
      return c.Result(completedBefore ? WsResultOk : WsCode::CompleteFailed);
    }
    // Only the oldest downloaded file of the pair is completed per call.
    c.Store().Exec(u"UPDATE transfers SET state = 3, closed_at = ? WHERE download_no = ?"_s,
                   {c.Service.Now(), fetched.value(0)});
    NoteFile(c.Store(), u"fetched"_s, client, c.Service.Now(), fetched.value(1).toString(),
             fetched.value(2).toLongLong(), from);
    c.Result(WsResultOk);
  };

  h[u"IsInitialSyncOutRequestExist"_s] = [](TCall& c) {
    // The boolean itself is the return part; there is no error code.
    c.Out.Set(SoapReturnPart,
              c.Store()
                  .Scalar(u"SELECT 1 FROM init_requests WHERE user_name = ? AND status = ?"_s,
                          {c.User, InitPending})
                  .has_value());
  };

  h[u"GetInitialSyncOutRequest"_s] = [](TCall& c) {
    // The oldest pending request of the caller is answered, by rec_no.
    QSqlQuery q = c.Store().Exec(
        u"SELECT path_no, remote_client_no, rec_no FROM init_requests WHERE user_name = ? AND status = ?"
        " ORDER BY rec_no"_s,
        {c.User, InitPending});
    if (!q.next())
      return c.Result(WsCode::NoRequest);
    c.Out.Set(u"DbPathNo"_s, q.value(0).toInt());
    c.Out.Set(u"RemoteClientNo"_s, q.value(1).toInt());
    c.Out.Set(u"RecNo"_s, qint32(q.value(2).toLongLong()));
    c.Result(WsResultOk);
  };

  h[u"UndoDatabaseRegistration"_s] = [](TCall& c) {
    const QString client = c.Text(u"ClientDBGuid"_s), to = c.Text(u"ToDBGuid"_s);
    // Only the holder of the primary may undo. The copy must be registered under that primary and
    // not be a primary itself. The answer is 1 even when no such copy exists.
    if (!c.HoldsPrimary(client))
      return c.Result(WsCode::InvalidFromGuid);
    const auto copy = c.Store().Scalar(
        u"SELECT guid FROM databases WHERE UPPER(guid) = UPPER(?) AND UPPER(primary_guid) = UPPER(?)"
        " AND UPPER(guid) <> UPPER(primary_guid)"_s,
        {to, client});
    if (copy) {
      c.Store().Exec(u"DELETE FROM user_databases WHERE guid = ?"_s, {*copy});
      c.Store().Exec(u"DELETE FROM databases WHERE guid = ?"_s, {*copy});
    }
    // Open initial requests from the primary to that copy are closed with the reason "undone".
    c.Store().Exec(
        u"UPDATE requests SET state = 2, reason = 'undone', closed_at = ? WHERE kind = 1 AND state = 0"
        " AND UPPER(from_guid) = UPPER(?) AND UPPER(to_guid) = UPPER(?)"_s,
        {c.Service.Now(), client, to});
    c.Result(WsResultOk);
  };

  // Registrations through the interface serve the head office's initial sync out only: only the
  // administrator registers a primary and says who holds it (register-database). The holder may
  // renew its primary's facts and register copies under it; nothing else.
  h[u"RegisterDatabase"_s] = [](TCall& c) {
    const QString guid = c.Text(u"DBGuid"_s), primary = c.Text(u"PrimaryDBGuid"_s);
    // The primary must be the caller's own. An empty guid is refused before anything is read.
    if (guid.isEmpty() || !c.HoldsPrimary(primary))
      return c.Result(WsCode::RegisterFailed);
    const bool isPrimary = guid.compare(primary, Qt::CaseInsensitive) == 0;
    // An identity already known stays what it is: a primary stays the holder's own, a copy stays
    // under the same primary.
    const auto registeredUnder = c.PrimaryOf(guid);
    if (registeredUnder && registeredUnder->compare(primary, Qt::CaseInsensitive) != 0)
      return c.Result(WsCode::RegisterFailed);
    const QVariantList facts{c.In.Text(u"Description"_s), c.Int(u"DBPathNo"_s),
                             c.Int(u"DBGuidNumber"_s), c.Text(u"SyncExeVersion"_s)};
    // A known identity only has its facts renewed. A primary is always known here because
    // HoldsPrimary requires it. A new copy is inserted with the primary's GUID spelled as stored.
    if (registeredUnder) {
      c.Store().Exec(
          u"UPDATE databases SET description = ?, path_no = ?, guid_number = ?, exe_version = ?"
          " WHERE UPPER(guid) = UPPER(?)"_s,
          facts + QVariantList{guid});
    } else if (!isPrimary) {
      // The copy is linked to no login yet: LinkUserToDatabase gives it to its branch.
      c.Store().Exec(
          u"INSERT INTO databases (guid, description, primary_guid, path_no, guid_number, exe_version,"
          " registered_at) VALUES (?, ?, (SELECT guid FROM databases WHERE UPPER(guid) = UPPER(?)), ?, ?, ?, ?)"_s,
          QVariantList{guid, facts[0], primary, facts[1], facts[2], facts[3], c.Service.Now()});
    }
    c.Result(WsResultOk);
  };

  h[u"LinkDatabases"_s] = [](TCall& c) {
    const QString primary = c.Text(u"PrimaryDBGuid"_s), copy = c.Text(u"CopyDBGuid"_s);
    // The copy was registered under the primary by RegisterDatabase; this only confirms the pair.
    const auto under = c.PrimaryOf(copy);
    // A copy under another primary, or a copy equal to its primary, is refused.
    if (!c.HoldsPrimary(primary) || !under || under->compare(primary, Qt::CaseInsensitive) != 0 ||
        primary.compare(copy, Qt::CaseInsensitive) == 0)
      return c.Result(WsCode::LinkDatabasesFailed);
    c.Result(WsResultOk);
  };

  // Gives a branch's login its new copy. The head office's client asks this for the primary as
  // well: a branch login linked to the primary would act as the head office, so that request
  // answers 1 and links nothing.
  h[u"LinkUserToDatabase"_s] = [](TCall& c) {
    const QString guid = c.Text(u"DBGuid"_s);
    // The login is found by its client number. The database's primary must be held by the caller.
    const auto user = c.Store().Scalar(u"SELECT name FROM users WHERE client_no = ?"_s,
                                       {c.Int(u"RemoteClientNo"_s)});
    const auto primary = c.PrimaryOf(guid);
    if (!user || !primary || !c.HoldsPrimary(*primary))
      return c.Result(WsCode::LinkUserFailed);
    if (primary->compare(guid, Qt::CaseInsensitive) != 0) {
      c.Store().Exec(
          u"INSERT INTO user_databases (user_name, guid) SELECT ?, guid FROM databases"
          " WHERE UPPER(guid) = UPPER(?) ON CONFLICT DO NOTHING"_s,
          {*user, guid});
    }
    c.Result(WsResultOk);
  };

  h[u"CreateInitialSyncInRequest"_s] = [](TCall& c) {
    const QString primary = c.Text(u"ClientDBGuid"_s), copy = c.Text(u"ToDBGuid"_s);
    // The caller's primary is `mine` here, so the copy must be registered under it.
    const int pair = c.CheckPair(primary, copy, WsCode::InvalidFromGuid);
    if (pair != WsResultOk)
      return c.Result(pair);
    // Any open initial request for the pair is closed as "replaced" before the new one is made, so
    // at most one is open at a time.
    c.Store().Exec(
        u"UPDATE requests SET state = 2, reason = 'replaced', closed_at = ? WHERE kind = 1 AND state = 0"
        " AND UPPER(from_guid) = UPPER(?) AND UPPER(to_guid) = UPPER(?)"_s,
        {c.Service.Now(), primary, copy});
    c.Store().Exec(
        u"INSERT INTO requests (request_no, kind, to_guid, from_guid, plx_version, qvp_version, exe_version,"
        " sync_db_version, file_version, start_no, state, reason, created_at)"
        " VALUES (?, 1, ?, ?, '0', '0', '', 0, 0, 0, 0, '', ?)"_s,
        {c.Store().NextNumber(u"request_no"_s), copy, primary, c.Service.Now()});
    c.Result(WsResultOk);
  };

  h[u"UpdateDBGuidInitRequest"_s] = [](TCall& c) {
    // Only the caller's own record can change. An unmatched rec_no answers InvalidRequestNumber.
    const int updated =
        c.Store()
            .Exec(
                u"UPDATE init_requests SET client_guid = ?, to_guid = ?, from_guid_no = ?"
                " WHERE rec_no = ? AND user_name = ?"_s,
                {c.Text(u"ClientDBGuid"_s), c.Text(u"ToDBGuid"_s), c.Int(u"FromDBGuidNo"_s),
                 c.Int(u"RecNo"_s), c.User})
            .numRowsAffected();
    c.Result(updated > 0 ? WsResultOk : WsCode::InvalidRequestNumber);
  };

  h[u"UpdateInitRequestStatus"_s] = [](TCall& c) {
    // Every record of the caller for that pair gets the new status. Zero rows answers
    // InvalidRequestNumber.
    const int updated =
        c.Store()
            .Exec(
                u"UPDATE init_requests SET status = ? WHERE user_name = ? AND UPPER(client_guid) = UPPER(?)"
                " AND UPPER(to_guid) = UPPER(?)"_s,
                {c.Int(u"StatusNumber"_s), c.User, c.Text(u"FromDBGuid"_s), c.Text(u"ToDBGuid"_s)})
            .numRowsAffected();
    c.Result(updated > 0 ? WsResultOk : WsCode::InvalidRequestNumber);
  };

  // An error a site logs becomes the last error of the databases of its login that the line
  // names, or of all of them when it names none (the program's failed calls name none): never of
  // a database of another login.
  h[u"CreateLog"_s] = [](TCall& c) {
    // The short fields are cut to column-sized lengths here. WriteLog caps the description through
    // Capped.
    const QString type = c.Text(u"SessionType"_s).left(16);
    const QString from = c.Text(u"FromDBGuid"_s).left(64), to = c.Text(u"ToDBGuid"_s).left(64);
    QStringList errorFor;
    if (type == u"E") {
      // Linked also records each named database as a contact.
      for (const QString& guid : {from, to}) {
        if (c.Linked(guid))
          errorFor << guid;
      }
      if (errorFor.isEmpty()) {
        QSqlQuery own =
            c.Store().Exec(u"SELECT guid FROM user_databases WHERE user_name = ?"_s, {c.User});
        while (own.next())
          errorFor << own.value(0).toString();
      }
    }
    c.Log(c.Text(u"SessionLogId"_s).left(16), type, c.In.Text(u"LogDescription"_s), from, to,
          errorFor);
  };

  const auto unresolved = [](const QString& column) {
    return [column](TCall& c) {
      const QString guid = c.Text(u"ForDBGuid"_s);
      if (!c.Linked(guid))
        return;  // nothing to say without a result code; the count is not taken
      // The row is made with zero counts when missing; then only the named count is set.
      c.Store().Exec(
          u"INSERT INTO unresolved (guid, new_count, current_count, updated_at) VALUES (?, 0, 0, ?)"
          " ON CONFLICT (guid) DO NOTHING"_s,
          {guid.toUpper(), c.Service.Now()});
      // `column` is one of the two literal names passed below, never input.
      c.Store().Exec(
          u"UPDATE unresolved SET "_s + column + u" = ?, updated_at = ? WHERE guid = ?"_s,
          {c.Int(u"Count"_s), c.Service.Now(), guid.toUpper()});
    };
  };
  h[u"UpdateNewUnresolvedLog"_s] = unresolved(u"new_count"_s);
  h[u"UpdateCurrentUnresolvedLog"_s] = unresolved(u"current_count"_s);

  // Operations the program never calls (GetDownloadChunkSize, Upload, Download, ...) have no
  // handler and answer -1.
}

}  // namespace qvpsync
