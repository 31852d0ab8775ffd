#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "Databases/Firebird/FbStatus.h"

namespace qvpsync {

// A login of the server's security database.
struct TFbUser {
  QString UserName;
  QString Password;  // only sent (add, modify); never read back
  QString FirstName;
  QString MiddleName;
  QString LastName;
};

// Owns one attachment to a server's service manager (Services API): server version, users of the
// security database, database write mode. Detached (non-throwing) on destruction.
class TFbService {
public:
  // server: "localhost", "host" or "host/port". Throws EDatabaseError (IsLoginRefused,
  // IsNetworkError).
  static TFbService Attach(const QString& server, const QString& userName, const QString& password);

  TFbService(TFbService&& other) noexcept;
  TFbService& operator=(TFbService&& other) noexcept;
  TFbService(const TFbService&) = delete;
  TFbService& operator=(const TFbService&) = delete;
  ~TFbService();

  // e.g. "LI-V3.0.11.33703 Firebird 3.0".
  QString ServerVersion();

  // User maintenance. Names are upper-cased by the server. Throws EDatabaseError (e.g. the user
  // exists, is missing, or the login lacks the admin right).
  void AddUser(const TFbUser& user);
  void ModifyUser(const TFbUser& user);  // empty Password keeps the password
  void DeleteUser(const QString& userName);
  std::optional<TFbUser> DisplayUser(const QString& userName);
  std::vector<TFbUser> DisplayUsers();

  // Forced writes on (synchronous) or off for a database file as the server names it.
  // Requires: the login owns the database or is SYSDBA. Throws EDatabaseError.
  void SetForcedWrites(const QString& databaseFile, bool on);

private:
  explicit TFbService(Firebird::IService* handle);
  void Close() noexcept;
  // Starts an action and waits until the server has finished it.
  void Run(Firebird::IXpbBuilder& spb);
  std::vector<TFbUser> QueryUsers(Firebird::IXpbBuilder& spb);

  Firebird::IService* FHandle = nullptr;
  std::unique_ptr<TFbStatus> FStatus;
};

}  // namespace qvpsync
