/*
 * Connection and administration helpers for InterBase and Firebird servers, built on the
 * TFbAttachment, TFbService, TFbTransaction and TFbStatement wrappers. SplitIBDatabasePath breaks
 * a path into server and file, and ResolveIBProtocol turns that into the connection facts that the
 * other functions read. ReadIBServerInfo probes an attached database, and its IsFirebird and
 * ServerMajorVersion decide the route MaintainIBUser takes: SQL user statements inside the
 * database, or the server's service manager. EnsureSyncUser runs the server login, the database
 * attach, the version check and the user maintenance in that order. Changing users, forced writes
 * or dropping a database first requires the SYSDBA login name.
 */
#include "Databases/KordoIBUtils.h"

#include <QRegularExpression>

#include "Databases/Firebird/DatabaseError.h"
#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbService.h"
#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Surrounding blanks and letter case are ignored, so " sysdba" counts as SYSDBA.
bool IsSysdba(const QString& userName) {
  return userName.trimmed().compare(u"SYSDBA"_s, Qt::CaseInsensitive) == 0;
}

// An empty or blank server name means the server on this machine.
QString ServerOrLocalhost(const QString& server) {
  return server.trimmed().isEmpty() ? u"localhost"_s : server.trimmed();
}

// Example: O'Brien becomes 'O''Brien', so the text stays one SQL string literal.
QString QuotedStr(const QString& text) {
  QString result = text;
  result.replace(u'\'', u"''"_s);
  return u'\'' + result + u'\'';
}

// Only an ASCII letter followed by letters, digits, '_' or '$' passes, so names such as "a b" or
// "x;y" throw before they reach any statement text.
void CheckPlainUserName(const QString& userName) {
  static const QRegularExpression plain(u"^[A-Za-z][A-Za-z0-9_$]*$"_s);
  if (!plain.match(userName).hasMatch())
    throw Exception(u"Invalid user name \"%1\"."_s.arg(userName));
}

}  // namespace

// The default result keeps the path unchanged with no server, which is what a plain local path
// returns.
TIBPathSplit SplitIBDatabasePath(const QString& path) {
  TIBPathSplit result;
  result.Path = path;
  if (path.startsWith(u'\\')) {
    // Skips the two prefix characters. With no further backslash, the whole rest is the server and
    // the file is empty. Example: "\\srv\dir\db.gdb" gives server "srv", file "dir\db.gdb" and
    // path "srv:dir\db.gdb".
    const QString rest = path.mid(2);
    const qsizetype slash = rest.indexOf(u'\\');
    result.Server = slash < 0 ? rest : rest.left(slash);
    result.File = slash < 0 ? QString() : rest.mid(slash + 1);
    result.Path = result.Server + u':' + result.File;
    result.HasServer = true;
    return result;
  }
  const qsizetype colon = path.indexOf(u':');
  if (colon < 0)
    return result;
  const QString after = path.mid(colon + 1);
  // Only a single letter before the only colon is a drive. "srv:C:\db.gdb" has a later colon, so
  // it takes the server branch with server "srv".
  if (!after.contains(u':') && colon == 1 && path.at(0).isLetter()) {
    // A drive letter: "C:\dir\file".
    return result;
  }
  // Deviation (Linux forms): "host:/path" and "host/port:/path" name their server although no
  // further ":" follows; only a one-letter prefix is a drive.
  result.HasServer = true;
  // Everything before the first colon is the server, so "host/3051:/data/db.fdb" gives server
  // "host/3051" and file "/data/db.fdb".
  result.Server = path.left(colon);
  result.File = after;
  return result;
}

void ResolveIBProtocol(TKDDatabaseInfoRecIB& facts, const QString& path) {
  const TIBPathSplit split = SplitIBDatabasePath(path.trimmed());
  if (split.HasServer) {
    facts.ServerName = split.Server;
    facts.FileName = split.File;
    facts.DBName = split.Path;
    facts.Protocol = split.Server.compare(u"localhost"_s, Qt::CaseInsensitive) == 0
                         ? TIBProtocol::Local
                         : TIBProtocol::TCP;
  } else {
    // Without a server, the path is addressed through "localhost:", e.g. "/data/db.fdb" becomes
    // DBName "localhost:/data/db.fdb".
    facts.Protocol = TIBProtocol::Local;
    facts.ServerName = u"localhost"_s;
    facts.FileName = split.Path;
    facts.DBName = u"localhost:"_s + split.Path;
  }
}

