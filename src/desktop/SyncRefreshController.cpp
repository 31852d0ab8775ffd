/*
 * Refreshes what a database object knows about its database. The object is the one passed to the
 * constructor, and AfterCreated puts it into the controller parameters so that DBInfo() returns
 * it. RefreshDriverInfo connects only to fill the driver list, and it ignores a failed connection
 * when the list was filled anyway. Process connects first. A missing database ends the run
 * successfully with the object's information cleared. Otherwise Process reads the information, the
 * last-synced data and the check value inside a transaction that it rolls back, and sets the
 * read-only mode. Both paths disconnect before they return normally.
 */
#include "desktop/SyncRefreshController.h"

#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "schema/dmMaintenance.h"
#include "schema/dmSyncLogging.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncRefreshController::TSyncRefreshController(TCustomSync* aParent, TSyncBaseDB& db)
    : TSyncBaseDBController(aParent), FDB(db) {}

void TSyncRefreshController::AfterCreated() {
  TSyncBaseDBController::AfterCreated();
  // After the parent's references were taken over: this database, whoever the parent is.
  ControllerParams().SetDBInfo(&FDB);
}

QString TSyncRefreshController::GetActionName() const {
  return u"REFRESH"_s;
}

void TSyncRefreshController::AddOverallProgressIndicators(QStringList& list) {
  TSyncBaseDBController::AddOverallProgressIndicators(list);
  list << u"Connecting to Database"_s << u"Reading Database Information"_s;
}

void TSyncRefreshController::RefreshDriverInfo() {
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  try {
    connection.Connect();
  } catch (...) {
    // The list is filled before the connection is attempted; a server that does not answer
    // still leaves it.
    connection.Disconnect();
    // The connect failure counts only when it left no driver list; with a list present the list is
    // the result, so the exception is swallowed.
    if (DBInfo()->DriverInfo().isEmpty())
      throw;
    return;
  }
  connection.Disconnect();
}

void TSyncRefreshController::Process() {
  // The base Process runs first, so its preparation is done before the connection is fetched from
  // the factory.
  TSyncBaseDBController::Process();
  TSyncBaseDB& db = *DBInfo();
  TdmSyncDBConnection& connection = GetdmFactory().ConnectionDM();
  SetStatus(u"Connecting to Database"_s);
  try {
    connection.Connect();
  } catch (const EDBDoesNotExistException&) {
    connection.Disconnect();
    // For a missing database the object's information is cleared and read-only mode is turned off,
    // so the desktop shows an empty, writable entry.
    db.ClearDatabaseInfo();
    db.SetReadOnlyMode(false);
    db.SetDatabaseExists(false);
    SetProcessSuccessful(true);
    return;
  }
  // DatabaseExists becomes true only once Connect has returned without throwing.
  db.SetDatabaseExists(true);
  try {
    SetStatus(u"Reading Database Information"_s);
    connection.StartTransaction();
    db.RefreshInfo(GetdmFactory().dmSyncInfo(), connection.GetAgencyNo());
    dmSyncLogging(GetdmFactory())->GetLastSyncedInfo(AgencyNo(), &db.GuidList());
    bool readOnly = false;
    // The check runs only when both conditions hold; with zero active identities readOnly stays
    // false whatever the check values are.
    if (db.SyncCheckValEnabled() && db.GuidList().ActiveCount() > 0) {
      QString dbValue;
      QString localValue;
      // IsSyncCheckValOk is true when the values match, so readOnly is its negation; an empty GUID
      // is passed when the database has no own identity.
      readOnly = !dmMaintenance(GetdmFactory())
                      ->IsSyncCheckValOk(AgencyNo(), db.DBPath(), dbValue, localValue,
                                         db.MyGUIDInfo() ? db.MyGUIDInfo()->Guid() : QString());
    }
    db.SetReadOnlyMode(readOnly);
    // The transaction only read data, so it is rolled back rather than committed.
    connection.RollbackTransaction();
  } catch (...) {
    // The transaction is marked failed and the connection closed before the original exception is
    // rethrown unchanged.
    connection.MarkTransactionFailed();
    connection.Disconnect();
    throw;
  }
  connection.Disconnect();
  SetProcessSuccessful(true);
}

}  // namespace qvpsync
