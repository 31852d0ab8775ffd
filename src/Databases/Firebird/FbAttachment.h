#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "Databases/Firebird/FbStatus.h"

namespace qvpsync {

// What an attachment needs. Every attachment runs SQL dialect 1 with the WIN1252 character set.
struct TFbConnectParams {
  QString Database;  // "/path/db.fdb", "host:/path/db.fdb" or "host/port:/path/db.fdb"
  QString UserName;
  QString Password;
  QString Role = QStringLiteral("KORDO_USER");  // empty: no role
};

// Options for creating a database.
struct TFbCreateOptions {
  int PageSize = 8192;
  bool ForcedWrites = true;
};

// Facts about the attached database read in one information call.
struct TFbDatabaseInfo {
  int OdsMajor = 0;
  int OdsMinor = 0;
  int PageSize = 0;
  int Buffers = 0;  // page buffers of this attachment
  int SweepInterval = 0;
  int SqlDialect = 0;  // dialect the database was created with
  bool ForcedWrites = false;
  bool ReadOnly = false;
};

// Connection string the client library gets for a database path: a path that starts with "/"
// (or names a server-side alias, no ":") goes through the server on localhost; "host:path" and
// "host/port:path" pass unchanged.
QString FbConnectionString(const QString& database);

// Server part and file part of a connection string ("localhost" and the path for a plain path).
struct TFbServerAndFile {
  QString Server;  // "host" or "host/port"
  QString File;
};
TFbServerAndFile FbSplitConnectionString(const QString& database);

// Owns one attachment to a database. Detached (non-throwing) on destruction.
// Thread: one thread at a time; the attachment and everything made from it belong to it.
class TFbAttachment {
public:
  // Attaches with user, password, role, SQL dialect 1 and the WIN1252 character set.
  // Throws EDatabaseError (IsIoErrorForFile, IsLoginRefused, IsNetworkError, ...).
  static TFbAttachment Attach(const TFbConnectParams& params);
  // Creates a dialect-1 database with default character set WIN1252 and attaches to it.
  // Throws EDatabaseError, e.g. when the file exists.
  static TFbAttachment Create(const TFbConnectParams& params, const TFbCreateOptions& options = {});

  TFbAttachment(TFbAttachment&& other) noexcept;
  TFbAttachment& operator=(TFbAttachment&& other) noexcept;
  TFbAttachment(const TFbAttachment&) = delete;
  TFbAttachment& operator=(const TFbAttachment&) = delete;
  ~TFbAttachment();

  bool IsAttached() const noexcept { return FHandle != nullptr; }
  // Ends the attachment. Requires: no transaction of it is still open. Throws EDatabaseError.
  void Detach();
  // Deletes the database file and ends the attachment. Requires: no other attachment to the
  // database. Throws EDatabaseError.
  void DropDatabase();

  TFbDatabaseInfo DatabaseInfo();

  const TFbConnectParams& Params() const noexcept { return FParams; }
  const QString& ConnectionString() const noexcept { return FConnectionString; }
  // Requires: IsAttached().
  Firebird::IAttachment* Handle() const;
  TFbStatus& Status() const { return *FStatus; }

private:
  TFbAttachment(TFbConnectParams params, QString connectionString, Firebird::IAttachment* handle);
  void Close() noexcept;

  TFbConnectParams FParams;
  QString FConnectionString;
  Firebird::IAttachment* FHandle = nullptr;
  std::unique_ptr<TFbStatus> FStatus;
};

}  // namespace qvpsync