// The attachment's database info fills the ODS, page and buffer fields. The engine version is then
// read through SQL in its own read-committed transaction.
TIBServerInfo ReadIBServerInfo(TFbAttachment& attachment) {
  TIBServerInfo info;
  const TFbDatabaseInfo database = attachment.DatabaseInfo();
  info.OdsMajor = database.OdsMajor;
  info.OdsMinor = database.OdsMinor;
  info.ForcedWrites = database.ForcedWrites;
  info.PageSize = database.PageSize;
  info.Buffers = database.Buffers;
  info.SweepInterval = database.SweepInterval;
  QString version;
  {
    TFbTransaction transaction(attachment, TFbIsolation::ReadCommitted);
    // A database error from the context-variable query is taken to mean a non-Firebird server.
    // Version then stays empty, as it also does when no row is fetched.
    try {
      TFbStatement statement(
          transaction, u"SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE"_s,
          TFbParamStyle::Positional);
      statement.Open();
      if (statement.Fetch()) {
        version = statement.AsString(0).trimmed();
        info.IsFirebird = true;
      }
      statement.Close();
    } catch (const EDatabaseError&) {
      info.IsFirebird = false;
    }
    // Reached after both the success and the catch branch, so the transaction is always ended
    // before the version text is parsed.
    transaction.Commit();
  }
  // Leading non-digits are skipped, so a text such as "V3.0.11" becomes "3.0.11".
  qsizetype first = 0;
  while (first < version.size() && !version.at(first).isDigit())
    ++first;
  info.Version = version.mid(first);
  if (!info.IsFirebird && !info.Version.isEmpty() && info.Version.at(0) > u'5' &&
      info.Version < u"6.0.1.6"_s)
    throw Exception(
        u"Invalid Interbase Database Version -- This Database Version Will not work with Interbase 6.  Please Backup and Restore Your Database"_s);
  // ServerMajorVersion keeps its default 5 unless the ODS major is above 9 and the first dotted
  // part of Version is a number, e.g. "3.0.11" gives 3.
  if (info.OdsMajor > 9) {
    bool ok = false;
    const int major = info.Version.section(u'.', 0, 0).toInt(&ok);
    if (ok)
      info.ServerMajorVersion = major;
  }
  return info;
}

// Any failure, including the version exception from ReadIBServerInfo, gives false.
bool DatabaseHasEmbeddedUsers(TFbAttachment& attachment) {
  try {
    const TIBServerInfo info = ReadIBServerInfo(attachment);
    // Firebird keeps every login in the server's security database.
    if (info.IsFirebird || info.ServerMajorVersion < 8)
      return false;
    // Only non-Firebird servers of major version 8 or later reach the count of active RDB$USERS
    // rows.
    TFbTransaction transaction(attachment, TFbIsolation::ReadCommitted);
    TFbStatement statement(transaction,
                           u"SELECT COUNT(*) FROM RDB$USERS WHERE RDB$USER_ACTIVE='Y'"_s,
                           TFbParamStyle::Positional);
    statement.Open();
    // A missing row and a count of zero both give false.
    const bool has = statement.Fetch() && statement.AsInt64(0) > 0;
    statement.Close();
    transaction.Commit();
    return has;
  } catch (const std::exception&) {
    return false;
  }
}

// Logging into the local service manager and asking for its version is the test of a running
// server.
bool IsLocalIBServerRunning(const QString& userName, const QString& password) {
  try {
    TFbService service = TFbService::Attach(u"localhost"_s, userName, password);
    service.ServerVersion();
    return true;
  } catch (const EDatabaseError& e) {
    // A refused login still proves that a server answered.
    return e.IsLoginRefused() || e.SqlCode() == -902 ? !e.IsNetworkError() : false;
  }
}

