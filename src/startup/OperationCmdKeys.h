#pragma once

namespace qvpsync {

class TCustomSync;
class TSyncCmdParams;

// The command-line keys of each operation applied to its parameter object. Each takes a snapshot
// of the object into its key-settings struct, lets the key reader apply the keys in command-line
// order and copies the result back. Throw EConvertError like the key readers.

// The command-line keys of Sync Out applied to a TSyncOutParams. Throws EConvertError like the
// key readers.
void ReadSyncOutCmdKeys(TCustomSync& object, const TSyncCmdParams& params);

// The command-line keys of Sync In (DIRNAME, AFTERSYNCIN, NEWEXT, NEWDIR, CACHEEOFINDB and the
// common ones) applied to a TSyncInParams.
void ReadSyncInCmdKeys(TCustomSync& object, const TSyncCmdParams& params);

// The keys of both operations applied to the two parts of a TSyncInOutParams.
void ReadSyncInOutCmdKeys(TCustomSync& object, const TSyncCmdParams& params);

// The command-line keys of Sync Activate (CVOFF, BUFFERSIZE, DBTITLE) applied to a
// TSyncActivateParams. Throws EConvertError like the key readers.
void ReadActivateCmdKeys(TCustomSync& object, const TSyncCmdParams& params);

}  // namespace qvpsync
