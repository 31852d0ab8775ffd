#pragma once

#include <QString>
#include <QStringList>

namespace qvpsync {

class TBaseLog;
class TSyncInApplier;
class TSyncMetaData;
class TdmSyncLogging;

// Who asks for the refresh and who answers it.
struct TSyncInRefreshContext {
  int AgencyNo = 0;
  int MyGuidNo = 0;  // this database's own identity number: the source of the pushed rows
  TBaseLog* Log = nullptr;
  QString ActionName;
};

// Answers a sender's refresh list: the records the sender could not apply before its last upgrade
// and now wants to receive again. Each line holds the fifteen values of one unresolved entry at the
// sender (table identity, the record's identity, the key links, the action); for every insert or
// update whose record exists here, a change-log row "U" is written in the caller's transaction, so
// that the next Sync Out sends the record to every copy, the sender included (the source is this
// database, never a receiver). Records that are not here, or lines that cannot be read, are
// logged as warnings and passed over: a refresh request never fails the file that carried it.
// Returns the number of change-log rows written.
int PushRefreshRequests(const QStringList& lines, TSyncInApplier& applier, TSyncMetaData& metaData,
                        TdmSyncLogging& logging, const TSyncInRefreshContext& context);

}  // namespace qvpsync