// Returns nothing. It succeeds only when both the service attach and the version query succeed,
// and otherwise passes their exception on.
void AttachIBServer(const TKDDatabaseInfoRecIB& facts) {
  TFbService service =
      TFbService::Attach(ServerOrLocalhost(facts.ServerName), facts.UserName, facts.ServerPassword);
  service.ServerVersion();
}

// Example: user SYNCUSER with password p'w gives CREATE USER SYNCUSER SET PASSWORD 'p''w',DEFAULT
// ROLE KORDO_USER,ACTIVE.
QString CreateUserSQL(const QString& userName, const QString& password) {
  CheckPlainUserName(userName);
  // Deviation: the password is quoted with inner quotes doubled and the name checked, so
  // neither can change the statement.
  return u"CREATE USER "_s + userName + u" SET "_s + u"PASSWORD "_s + QuotedStr(password) + u","_s +
         u"DEFAULT ROLE KORDO_USER,"_s + u"ACTIVE"_s;
}

QString AlterUserSQL(const QString& userName, const QString& password) {
  CheckPlainUserName(userName);
  return u"ALTER USER "_s + userName + u" SET "_s + u"PASSWORD "_s + QuotedStr(password);
}

QString DropUserSQL(const QString& userName) {
  CheckPlainUserName(userName);
  return u"DROP USER "_s + userName;
}

// Two routes. With a database path, a non-Firebird server above major version 7 whose database has
// embedded users gets the SQL statement inside that database. Every other case, including that
// statement failing for lack of the admin option, falls through to the service manager as SYSDBA.
// The protocol argument is not used.
void MaintainIBUser(const QString& userName, const QString& newPassword, const QString& server,
                    TIBUserAction action, TIBProtocol protocol, const QString& databasePath,
                    const QString& adminPassword, const QString& adminUser) {
  Q_UNUSED(protocol);
  if (action == TIBUserAction::None)
    return;
  TIBServerInfo serverInfo;
  bool serverInfoRead = false;
  // A blank path skips the database probe. serverInfoRead then stays false and the version gate
  // before the service step is skipped.
  if (!databasePath.trimmed().isEmpty()) {
    TFbAttachment attachment =
        TFbAttachment::Attach({databasePath.trimmed(), adminUser, adminPassword, {}});
    serverInfo = ReadIBServerInfo(attachment);
    serverInfoRead = true;
    if (!serverInfo.IsFirebird && serverInfo.ServerMajorVersion > 7 &&
        DatabaseHasEmbeddedUsers(attachment)) {
      TFbTransaction transaction(attachment, TFbIsolation::ReadCommitted);
      // Modify maps to ALTER USER. None never gets here because of the early return.
      const QString sql = action == TIBUserAction::Create ? CreateUserSQL(userName, newPassword)
                          : action == TIBUserAction::Drop ? DropUserSQL(userName)
                                                          : AlterUserSQL(userName, newPassword);
      try {
        transaction.ExecuteImmediate(sql);
        transaction.Commit();
        return;
      } catch (const EDatabaseError& e) {
        // Only the missing-admin-option error is absorbed. The rollback then lets the
        // service-manager route try the same change.
        if (!e.Message().toUpper().contains(
                u"CANNOT MAINTAIN USERS WITHOUT ADMIN OPTION ON DATABASE"_s))
          throw;  // the transaction object rolls back
        transaction.Rollback();
      }
    }
  }
  // The service route always logs in as SYSDBA, so the caller must be SYSDBA even when the
  // database route was tried first.
  if (!IsSysdba(adminUser))
    throw Exception(u"You do not have access rights to modify user logins"_s);
  if (serverInfoRead && !serverInfo.SupportsUserMaintenance())
    throw Exception(u"User Administration Not Supported in Interbase Versions Prior to 6"_s);
  // Logs in with adminPassword and the server argument, not a server taken from databasePath.
  TFbService service = TFbService::Attach(ServerOrLocalhost(server), u"SYSDBA"_s, adminPassword);
  TFbUser user;
  user.UserName = userName;
  user.Password = newPassword;
  // Drop sends only the name; Create and Modify send both name and password.
  switch (action) {
    case TIBUserAction::Create:
      service.AddUser(user);
      break;
    case TIBUserAction::Drop:
      service.DeleteUser(userName);
      break;
    case TIBUserAction::Modify:
      service.ModifyUser(user);
      break;
    case TIBUserAction::None:
      break;
  }
}

