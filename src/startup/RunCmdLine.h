#pragma once

#include <QString>

namespace qvpsync {

class TBaseSyncTransfer;
class TSyncBaseDB;
class TSyncBaseParams;

// The keys of an unattended run of the operation that these objects describe, as the
// command-line run reads them back: the database part, the operation part and the transfer part
// (SyncCmdLineBuilder.h), joined by single blanks, without AUTO. transfer may be null (operations
// without one). A desktop wizard's settings written this way and read by the command line give
// the same run.
// Throws EDeveloperException for a parameter or transfer class the builders do not know, and
// Exception for a value no command line can carry.
QString WriteRunKeys(const TSyncBaseDB& db, TSyncBaseParams& params,
                     const TBaseSyncTransfer* transfer);

}  // namespace qvpsync
