/*
 * Implements the connections over the database access session for the two database kinds. The
 * shared part turns the remembered isolation level into transaction options and starts, commits
 * and rolls back on the session; on disconnect it detaches the session and forgets the agency.
 * Before attaching, the InterBase/Firebird kind checks that SYNCUSER can log in and read table
 * versions, and creates SYNCUSER through the database object's login when it cannot. That check
 * runs once per process for each database, login and server password. Connect failures come back
 * wrapped with the database path. The Oracle kind builds its parameters, but its connect always
 * ends in an exception.
 */
#include "Databases/SyncDBConnectionFD.h"

#include <optional>

#include "Databases/Firebird/DatabaseError.h"
#include "Databases/KordoIBUtils.h"
#include "Databases/SqlHelpers/SyncInfoSQLHelper.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncOracle.h"
#include "Databases/SyncSQLLibrary.h"
#include "base/FormatMsg.h"
#include "log/BaseLog.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The last successful SYNCUSER check of the process.
struct TSyncUserCheck {
  QString Database;
  QString UserName;
  QString ServerPassword;
};
// Cache key for CheckSyncUser, written only after a check has run; a later check with the same
// three values returns at once.
std::optional<TSyncUserCheck> GLastSyncUserCheck;

}  // namespace

// ---- TdmSyncDBConnectionFD ---------------------------------------------------------------------

TdmSyncDBConnectionFD::~TdmSyncDBConnectionFD() {
  // Detaches the session so the attachment is released along with this object.
  FSession.Detach();
}

bool TdmSyncDBConnectionFD::GetConnected() const {
  // Connected means the session holds an attachment.
  return const_cast<TFbSession&>(FSession).Attachment() != nullptr;
}

bool TdmSyncDBConnectionFD::InTransaction() const {
  return FSession.InTransaction();
}

void TdmSyncDBConnectionFD::DoDisconnect() {
  FSession.Detach();
  // Forgetting the agency here makes the first StartTransaction after the next connect determine
  // it again.
  ForgetAgency();
}

// Only the isolation is set from the remembered level; all other transaction options keep their
// defaults.
TFbTransactionOptions TdmSyncDBConnectionFD::TransactionOptions() const {
  TFbTransactionOptions options;
  switch (IsolationLevel()) {
    case TSyncIsolationLevel::ReadCommitted:
      options.Isolation = TFbIsolation::ReadCommitted;
      break;
    case TSyncIsolationLevel::Snapshot:
      options.Isolation = TFbIsolation::Snapshot;
      break;
    case TSyncIsolationLevel::Serializable:
      options.Isolation = TFbIsolation::Serializable;
      break;
  }
  return options;
}

void TdmSyncDBConnectionFD::DoStartTransaction() {
  FSession.StartTransaction(TransactionOptions());
}

void TdmSyncDBConnectionFD::DoCommitTransaction() {
  FSession.Commit();
}

void TdmSyncDBConnectionFD::DoRollbackTransaction() {
  // The guard makes a rollback without an open transaction a no-op, so error paths can call it
  // unconditionally.
  if (FSession.InTransaction())
    FSession.Rollback();
}

// ---- TdmSyncDBConnectionFDIB -------------------------------------------------------------------

TdmSyncDBConnectionFDIB::TdmSyncDBConnectionFDIB(TCustomSync* aParent, TSyncBaseDB* dbInfo)
    : TdmSyncDBConnectionFD(aParent, dbInfo), FLoginUser(dbInfo ? dbInfo->UserName() : QString()) {}

QString TdmSyncDBConnectionFDIB::GetDBPath() const {
  return DBInfo() ? DBInfo()->DBPath() : QString();
}

QString TdmSyncDBConnectionFDIB::ConnectionDatabase() const {
  const TIBPathSplit split = SplitIBDatabasePath(GetDBPath());
  // For example, a path with no server part becomes "localhost:" plus the path, with Server
  // "localhost". When the path names a server, Database is only the path part, and the server goes
  // into Server.
  return split.HasServer ? split.Path : u"localhost:"_s + split.Path;
}

QString TdmSyncDBConnectionFDIB::ConnectionServer() const {
  const TIBPathSplit split = SplitIBDatabasePath(GetDBPath());
  return split.HasServer ? split.Server : u"localhost"_s;
}

QStringList TdmSyncDBConnectionFDIB::ConnectionParams() const {
  return {u"SQLDialect=1"_s,
          u"RoleName=KORDO_USER"_s,
          u"DriverID=IB"_s,
          u"User_Name="_s + FLoginUser,
          u"Password="_s + (DBInfo() ? DBInfo()->Password() : QString()),
          u"Database="_s + ConnectionDatabase(),
          u"Server="_s + ConnectionServer()};
}

