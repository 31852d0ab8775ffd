#pragma once

#include <QString>

namespace qvpsync {

// The machine's common application-data folder: $QVPSYNC_DATA_DIR, default /var/lib/kordo,
// without a trailing '/'. The program's subfolders keep their names below it ("KORDO/SYNC",
// "KORDO/SYNCCHECKVAL"). Not created here.
QString CommonAppDataFolder();

}  // namespace qvpsync
