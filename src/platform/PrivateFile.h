#pragma once

#include <QByteArray>
#include <QString>

namespace qvpsync {

// Replaces the file at `path` with `content`, readable and writable by the owner only (0600),
// through the file-system seam: a temporary sibling made 0600 from its creation, written, synced
// and renamed into place, so neither a half-written file nor a moment of wider permissions is
// ever seen. The folder must exist. Throws EInOutError naming the file.
void WritePrivateFile(const QString& path, const QByteArray& content);

// Reads the whole file at `path` and refuses it unless only its owner may read or change it (no
// group or other permission bits): a file of secrets others could read or replace is not used.
// The permission is checked on the opened file, not on its name. Throws EInOutError when the
// file cannot be read, Exception `openToOthersMessage` (with "%1" the path) when it is open to
// others.
QByteArray ReadOwnerOnlyFile(const QString& path, const QString& openToOthersMessage);

}  // namespace qvpsync
