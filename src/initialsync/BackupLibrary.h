#pragma once

#include <QString>

class QIODevice;

namespace qvpsync {

class TCustomSync;
class TSyncBaseDB;

// The backup and restore of the initial sync: the server's service manager, logged in as SYSDBA
// with the database object's server password. The backup is streamed to this program and the
// restore streamed from it, so the backup file only ever lives in the run's private working
// directory. Only one backup or restore runs at a time in a process (each runs to its end on the
// calling thread).

// Proves that the service manager of the database's server can be reached with those
// credentials. Throws Exception "Backup dll failed to load.  Reason: %1" otherwise.
void ValidateBackupUtility(const TSyncBaseDB& db);

// Streams a backup of the database into `target` (an open device: a private file, or an archive
// entry being compressed as the backup arrives). Progress goes to `status` as "Database Backup In
// Progress ..." with the size written. Throws the server's failure, or EInOutError when `target`
// refuses a write.
void BackupDatabase(const TSyncBaseDB& db, QIODevice& target, TCustomSync& status);

// Restores the backup read from `source` (a private file, or an archive entry being decrypted and
// inflated as it is read) into a new database at the database object's path. Never replaces an
// existing file. A failing read of `source` ends the restore and is thrown as EInOutError. `created` becomes true as soon as the server reports that it created the new
// database (from then on a failure leaves a file of this run behind). The verbose lines drive
// the status: "Restoring Table %1 ..." and "Database Restore In Progress ...". Throws the
// server's failure.
void RestoreDatabase(const TSyncBaseDB& db, QIODevice& source, TCustomSync& status,
                     bool& created);

// What the server says about the database at the database object's path: true when it can be
// opened, false when the server says the file does not exist. Any other failure (the server
// cannot be reached, the login is refused) is thrown: it says nothing about the file.
bool DatabaseExists(const TSyncBaseDB& db);

// Drops the database at the database object's path as SYSDBA with the server password. Throws
// the server's failure.
void DropRestoredDatabase(const TSyncBaseDB& db);

// A new private (0700) working directory in the user's temporary folder, named with the
// prefix; returned with a trailing '/'. Throws Exception "Error in generating temp directories
// after 100 retries." with the last reason when none can be made.
QString CreateTempWorkDir(const QString& prefix);

// Whether a name taken from an initial sync file is a plain file name: not empty, no path
// separator, not "." or "..", no drive or colon. Such a name cannot reach outside a directory.
bool IsPlainFileName(const QString& name);

}  // namespace qvpsync
