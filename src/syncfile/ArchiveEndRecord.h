#pragma once

#include <QByteArray>
#include <QString>

// Editing the end record of a ZIP archive (the end of its central directory), which carries the
// archive comment. The entries are never touched.

namespace qvpsync {

// The longest archive comment: its length is a 16-bit field of the end record.
constexpr qint64 MaxArchiveCommentSize = 0xFFFF;

// Replaces the comment of the archive file at `path` by rewriting its end record in place and
// syncs the file: for an archive no reader sees yet. Returns 0 or an errno; `hasEndRecord` is set
// false (and nothing written) when there is no end record.
int WriteCommentInPlace(const QString& path, const QByteArray& comment, bool& hasEndRecord);

// Replaces the comment of the archive file at `path` through a synced sibling renamed over it, so
// a reader sees the old archive or the new one whole; the permissions are kept. Returns 0 or an
// errno; `hasEndRecord` is set false (and nothing written) when there is no end record.
int ReplaceCommentOfFile(const QString& path, const QByteArray& comment, bool& hasEndRecord);

}  // namespace qvpsync
