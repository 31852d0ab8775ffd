#include "StatusData.h"

#include <QHash>
#include <QSqlQuery>
#include <algorithm>
#include <tuple>

#include "ServiceStore.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

std::vector<TDatabaseStatus> ReadDatabaseStatus(TServiceStore& store) {
  std::vector<TDatabaseStatus> out;
  QHash<QString, std::size_t> at;  // upper-case GUID -> index
  QSqlQuery q = store.Exec(
      u"SELECT d.guid, d.description, d.primary_guid,"
      " COALESCE(s.last_contact, 0), COALESCE(s.sent_at, 0), COALESCE(s.sent_name, ''),"
      " COALESCE(s.sent_bytes, 0), COALESCE(s.sent_partner, ''), COALESCE(s.fetched_at, 0),"
      " COALESCE(s.fetched_name, ''), COALESCE(s.fetched_bytes, 0), COALESCE(s.fetched_partner, ''),"
      " COALESCE(s.error_at, 0), COALESCE(s.error_text, ''),"
      " u.guid, COALESCE(u.new_count, 0), COALESCE(u.current_count, 0), COALESCE(u.updated_at, 0)"
      " FROM databases d LEFT JOIN site_status s ON s.guid = UPPER(d.guid)"
      " LEFT JOIN unresolved u ON u.guid = UPPER(d.guid)"_s);
  while (q.next()) {
    TDatabaseStatus d;
    d.Guid = q.value(0).toString();
    d.Description = q.value(1).toString();
    d.PrimaryGuid = q.value(2).toString();
    d.IsPrimary = d.PrimaryGuid.compare(d.Guid, Qt::CaseInsensitive) == 0;
    d.LastContact = q.value(3).toLongLong();
    d.Sent = {q.value(4).toLongLong(), q.value(5).toString(), q.value(6).toLongLong(),
              q.value(7).toString()};
    d.Fetched = {q.value(8).toLongLong(), q.value(9).toString(), q.value(10).toLongLong(),
                 q.value(11).toString()};
    d.ErrorAt = q.value(12).toLongLong();
    d.ErrorText = q.value(13).toString();
    d.UnresolvedReported = !q.value(14).isNull();
    d.UnresolvedNew = q.value(15).toInt();
    d.UnresolvedCurrent = q.value(16).toInt();
    d.UnresolvedAt = q.value(17).toLongLong();
    at.insert(d.Guid.toUpper(), out.size());
    out.push_back(std::move(d));
  }
  QSqlQuery logins =
      store.Exec(u"SELECT UPPER(guid), user_name FROM user_databases ORDER BY user_name"_s);
  while (logins.next()) {
    const auto found = at.constFind(logins.value(0).toString());
    if (found != at.constEnd())
      out[*found].Logins << logins.value(1).toString();
  }
  QSqlQuery waiting = store.Exec(
      u"SELECT UPPER(to_guid), COUNT(*), COALESCE(SUM(file_size), 0), MIN(created_at)"
      " FROM transfers WHERE state IN (1, 2) GROUP BY UPPER(to_guid)"_s);
  while (waiting.next()) {
    const auto found = at.constFind(waiting.value(0).toString());
    if (found == at.constEnd())
      continue;
    TDatabaseStatus& d = out[*found];
    d.WaitingFiles = waiting.value(1).toLongLong();
    d.WaitingBytes = waiting.value(2).toLongLong();
    d.OldestWaiting = waiting.value(3).toLongLong();
  }
  const auto descriptionOf = [&](const QString& guid) {
    const auto found = at.constFind(guid.toUpper());
    return found == at.constEnd() ? QString() : out[*found].Description;
  };
  for (TDatabaseStatus& d : out) {
    d.PrimaryDescription = descriptionOf(d.PrimaryGuid);
    d.Sent.PartnerName = descriptionOf(d.Sent.Partner);
    d.Fetched.PartnerName = descriptionOf(d.Fetched.Partner);
  }
  // A group together, its primary first; groups and copies by name.
  std::sort(out.begin(), out.end(), [](const TDatabaseStatus& a, const TDatabaseStatus& b) {
    const auto key = [](const TDatabaseStatus& d) {
      return std::tuple(d.PrimaryDescription.toLower(), d.PrimaryGuid.toUpper(), !d.IsPrimary,
                        d.Description.toLower(), d.Guid.toUpper());
    };
    return key(a) < key(b);
  });
  return out;
}