// Attaches as SYNCUSER with the database object's password and role KORDO_USER, then reads every
// row of the current-table-version query. An attach error is rethrown only when
// letConnectErrorsThrough is set; otherwise the result is false. A permission error on the query
// becomes EDBUserRoleMissing, and any other query error gives false.
bool TdmSyncDBConnectionFDIB::TestSyncUser(bool letConnectErrorsThrough) {
  std::optional<TFbAttachment> attachment;
  try {
    attachment.emplace(TFbAttachment::Attach(
        {ConnectionDatabase(), u"SYNCUSER"_s, DBInfo()->Password(), u"KORDO_USER"_s}));
  } catch (const EDatabaseError&) {
    if (letConnectErrorsThrough)
      throw;
    return false;
  }
  TFbTransaction transaction(*attachment, TFbIsolation::ReadCommitted);
  QStringList sql;
  SQLLibrary()->SyncInfoSQLs().GetCurrentTableVersionSQL(sql);
  try {
    TFbStatement statement(transaction, sql.join(u'\n'));
    statement.Open();
    // All rows are fetched so the whole query runs against SYNCUSER's rights.
    while (statement.Fetch()) {
    }
    statement.Close();
    transaction.Commit();
    return true;
  } catch (const EDatabaseError& e) {
    if (e.IsNoPermission()) {
      transaction.Rollback();
      throw EDBUserRoleMissing(FormatMsg(
          u"%1 has no access to required items in this database.\r\nPlease run QVPUPD.EXE to correct.\r\n\r\nError Message: %2"_s,
          u"SYNCUSER"_s, e.Message()));
    }
    return false;
  }
}

void TdmSyncDBConnectionFDIB::CheckSyncUser() {
  // The login of the database object is the one that can create SYNCUSER.
  const QString login = DBInfo()->UserName();
  // When the login already is SYNCUSER, the connect itself is the test.
  if (login.compare(u"SYNCUSER"_s, Qt::CaseInsensitive) == 0)
    return;
  const QString serverPassword = DBInfo()->ServerPassword();
  const QString database = ConnectionDatabase();
  if (GLastSyncUserCheck && GLastSyncUserCheck->Database == database &&
      GLastSyncUserCheck->UserName == login && GLastSyncUserCheck->ServerPassword == serverPassword)
    return;
  NoteSyncUserCheck();
  // If the first test fails, SYNCUSER is ensured using the login's credentials and stored server
  // password. The second test then lets attach errors propagate, so a SYNCUSER that still cannot
  // log in stops the connect.
  if (!TestSyncUser(false)) {
    TKDDatabaseInfoRecIB facts;
    ResolveIBProtocol(facts, GetDBPath());
    facts.UserName = login;
    facts.DBPassword = DBInfo()->Password();
    facts.ServerPassword = DBInfo()->StoredServerPassword();
    EnsureSyncUser(facts);
    TestSyncUser(true);
  }
  GLastSyncUserCheck = TSyncUserCheck{database, login, serverPassword};
}

// Attaches to the server alone with the login user, to tell an unreachable server or a rejected
// login apart from a missing database file.
void TdmSyncDBConnectionFDIB::CheckServerAnswers() {
  TKDDatabaseInfoRecIB facts;
  ResolveIBProtocol(facts, GetDBPath());
  facts.UserName = FLoginUser;
  facts.ServerPassword = DBInfo()->Password();
  AttachIBServer(facts);
}

// An I/O error for the file becomes EDBDoesNotExistException, and the server is probed. If the
// probe fails, its error is rethrown as "Cannot connect to database" with the path, keeping codes
// and SQL code. If the probe succeeds, the does-not-exist exception propagates. Any other database
// error from the SYNCUSER check or the attach is wrapped the same way.
void TdmSyncDBConnectionFDIB::DoConnect() {
  const QString database = ConnectionDatabase();
  try {
    try {
      CheckSyncUser();
      FSession.Attach({database, FLoginUser, DBInfo()->Password(), u"KORDO_USER"_s});
    } catch (const EDatabaseError& e) {
      if (e.IsIoErrorForFile())
        throw EDBDoesNotExistException(e.Message());
      throw;
    }
  } catch (const EDBDoesNotExistException&) {
    // A server that cannot be reached or refuses the login reports that instead.
    try {
      CheckServerAnswers();
    } catch (const EDatabaseError& e) {
      throw EDatabaseError(
          FormatMsg(u"Cannot connect to database \"%1\".\r\n%2"_s, GetDBPath(), e.Message()),
          e.Codes(), e.SqlCode());
    }
    throw;
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(
        FormatMsg(u"Cannot connect to database \"%1\".\r\n%2"_s, GetDBPath(), e.Message()),
        e.Codes(), e.SqlCode());
  }
}

