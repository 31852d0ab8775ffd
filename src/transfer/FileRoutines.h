#pragma once

#include <QString>

#include "platform/FileSystem.h"

namespace qvpsync {

enum class TFileOperation { Move, Copy };

// Puts source at target, replacing a file of that name and creating missing directories of
// target. The target appears atomically and its data is on disk before the call returns: a move
// within one file system is a rename; across file systems (and for a copy) the data goes to a
// hidden temporary name in target's directory, is synced, and is renamed into place; a move then
// removes source. A move that cannot remove source takes the new target away again, so either
// the file moved or it stayed where it was (an older target it replaced is gone in both cases).
// Throws Exception "File Not Found: <source>" when source does not exist, "FileCopy Failed: <n>"
// (n: the system error number) when the operation fails, and "FileCopy Failed: <target>" when
// target does not exist afterwards.
void MoveFileReplacing(const QString& source, const QString& target, TFileOperation operation);

// --- Building blocks over the process's file system (FileSystem()). Those answering int return 0
// or the system error number (errno) of the failure.

// Renames from to to, failing with EEXIST when to exists (atomically where the file system
// supports it).
int RenameNoReplace(const QString& from, const QString& to);
// Copies source to target through a synced temporary file in target's directory, which must
// exist; replace false fails with EEXIST when target exists, and leaves it untouched.
int CopyFileDurably(const QString& source, const QString& target, bool replace);
// Syncs the directory holding path, so that a rename or new entry in it survives a crash. Best
// effort: the entry is already there for every reader; a failure changes nothing they see.
void SyncParentDirectory(const QString& path);

}  // namespace qvpsync
