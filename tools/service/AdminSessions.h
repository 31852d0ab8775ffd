#pragma once

#include <QString>
#include <optional>

#include "ServiceConfig.h"

namespace qvpsync {

class TServiceStore;

// The status page's administrators, apart from the sync logins: an administrator is no sync
// login and a sync login opens no status page. Passwords are hashed as the sync logins' are;
// browser sessions live in the store (so any instance behind a load balancer knows them), which
// keeps only a SHA-256 of each cookie value: reading the store gives no session away.
struct TAdminSession {
  QString Name;
  QString Csrf;  // the token every form of the session sends back with a change
};

// True when the administrator `name` exists and `password` is its password. Slow on purpose
// (the hash): run it as a login, throttled.
bool CheckAdminPassword(TServiceStore& store, const QString& name, const QString& password);

// A new session of `name` from `now` (seconds since the epoch); returns the cookie value.
QString StartAdminSession(TServiceStore& store, const QString& name, qint64 now,
                          const TServiceConfig& config);

// The session the cookie value names, its idle expiry moved on; nothing when unknown, idle too
// long or past its lifetime. Throws EStoreError.
std::optional<TAdminSession> FindAdminSession(TServiceStore& store, const QString& cookie,
                                              qint64 now, const TServiceConfig& config);

void EndAdminSession(TServiceStore& store, const QString& cookie);

// Equal texts, compared in a time that does not tell how much of them agreed.
bool SameSecret(const QString& a, const QString& b);

}  // namespace qvpsync