void TdmSyncDBConnectionFDIB::ChangeForcedWrites(bool on) {
  TKDDatabaseInfoRecIB facts;
  // Protocol and path are resolved from the connection database string, so a local path carries
  // the "localhost:" prefix here.
  ResolveIBProtocol(facts, ConnectionDatabase());
  facts.UserName = FLoginUser;
  facts.DBPassword = DBInfo()->Password();
  SetForcedWrites(facts, on);
}

void TdmSyncDBConnectionFDIB::EnableForcedWrites() {
  try {
    // Any exception from the change is rethrown with only its message kept behind the fixed
    // prefix.
    ChangeForcedWrites(true);
  } catch (const Exception& e) {
    throw Exception(
        u"Attempt to enable forced writes via kordoibutils.SetForcedWrites failed.  Reason: "_s +
        e.Message());
  }
}

void TdmSyncDBConnectionFDIB::DisableForcedWrites() {
  try {
    ChangeForcedWrites(false);
  } catch (const Exception& e) {
    throw Exception(
        u"Attempt to disable forced writes via kordoibutils.SetForcedWrites failed.  Reason: "_s +
        e.Message());
  }
}

void TdmSyncDBConnectionFDIB::DropDatabase() {
  // Disconnect comes first, which ends the open transaction and detaches the session before the
  // drop by path and login.
  Disconnect();
  DropIBDatabase(ConnectionDatabase(), FLoginUser, DBInfo()->Password());
}

// ---- TdmSyncDBConnectionFDOra ------------------------------------------------------------------

QString TdmSyncDBConnectionFDOra::GetDBPath() const {
  return DBInfo() ? DBInfo()->DBPath() : QString();
}

QStringList TdmSyncDBConnectionFDOra::ConnectionParams() const {
  // A database object that is not a TSyncOracle yields empty host, port and SID. For example, host
  // "h" and port 1000 give "(HOST=h)(PORT=1000)".
  const auto* oracle = dynamic_cast<const TSyncOracle*>(DBInfo());
  const QString host = oracle ? oracle->Host() : QString();
  const QString port = oracle ? QString::number(oracle->Port()) : QString();
  const QString sid = oracle ? oracle->SID() : QString();
  return {u"DriverID=Ora"_s,
          u"DataBase=(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST="_s + host + u")"_s + u"(PORT="_s +
              port + u")"_s + u")(CONNECT_DATA=(SERVER=DEDICATED)"_s + u"(SERVICE_NAME = "_s + sid +
              u")))"_s,
          u"User_Name="_s + (DBInfo() ? DBInfo()->UserName() : QString()),
          u"Password="_s + (DBInfo() ? DBInfo()->Password() : QString()),
          u"OSAuthent=No"_s,
          u"CharacterSet=WE8MSWIN1252"_s};
}

QString TdmSyncDBConnectionFDOra::GetCurrentUser() {
  // With a connection the agent in TMP_AGENCYCONNECTION would come first; no Oracle connection
  // exists in this build.
  const QString login = DBInfo() ? DBInfo()->UserName() : QString();
  // For example, with login "SCOTT", a logical user "scott" or an empty one gives "SYSDBA", while
  // "AGENT1" gives "AGENT1".
  if (FLogicalUser.isEmpty() || FLogicalUser.compare(login, Qt::CaseInsensitive) == 0)
    return u"SYSDBA"_s;
  return FLogicalUser;
}

void TdmSyncDBConnectionFDOra::DoConnect() {
  // Not 28: the login is not at fault, the database kind is missing from this version.
  const QString message =
      u"Oracle databases cannot be opened by this version: it has no Oracle client library.  The database kind "
      u"is not available here; use an InterBase/Firebird database."_s;
  // With a log, the error is recorded under the database object's action name when one exists.
  // Without a log, the same message and number are thrown directly.
  if (Log())
    Log()->AddErrorAndRaise(DBInfo() ? DBInfo()->ActionName() : ActionName(), message,
                            DatabaseKindNotAvailableMsgNo);
  throw ELogExceptionError(message, DatabaseKindNotAvailableMsgNo);
}

}  // namespace qvpsync
