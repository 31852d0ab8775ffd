#pragma once

#include <QString>
#include <functional>

namespace qvpsync {

class TdmSyncDBConnection;
class TdmSyncLogging;
class TdmSyncOut;

// Gives the late commits of the change log new numbers: rows of the agency still unexported
// (flag 0) below largestExported come from transactions that committed a lower number after a
// higher one had been exported. Each pass commits, starts a new transaction, re-logs such rows at
// the top of the change log, deletes exactly the rows it re-logged and notes the pass in the
// system change log under changeLogAction (the operation's name there: "SyncOut",
// "Initial SyncOut"); passes repeat until none is left. A row that commits while a pass runs is
// not touched by it and is taken by the next pass.
// afterRelog, when set, runs in every pass between re-logging and deleting (tests use it to
// commit a late row at the worst moment).
// Requires: connected, in a transaction. Returns the number of rows re-logged in all passes.
int BubbleUpSkippedRows(TdmSyncDBConnection& connection, TdmSyncOut& dm, TdmSyncLogging& logging,
                        int agencyNo, int largestExported, const QString& changeLogAction,
                        const std::function<void()>& afterRelog = {});

}  // namespace qvpsync