std::vector<THistoryPoint> ReadHistory(TServiceStore& store, qint64 since, const QString& guid) {
  std::vector<THistoryPoint> out;
  QSqlQuery q = store.Exec(
      u"SELECT hour, SUM(waiting_files), SUM(waiting_bytes), SUM(bytes_up), SUM(bytes_down)"
      " FROM history WHERE hour >= ? AND (? = '' OR guid = UPPER(?)) GROUP BY hour ORDER BY hour"_s,
      {since, guid, guid});
  while (q.next()) {
    out.push_back({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                   q.value(3).toLongLong(), q.value(4).toLongLong()});
  }
  return out;
}

std::vector<TTransferRow> ReadTransfers(TServiceStore& store, const QString& guid, int limit) {
  std::vector<TTransferRow> out;
  QSqlQuery q = store.Exec(
      u"SELECT download_no, from_guid, to_guid, file_name, file_size, start_no, end_no, state,"
      " created_at, COALESCE(closed_at, 0) FROM transfers"
      " WHERE UPPER(from_guid) = UPPER(?) OR UPPER(to_guid) = UPPER(?)"
      " ORDER BY download_no DESC LIMIT ?"_s,
      {guid, guid, limit});
  while (q.next()) {
    out.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                   q.value(3).toString(), q.value(4).toLongLong(), q.value(5).toInt(),
                   q.value(6).toInt(), q.value(7).toInt(), q.value(8).toLongLong(),
                   q.value(9).toLongLong()});
  }
  return out;
}

std::vector<TRequestRow> ReadOpenRequests(TServiceStore& store, const QString& guid) {
  std::vector<TRequestRow> out;
  QSqlQuery q = store.Exec(
      u"SELECT request_no, kind, from_guid, to_guid, start_no, created_at FROM requests"
      " WHERE state = 0 AND (UPPER(from_guid) = UPPER(?) OR UPPER(to_guid) = UPPER(?))"
      " ORDER BY request_no"_s,
      {guid, guid});
  while (q.next()) {
    out.push_back({q.value(0).toLongLong(), q.value(1).toInt() == 1, q.value(2).toString(),
                   q.value(3).toString(), q.value(4).toInt(), q.value(5).toLongLong()});
  }
  return out;
}

std::vector<TLogRow> ReadLog(TServiceStore& store, const QString& guid, int limit) {
  std::vector<TLogRow> out;
  QSqlQuery q = store.Exec(
      u"SELECT at, user_name, log_id, log_type, from_guid, to_guid, description FROM service_log"
      " WHERE UPPER(from_guid) = UPPER(?) OR UPPER(to_guid) = UPPER(?)"
      // The program's lines about failed calls name no database: they are its login's.
      " OR (from_guid = '' AND to_guid = '' AND user_name IN"
      " (SELECT user_name FROM user_databases WHERE UPPER(guid) = UPPER(?)))"
      " ORDER BY log_no DESC LIMIT ?"_s,
      {guid, guid, guid, limit});
  while (q.next()) {
    out.push_back({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                   q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                   q.value(6).toString()});
  }
  return out;
}

qint64 CountOpenSessions(TServiceStore& store, qint64 now, bool admin) {
  return store
      .Scalar(u"SELECT COUNT(*) FROM %1 WHERE expires_at > ? AND ends_at > ?"_s.arg(
                  admin ? u"admin_sessions"_s : u"sessions"_s),
              {now, now})
      .value_or(0)
      .toLongLong();
}

}  // namespace qvpsync
