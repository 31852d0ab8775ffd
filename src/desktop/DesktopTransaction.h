#pragma once

#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"

namespace qvpsync {

// Runs work(agencyNo) in a transaction of the factory's connection (connected for it), commits
// and disconnects; a failure rolls back, disconnects and propagates. What the desktop's windows
// and pages read or change between operations goes through it, so no connection stays open
// while the person looks at the screen.
template <class TWork>
auto RunInDesktopTransaction(TSyncDMFactoryBase& factory, TWork work) {
  TdmSyncDBConnection& connection = factory.ConnectionDM();
  try {
    connection.Connect();
    connection.StartTransaction();
    const int agencyNo = connection.GetAgencyNo().value_or(factory.DBInfo()->AgencyNo());
    auto result = work(agencyNo);
    connection.CommitTransaction();
    connection.Disconnect();
    return result;
  } catch (...) {
    connection.MarkTransactionFailed();
    connection.Disconnect();
    throw;
  }
}

}  // namespace qvpsync
