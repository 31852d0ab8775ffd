#pragma once

#include "startup/CmdKeySettings.h"

namespace qvpsync {

class TCustomSync;
class TSyncBaseDB;
class TSyncCmdParams;

// The settings of a database object that command-line keys change (Kind from its class).
TDatabaseKeySettings SnapshotDatabaseKeys(const TSyncBaseDB& db);
// Copies the settings back through the object's setters: cache settings in their dependent
// order, Alias (InterBase) after DBPath when DBPathFromAlias so the alias resolves the path.
// Throws what the setters throw (Oracle: "Oracle Port value is invalid.").
void ApplyDatabaseKeys(TSyncBaseDB& db, const TDatabaseKeySettings& settings);
// The command line's reader for both kinds: snapshot, ReadDatabaseKeys, apply.
void ReadDatabaseCmdKeys(TCustomSync& object, const TSyncCmdParams& params);

}  // namespace qvpsync
