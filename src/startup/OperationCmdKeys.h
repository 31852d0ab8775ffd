#pragma once

#include "startup/CmdKeySettings.h"

namespace qvpsync {

class TCustomSync;
class TInitialSyncInParams;
class TInitialSyncOutParams;
class TSyncActivateParams;
class TSyncCmdParams;
class TSyncInOutParams;
class TSyncInParams;
class TSyncOutParams;

// The settings of each parameter object that command-line keys change: what the readers below
// start from, and what the builders (SyncCmdLineBuilder.h) write back as keys.
TSyncOutKeySettings SyncOutKeySettingsOf(const TSyncOutParams& syncParams);
TSyncInKeySettings SyncInKeySettingsOf(const TSyncInParams& syncParams);
TSyncInOutKeySettings SyncInOutKeySettingsOf(const TSyncInOutParams& syncParams);
TSyncActivateKeySettings SyncActivateKeySettingsOf(const TSyncActivateParams& syncParams);
// Every new database of the list (the builder writes the first).
TInitialSyncOutKeySettings InitialSyncOutKeySettingsOf(const TInitialSyncOutParams& syncParams);
TInitialSyncInKeySettings InitialSyncInKeySettingsOf(const TInitialSyncInParams& syncParams);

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

// The command-line keys of Initial Sync Out (CVOFF, BUFFERSIZE, DBTITLE, ISOFNAME,
// EXCLUDECCDATA) applied to a TInitialSyncOutParams. Throws EConvertError like the key readers.
void ReadInitialSyncOutCmdKeys(TCustomSync& object, const TSyncCmdParams& params);

// The command-line keys of Initial Sync In (CVOFF, BUFFERSIZE, FILENAME, DISABLEEUA) applied to
// a TInitialSyncInParams. Throws EConvertError like the key readers.
void ReadInitialSyncInCmdKeys(TCustomSync& object, const TSyncCmdParams& params);

// GUID removal (CVOFF, BUFFERSIZE, REMOVEGUIDNO) applied to a TGUIDRemovalParams; a number below
// 2 is left unset, which its settings check refuses.
void ReadGUIDRemovalCmdKeys(TCustomSync& object, const TSyncCmdParams& params);

// The retry of Initial Sync Out (CVOFF, BUFFERSIZE, FILENAME) applied to a
// TInitialSyncOutRetryParams.
void ReadInitialSyncOutRetryCmdKeys(TCustomSync& object, const TSyncCmdParams& params);

// The unresolved log on demand (CVOFF, BUFFERSIZE, UNRESLOGNO) applied to a
// TSyncUnresolvedParams: the entry UNRESLOGNO names, else every active entry.
void ReadUnresolvedCmdKeys(TCustomSync& object, const TSyncCmdParams& params);

}  // namespace qvpsync
