#pragma once

#include <QString>

namespace qvpsync {

// The user's temporary folder (QDir::tempPath(), which honours TMPDIR), without a trailing '/'.
QString TempFolder();

enum class TCreateFileResult { Created, AlreadyExists, Failed };

// Creates a new, empty file readable and writable by the owner only (mode 0600). Fails with
// AlreadyExists when the name is taken (atomically: O_EXCL), with Failed and the reason in
// *error for any other problem. The file is closed again.
TCreateFileResult CreatePrivateFile(const QString& path, QString* error = nullptr);

// Makes a text safe to use inside a file name: keeps letters, digits and "-_.{}" and drops
// everything else, so a value taken from the command line cannot name another folder.
QString SafeFileNamePart(const QString& text);

}  // namespace qvpsync
