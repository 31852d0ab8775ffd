#pragma once

#include <QString>
#include <optional>

namespace qvpsync {

class TFbAttachment;

// How the client reaches the server. Both go through the server process: Local stands for the
// server on this machine (reached as "localhost").
enum class TIBProtocol { Local, TCP };

// What the server utilities need to reach one database.
struct TKDDatabaseInfoRecIB {
  TIBProtocol Protocol = TIBProtocol::TCP;
  QString DBName;      // the connection string: "server:file"
  QString ServerName;  // "host" or "host/port"
  QString FileName;    // the file part
  QString UserName;
  QString DBPassword;
  QString ServerPassword;
};

// Server and file of a database path, and the path to pass to the server.
struct TIBPathSplit {
  bool HasServer = false;  // the path names its server
  QString Server;          // "host" or "host/port"
  QString File;
  QString Path;  // the path, a UNC path rewritten as "server:file"
};

// Splits a database path:
// - "\\srv\dir\db.gdb" (UNC): server srv, path rewritten "srv:dir\db.gdb".
// - no ":": a local path ("/data/db.fdb"), no server.
// - "srv:C:\db.gdb" (a further ":" after the first): server srv, file "C:\db.gdb".
// - "C:\db.gdb" / "C:/db.gdb" (one letter before the only ":"): a local drive path, no server.
// - "host:/data/db.fdb", "host/3051:/data/db.fdb": server and file.
TIBPathSplit SplitIBDatabasePath(const QString& path);

// The connection facts of a path: with a server, TCP to it; without, the server on this
// machine ("localhost:" + path).
void ResolveIBProtocol(TKDDatabaseInfoRecIB& facts, const QString& path);

// Server facts of an attached database.
struct TIBServerInfo {
  QString Version;  // version text without leading non-digits ("3.0.11")
  bool IsFirebird = false;
  int ServerMajorVersion = 5;
  int OdsMajor = 0;
  int OdsMinor = 0;
  bool ForcedWrites = false;
  int PageSize = 0;
  int Buffers = 0;
  int SweepInterval = 0;
  int PageCache = 0;
  // Firebird 3 and later, or InterBase 6 and later.
  bool SupportsUserMaintenance() const { return IsFirebird || ServerMajorVersion >= 6; }
};

// Reads the server facts. An old server (a version above "5" that sorts before "6.0.1.6") fails
// with "Invalid Interbase Database Version -- ...". Throws EDatabaseError.
TIBServerInfo ReadIBServerInfo(TFbAttachment& attachment);
// Whether the database keeps its own users (an InterBase feature Firebird does not have): false
// on any error.
bool DatabaseHasEmbeddedUsers(TFbAttachment& attachment);

// Whether a server answers on this machine (services login as user/password).
bool IsLocalIBServerRunning(const QString& userName, const QString& password);

// Attaches to the server's service manager with the facts' user and server password; the
// server's own error when it cannot be reached or refuses the login.
void AttachIBServer(const TKDDatabaseInfoRecIB& facts);

enum class TIBUserAction { Create, Drop, Modify, None };

// The statements for databases that own their users. The user name must be a plain identifier
// (Exception otherwise); the password is quoted with inner quotes doubled.
QString CreateUserSQL(const QString& userName, const QString& password);
QString AlterUserSQL(const QString& userName, const QString& password);
QString DropUserSQL(const QString& userName);

// Creates, drops or changes a login of the server (or of the database, when it owns its users).
// Only SYSDBA may do it through the server: "You do not have access rights to modify user
// logins". Throws EDatabaseError from the server.
void MaintainIBUser(const QString& userName, const QString& newPassword, const QString& server,
                    TIBUserAction action, TIBProtocol protocol, const QString& databasePath,
                    const QString& adminPassword, const QString& adminUser);

// Makes sure SYNCUSER can log in with the login's password: when the facts' user is SYSDBA it
// creates SYNCUSER with that password, or sets it when SYNCUSER exists. A missing database file
// raises EDBDoesNotExistException with the server's message.
void EnsureSyncUser(const TKDDatabaseInfoRecIB& facts);

// Forced writes on or off. Only SYSDBA ("SetForcedWrites can only be executed by SYSDBA.");
// switching on checks the result ("Forced Writes Is Disabled.").
void SetForcedWrites(const TKDDatabaseInfoRecIB& facts, bool on);

// Drops a database as SYSDBA ("DropDatabase can only be executed by SYSDBA."). Failures:
// "Connection failed before call to TIBDatabase.DropDatabase.  Reason: ..." and "Call to
// TIBDatabase.DropDatabase failed.  Reason: ...".
void DropIBDatabase(const QString& path, const QString& userName, const QString& password);

}  // namespace qvpsync
