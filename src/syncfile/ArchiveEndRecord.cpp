/*
 * Replaces the comment of a ZIP archive by rewriting its end-of-central-directory record, in one
 * of two ways. WriteCommentInPlace reads at most the last 22 + 65535 bytes, rewrites the record
 * with the new comment at its own offset, truncates the file and syncs it. ReplaceCommentOfFile
 * reads the whole file and its permission mode, edits the bytes in memory and hands them to
 * ReplaceFileContents. Both locate the record through FindEocd.
 */
#include "syncfile/ArchiveEndRecord.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>

#include "platform/FileSystem.h"

namespace qvpsync {

namespace {

// The fixed part of the end record; its last two bytes, at offsets 20 and 21, hold the comment
// length.
constexpr qint64 EocdSize = 22;

// Where the end-of-central-directory record of an archive's bytes starts, or -1.
qint64 FindEocd(const QByteArray& bytes) {
  const qint64 size = bytes.size();
  // The scan runs backward from the last place a 22-byte record fits, going at most
  // MaxArchiveCommentSize positions back. For a 100-byte archive the first candidate is at 78.
  for (qint64 at = size - EocdSize; at >= 0 && at >= size - EocdSize - MaxArchiveCommentSize;
       --at) {
    if (bytes[at] == 'P' && bytes[at + 1] == 'K' && bytes[at + 2] == 5 && bytes[at + 3] == 6) {
      const auto low = static_cast<unsigned char>(bytes[at + 20]);
      const auto high = static_cast<unsigned char>(bytes[at + 21]);
      // A candidate is accepted only when its comment length ends exactly at the last byte. This
      // rejects signature bytes that occur inside data or a comment by chance. For a 100-byte
      // archive with no comment: 78 + 22 + 0 = 100.
      if (at + EocdSize + (low | (high << 8)) == size) {
        return at;
      }
    }
  }
  return -1;
}

// Replaces the comment of the archive bytes in `bytes`. Returns false when there is no EOCD.
bool ReplaceComment(QByteArray& bytes, const QByteArray& comment) {
  const qint64 at = FindEocd(bytes);
  if (at < 0) {
    return false;
  }
  // Dropping everything after the fixed record removes the old comment. The new length is then
  // stored low byte first: a 300-byte comment gives 0x2C, 0x01.
  bytes.truncate(at + EocdSize);
  bytes[at + 20] = static_cast<char>(comment.size() & 0xFF);
  bytes[at + 21] = static_cast<char>((comment.size() >> 8) & 0xFF);
  bytes.append(comment);
  return true;
}

// Reads a file's bytes and permissions; returns the errno of a failure.
int ReadWholeFile(const QString& path, QByteArray& bytes, mode_t& mode) {
  IFileSystem& files = FileSystem();
  TFileDescriptor fd;
  if (const int error = files.Open(path, O_RDONLY, fd); error != 0) {
    return error;
  }
  TFileStat info;
  if (const int error = files.Stat(fd.Get(), info); error != 0) {
    return error;
  }
  // The mode is returned so that ReplaceFileContents can give the new file the old permissions.
  mode = info.Mode;
  bytes.clear();
  char chunk[65536];
  // The reads use offset -1 and run in 64 KiB chunks until one of them returns 0 bytes.
  for (;;) {
    qint64 got = 0;
    if (const int error = files.Read(fd.Get(), chunk, sizeof chunk, -1, got); error != 0) {
      return error;
    }
    if (got == 0) {
      return 0;
    }
    bytes.append(chunk, got);
  }
}

}  // namespace

int WriteCommentInPlace(const QString& path, const QByteArray& comment, bool& hasEndRecord) {
  IFileSystem& files = FileSystem();
  TFileDescriptor fd;
  if (const int error = files.Open(path, O_RDWR, fd); error != 0) {
    return error;
  }
  TFileStat info;
  if (const int error = files.Stat(fd.Get(), info); error != 0) {
    return error;
  }
  const qint64 size = info.Size;
  // Only the tail that can hold the record is read. For a 1000-byte file tailStart is 0, so the
  // whole file is read; for a 100000-byte file it is 100000 - 65557 = 34443.
  const qint64 tailStart = size - std::min<qint64>(size, EocdSize + MaxArchiveCommentSize);
  QByteArray tail(size - tailStart, Qt::Uninitialized);
  for (qint64 done = 0; done < tail.size();) {
    qint64 got = 0;
    if (const int error =
            files.Read(fd.Get(), tail.data() + done, tail.size() - done, tailStart + done, got);
        error != 0 || got == 0) {
      // A read that returns 0 bytes before the tail is full means the file is shorter than its
      // stat said; this is reported as EIO.
      return error != 0 ? error : EIO;
    }
    done += got;
  }
  // `at` is relative to the tail, so the file offset of the record is tailStart + at.
  const qint64 at = FindEocd(tail);
  if (at < 0) {
    hasEndRecord = false;
    return 0;
  }
  QByteArray record = tail.mid(at, EocdSize);
  record[20] = static_cast<char>(comment.size() & 0xFF);
  record[21] = static_cast<char>((comment.size() >> 8) & 0xFF);
  record.append(comment);
  if (const int error = files.Write(fd.Get(), record.constData(), record.size(), tailStart + at);
      error != 0) {
    return error;
  }
  // The truncation removes leftover bytes when the new comment is shorter. Replacing a 50-byte
  // comment with a 10-byte one shrinks the file by 40 bytes.
  if (const int error = files.Truncate(fd.Get(), tailStart + at + record.size()); error != 0) {
    return error;
  }
  // The file is synced before it is closed, and any error from Close becomes the result.
  if (const int error = files.Sync(fd.Get()); error != 0) {
    return error;
  }
  return fd.Close();
}

int ReplaceCommentOfFile(const QString& path, const QByteArray& comment, bool& hasEndRecord) {
  QByteArray bytes;
  mode_t mode = 0;
  if (const int error = ReadWholeFile(path, bytes, mode); error != 0) {
    return error;
  }
  // hasEndRecord is only ever set to false here, never to true, so the caller must set it to true
  // beforehand.
  if (!ReplaceComment(bytes, comment)) {
    hasEndRecord = false;
    return 0;
  }
  return ReplaceFileContents(path, bytes, mode);
}

}  // namespace qvpsync
