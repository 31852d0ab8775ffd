#pragma once

#include <QString>
#include <functional>

class QIODevice;

namespace qvpsync {

// Where and as whom a service-manager action runs.
struct TFbServiceLogin {
  QString Server;  // "host" or "host/port"; empty: the server on this machine
  QString UserName;
  QString Password;
};

// Backs up the database file (as the server names it) through the service manager, streamed to
// the client: the backup bytes arrive here and are written to `target`, so the backup file lives
// where the caller chose (a private directory) and never in a folder of the server's user.
// `progress` receives the number of bytes written so far now and then. The server's verbose
// lines cannot be had while the backup is streamed, so there are none. Throws EDatabaseError
// with the server's message (unreachable server, refused login, missing database) and
// EInOutError when `target` cannot be written.
void FbStreamBackup(const TFbServiceLogin& login, const QString& databaseFile, QIODevice& target,
                    const std::function<void(qint64 bytesWritten)>& progress);

// Restores a backup read from `source` (streamed to the server) into a new database file. The
// restore only ever creates: when the file exists the server refuses and nothing is replaced.
// `verbose` receives each verbose line of the server ("gbak:restoring data for table X").
// Throws EDatabaseError with the server's message. When `source` fails a read, the server is told
// that the backup ended there, the restore is followed to its end on the server, and EInOutError
// "Cannot read the backup: " with the source's errorString is thrown.
void FbStreamRestore(const TFbServiceLogin& login, QIODevice& source, const QString& databaseFile,
                     const std::function<void(const QString& line)>& verbose);

}  // namespace qvpsync
