/*
 * Handles logins and browser sessions for the status page's administrators, all kept in the
 * service store. CheckAdminPassword verifies a login. StartAdminSession stores a session row keyed
 * by the SHA-256 of a fresh random cookie and hands the cookie itself to the caller.
 * FindAdminSession hashes that cookie again on each request, checks it against the idle and
 * absolute deadlines, and slides the idle deadline forward. EndAdminSession deletes the row, and
 * SameSecret compares secret strings in a time that does not depend on where they differ.
 */
#include "AdminSessions.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <openssl/crypto.h>

#include "PasswordHash.h"
#include "ServiceStore.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// Each 32-bit word is printed as 8 zero-padded hex digits, so the result has 8 × words characters:
// RandomHex(8) gives 64 characters (256 bits) and RandomHex(4) gives 32 (128 bits).
QString RandomHex(int words) {
  QList<quint32> data(words);
  QRandomGenerator::system()->fillRange(data.data(), data.size());
  QString hex;
  for (quint32 w : data)
    hex += u"%1"_s.arg(qulonglong(w), 8, 16, QChar(u'0'));
  return hex;
}

// Only this 64-character hex digest is stored, so the insert, the lookup and the delete must all
// hash the cookie the same way, or a session could not be found again.
QString CookieHash(const QString& cookie) {
  return QString::fromLatin1(
      QCryptographicHash::hash(cookie.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

bool CheckAdminPassword(TServiceStore& store, const QString& name, const QString& password) {
  // Scalar yields an empty optional when no administrator row has this name.
  const auto hash = store.Scalar(u"SELECT password_hash FROM admins WHERE name = ?"_s, {name});
  if (!hash) {
    // As long as for a known name, so the time taken tells no name apart.
    static const QString unknown = HashPassword(u"-"_s, 200000);
    VerifyPassword(password, unknown);
    return false;
  }
  return VerifyPassword(password, hash->toString());
}

QString StartAdminSession(TServiceStore& store, const QString& name, qint64 now,
                          const TServiceConfig& config) {
  const QString cookie = RandomHex(8);  // 256 bits
  // The CSRF token is an independent 128-bit value. expires_at is the sliding idle deadline and
  // ends_at the fixed one: with idle 1800 and lifetime 43200 at now=1000, they are 2800 and 44200.
  store.Exec(
      u"INSERT INTO admin_sessions (id_hash, admin_name, csrf, created_at, expires_at, ends_at)"
      " VALUES (?, ?, ?, ?, ?, ?)"_s,
      {CookieHash(cookie), name, RandomHex(4), now, now + config.AdminSessionIdleSeconds,
       now + config.AdminSessionLifetimeSeconds});
  return cookie;
}

std::optional<TAdminSession> FindAdminSession(TServiceStore& store, const QString& cookie,
                                              qint64 now, const TServiceConfig& config) {
  // An absent cookie returns before the store is queried.
  if (cookie.isEmpty())
    return std::nullopt;
  const QString id = CookieHash(cookie);
  // An administrator removed meanwhile has no session left, whatever the table still holds.
  QSqlQuery q = store.Exec(
      u"SELECT s.admin_name, s.csrf, s.expires_at FROM admin_sessions s JOIN admins a"
      " ON a.name = s.admin_name WHERE s.id_hash = ? AND s.expires_at > ? AND s.ends_at > ?"_s,
      {id, now, now});
  // No row covers an unknown cookie, either deadline passed, or a deleted administrator, and these
  // cases are not told apart.
  if (!q.next())
    return std::nullopt;
  TAdminSession session{q.value(0).toString(), q.value(1).toString()};
  // Moved on once it has fallen a minute behind, so that reading pages does not write each time.
  const qint64 renewed = now + config.AdminSessionIdleSeconds;
  // With idle 1800 and now 5000, renewed is 6800: a stored 6750 is not below 6740, so nothing is
  // written; a stored 6700 is below it and is moved to 6800.
  if (q.value(2).toLongLong() < renewed - 60)
    store.Exec(u"UPDATE admin_sessions SET expires_at = ? WHERE id_hash = ?"_s, {renewed, id});
  return session;
}

// An unknown or empty cookie simply deletes no row.
void EndAdminSession(TServiceStore& store, const QString& cookie) {
  store.Exec(u"DELETE FROM admin_sessions WHERE id_hash = ?"_s, {CookieHash(cookie)});
}

bool SameSecret(const QString& a, const QString& b) {
  const QByteArray x = a.toUtf8(), y = b.toUtf8();
  // Only the length can show through the timing. CRYPTO_memcmp takes the same time for any
  // contents of equal size, and the size check must come first because it reads x.size() bytes
  // from both.
  return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), x.size()) == 0;
}

}  // namespace qvpsync