// Order matters. The server login is checked only when a server password is given. The database
// attach and ReadIBServerInfo then reject an unreachable database or an old version, and only
// after that is SYNCUSER maintained.
void EnsureSyncUser(const TKDDatabaseInfoRecIB& facts) {
  try {
    if (!facts.ServerPassword.isEmpty())
      AttachIBServer(facts);
    {
      TFbAttachment attachment =
          TFbAttachment::Attach({facts.DBName, facts.UserName, facts.DBPassword, {}});
      // The result is discarded; the call is made for the exceptions it can throw.
      ReadIBServerInfo(attachment);
    }
    if (!IsSysdba(facts.UserName))
      return;
    try {
      // SYNCUSER gets DBPassword, which also serves as the SYSDBA password here. Create is tried
      // first, and any failure of it leads to Modify.
      MaintainIBUser(u"SYNCUSER"_s, facts.DBPassword, facts.ServerName, TIBUserAction::Create,
                     facts.Protocol, facts.DBName, facts.DBPassword, facts.UserName);
    } catch (const std::exception&) {
      try {
        MaintainIBUser(u"SYNCUSER"_s, facts.DBPassword, facts.ServerName, TIBUserAction::Modify,
                       facts.Protocol, facts.DBName, facts.DBPassword, facts.UserName);
      } catch (const std::exception&) {
        // The test that follows tells whether SYNCUSER can log in.
      }
    }
  } catch (const EDatabaseError& e) {
    // Only database errors are mapped: an I/O error on the file becomes EDBDoesNotExistException,
    // and every other one is rethrown as it is.
    if (e.IsIoErrorForFile())
      throw EDBDoesNotExistException(e.Message());
    throw;
  }
}

// After the SYSDBA name check, the service logs in with DBPassword rather than ServerPassword and
// changes the setting for FileName.
void SetForcedWrites(const TKDDatabaseInfoRecIB& facts, bool on) {
  if (!IsSysdba(facts.UserName))
    throw Exception(u"SetForcedWrites can only be executed by SYSDBA."_s);
  {
    TFbService service =
        TFbService::Attach(ServerOrLocalhost(facts.ServerName), facts.UserName, facts.DBPassword);
    service.SetForcedWrites(facts.FileName, on);
  }
  // Switching on is verified by a fresh attach to DBName that reads the setting back; switching
  // off is not checked. The service object's scope has ended before this attach.
  if (on) {
    TFbAttachment attachment =
        TFbAttachment::Attach({facts.DBName, facts.UserName, facts.DBPassword, {}});
    if (!attachment.DatabaseInfo().ForcedWrites)
      throw Exception(u"Forced Writes Is Disabled."_s);
  }
}

void DropIBDatabase(const QString& path, const QString& userName, const QString& password) {
  if (!IsSysdba(userName))
    throw Exception(u"DropDatabase can only be executed by SYSDBA."_s);
  // Held in an optional so the attach and the drop are wrapped separately and their failures carry
  // different messages.
  std::optional<TFbAttachment> attachment;
  try {
    attachment.emplace(TFbAttachment::Attach({path, userName, password, {}}));
  } catch (const Exception& e) {
    throw Exception(u"Connection failed before call to TIBDatabase.DropDatabase.  Reason: "_s +
                    e.Message());
  }
  try {
    attachment->DropDatabase();
  } catch (const Exception& e) {
    throw Exception(u"Call to TIBDatabase.DropDatabase failed.  Reason: "_s + e.Message());
  }
}

}  // namespace qvpsync
