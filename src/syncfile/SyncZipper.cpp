/*
 * Packs files into password-protected zip archives and unpacks them, reporting progress through
 * SetProgress. Each archive is written to a sibling temporary file, tested, given its final mode
 * and then renamed over the target, so a failed write leaves the target as it was. One small
 * deflated entry is written in one pass; other sets go through the zip library; a streamed first
 * entry is encoded on a worker thread and then joined with further files. Extraction first plans
 * every selected entry (safe name, declared size within the expansion limit), writes each to a
 * temporary file, and renames them only after all have been written.
 */
#include "syncfile/SyncZipper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "platform/FileSystem.h"
#include "platform/Win1252.h"
#include "syncfile/ArchiveEndRecord.h"
#include "syncfile/EntryReadStream.h"
#include "syncfile/OneEntryZipWriter.h"
#include "syncfile/SyncFileError.h"
#include "syncfile/TraditionalEntryReader.h"
#include "syncfile/ZipCrypto.h"
#include "syncfile/ZipLibrary.h"

using namespace Qt::Literals::StringLiterals;

// Archive layout: docs/formats/sync-stream.md, "Sync file".

namespace qvpsync {

namespace {

// The same level is used by the one-pass encoder, the streamed encoder and the library's deflate,
// so all three paths compress alike.
constexpr int DeflateLevel = 6;  // "normal"
// One 64 KiB buffer size serves every read loop here.
constexpr qint64 CopyChunkSize = 64 * 1024;

// These three errno values are what set the disk-full flag of ESyncZipError. ExtractSyncStream
// lets that flag through instead of reporting a damaged file.
bool IsNoSpace(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

QString ErrnoText(int error) {
  return SystemErrorText(error);
}

// An out-of-space error names the file and sets the disk-full flag; every other failure becomes
// the general compression message with the flag clear.
[[noreturn]] void RaiseCompress(const QString& toFile, const QString& text, int systemError) {
  if (IsNoSpace(systemError)) {
    throw ESyncZipError(
        u"Cannot create file \"%1\".  Not enough space available.\r\nError Message: %2"_s.arg(
            toFile, text),
        true);
  }
  throw ESyncZipError(u"Error compressing data.\r\nError Message: %1"_s.arg(text), false);
}

QString DecompressText(const QString& text) {
  return u"Error decompressing data.\r\nError Message: %1"_s.arg(text);
}

// Mirrors RaiseCompress for reading: only out-of-space errors name the archive and set the
// disk-full flag.
[[noreturn]] void RaiseDecompress(const QString& zipFile, const QString& text, int systemError) {
  if (IsNoSpace(systemError)) {
    throw ESyncZipError(
        u"Cannot decompress file \"%1\".  Not enough space available.\r\nError Message: %2"_s.arg(
            zipFile, text),
        true);
  }
  throw ESyncZipError(DecompressText(text), false);
}

// The zip library takes 8-bit local paths, so names go through Qt's file-name encoding first.
QByteArray LocalPath(const QString& path) {
  return QFile::encodeName(path);
}

// Opens an archive for reading; throws the decompression error when it cannot.
TZipHandle OpenForReading(const QString& zipFile) {
  // On failure zip_open leaves only an error code. Wrapping it in a zip_error_t yields both the
  // text and the system errno that RaiseDecompress needs to tell a full disk from the rest.
  int code = 0;
  zip_t* archive = zip_open(LocalPath(zipFile).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = ZipErrorText(&error);
    const int systemError = SystemErrorOf(&error);
    zip_error_fini(&error);
    RaiseDecompress(zipFile, text, systemError);
  }
  return TZipHandle(archive);
}

// Writes all of `data` to `fd`; returns 0 or the errno of the failure.
int WriteAll(int fd, const char* data, qint64 size) {
  return FileSystem().Write(fd, data, size, -1);
}

// The process's file-creation mask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask() {
  // The status file has a line such as "Umask:\t0022". mid(6) drops the label, trimming leaves
  // "0022", and the base-8 parse gives 022.
  QFile status(u"/proc/self/status"_s);
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("Umask:")) {
        bool ok = false;
        const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok)
          return static_cast<mode_t>(mask);
      }
    }
  }
  // When the file is unreadable or has no such line, the common default 022 is assumed.
  return 022;
}

// The DOS date and time fields of a modification time, in local time as the library writes them.
void DosDateTime(time_t mtime, std::uint16_t& dosTime, std::uint16_t& dosDate) {
  struct tm local {};
  // tm_year counts from 1900 and DOS dates start at 1980, so a conversion failure or any earlier
  // time is written as the DOS epoch at midnight.
  if (::localtime_r(&mtime, &local) == nullptr || local.tm_year < 80) {
    dosTime = 0;
    dosDate = (1 << 5) | 1;  // 1980-01-01
    return;
  }
  // DOS time keeps seconds in 2-second steps. For example, 14:35:27 packs as (14 << 11) | (35 <<
  // 5) | 13 = 29805.
  dosTime =
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  // The year is an offset from 1980 in the top seven bits, the month is 1-based and the day takes
  // the low five bits.
  dosDate = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                       local.tm_mday);
}

// The test of an archive written from encoded entries (WriteOneEntryZip, WriteEncodedZip): it
// opens with its structure checked and holds exactly these entries in this order with the names,
// methods, CRCs and sizes written; each entry's stored bytes are the bytes written (their CRC-32),
// and its encryption header gives the check byte under the password. The deflated bytes are not
// inflated again: they came from zlib in the same pass that took the CRC of the content, and
// decrypting and inflating them once more would add about a quarter to the packing time
// (decryption is one serial chain per byte, slower than inflate).
bool EncodedArchivePasses(const QString& path, const QByteArray& password,
                          const QList<std::pair<QByteArray, TOneEntryZipResult>>& entries) {
  // A failure to open counts as a failed test, not as an error of its own. The caller then reports
  // "did not pass check".
  try {
    TZipHandle archive = OpenForReading(path);
    // The count must match exactly, so an extra or missing entry fails before any entry is read.
    if (zip_get_num_entries(archive.get(), 0) != entries.size()) {
      return false;
    }
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[CopyChunkSize]);
    for (qsizetype index = 0; index < entries.size(); ++index) {
      const auto& [name, written] = entries[index];
      const auto at = static_cast<zip_uint64_t>(index);
      zip_stat_t stat;
      // The name, method, both sizes and the content CRC must all match what the writer reported.
      // Any non-traditional entry fails at once.
      if (zip_stat_index(archive.get(), at, 0, &stat) != 0 || !IsTraditionalEntry(stat) ||
          (stat.valid & ZIP_STAT_NAME) == 0 || QByteArray(stat.name) != name ||
          stat.size != written.Size || stat.comp_size != written.CompressedSize ||
          stat.crc != written.Crc) {
        return false;
      }
      // ZIP_FL_ENCRYPTED hands back the stored bytes as they are, neither decrypted nor inflated.
      // That is why the CRC below is the CRC of the stored bytes.
      TZipFileHandle file(zip_fopen_index(archive.get(), at, ZIP_FL_ENCRYPTED));
      if (!file) {
        return false;
      }
      uLong crc = crc32(0, nullptr, 0);
      zip_uint64_t total = 0;
      for (;;) {
        const zip_int64_t got = zip_fread(file.get(), chunk.get(), CopyChunkSize);
        if (got < 0) {
          return false;
        }
        if (got == 0) {
          break;
        }
        // The encryption header opens the stored data, so only the first chunk is examined. A
        // first chunk shorter than the header cannot hold it and fails.
        if (total == 0) {
          if (got < static_cast<zip_int64_t>(TZipCryptoKeys::HeaderSize)) {
            return false;
          }
          unsigned char header[TZipCryptoKeys::HeaderSize];
          std::memcpy(header, chunk.get(), sizeof header);
          // Fresh keys are derived for each entry. The last decrypted header byte must equal the
          // check byte the writer put there.
          TZipCryptoKeys(password).Decrypt(header, sizeof header);
          if (header[TZipCryptoKeys::HeaderSize - 1] != written.CheckByte) {
            return false;
          }
        }
        crc = crc32_z(crc, chunk.get(), static_cast<z_size_t>(got));
        total += static_cast<zip_uint64_t>(got);
      }
      // Both the count and the CRC of the stored bytes must equal the writer's CompressedSize and
      // CompressedCrc.
      if (total != written.CompressedSize ||
          static_cast<std::uint32_t>(crc) != written.CompressedCrc) {
        return false;
      }
    }
    return true;
  } catch (const ESyncZipError&) {
    return false;
  }
}

// Ends the writing of an archive from encoded entries: the writer's failure, else the sync and
// close of `target` (the file `temp`), then the test. Throws the compression error.
void CloseAndCheck(TFileDescriptor& target, const TOneEntryZipResult& written, const QString& temp,
                   const QByteArray& password,
                   const QList<std::pair<QByteArray, TOneEntryZipResult>>& expected,
                   const QString& toFile) {
  // The writer's own failure, with its system error, takes precedence. The sync and close are then
  // skipped, and the descriptor is left to its owner.
  if (!written.Text.isEmpty()) {
    RaiseCompress(toFile, written.Text, written.SystemError);
  }
  // Close always runs, even when sync failed. The sync error is reported first because it is the
  // earlier failure.
  int error = FileSystem().Sync(target.Get());
  const int closeError = target.Close();
  error = error != 0 ? error : closeError;
  if (error != 0) {
    RaiseCompress(toFile, ErrnoText(error), error);
  }
  // The test reads the file by its temporary name, after it has been synced and closed.
  if (!EncodedArchivePasses(temp, password, expected)) {
    RaiseCompress(toFile, u"Archive did not pass check."_s, 0);
  }
}

// Whether an entry name may be extracted, and the file name it is extracted under.
// Deviation: names are reduced to their file-name part, and names that are empty, absolute or
// climb out with "..", and directory entries, are refused, so that nothing is ever written
// outside the target directory.
std::optional<QString> SafeFileName(const QString& entryName) {
  // Refuses names that start at a root: a leading slash or backslash, or a drive prefix such as
  // "C:".
  if (entryName.isEmpty() || entryName.startsWith(u'/') || entryName.startsWith(u'\\') ||
      (entryName.size() >= 2 && entryName[1] == u':')) {
    return std::nullopt;
  }
  QString normalised = entryName;
  // Backslashes are folded into slashes so that "a\..\b" is split, and caught, like "a/../b".
  normalised.replace(u'\\', u'/');
  const QStringList parts = normalised.split(u'/');
  for (const QString& part : parts) {
    // A ".." anywhere is refused, even one that would stay inside, such as "a/../b".
    if (part == u"..") {
      return std::nullopt;
    }
  }
  // Only the last component is kept, so "data/sync.dat" extracts as "sync.dat". A name ending in a
  // slash leaves an empty last part and is refused below.
  const QString name = parts.constLast();
  if (name.isEmpty() || name == u"." || name.contains(QChar(0))) {
    return std::nullopt;
  }
  return name;
}

// The directory extraction writes into.
QString TargetDirectory(const QString& baseDir) {
  // Deviation: a path that names an existing directory is that directory even without a trailing
  // separator; otherwise its directory part is taken.
  const QFileInfo info(baseDir);
  // An existing directory is taken as the target even when the path has no trailing slash.
  if (info.isDir()) {
    return info.absoluteFilePath();
  }
  // Otherwise everything up to the last slash is kept, so "in/x.zip" gives "in/". A path with no
  // slash gives the current directory.
  const qsizetype slash = baseDir.lastIndexOf(u'/');
  return QFileInfo(slash < 0 ? u"."_s : baseDir.left(slash + 1)).absoluteFilePath();
}

// The size an entry declares, once it is known that it can be read and that it stays within
// `room` (the bytes an extraction may still produce); throws the decompression error otherwise.
qint64 CheckedEntrySize(const QString& zipFile, qint64 archiveSize, const zip_stat_t& stat,
                        qint64 room) {
  const QString name = QString::fromUtf8(stat.name);
  // An entry whose compression or encryption the library cannot undo is refused here, before
  // anything is written: opening it would fail anyway, and the library's failing open of an
  // entry flagged with strong encryption leaks the sources it had built.
  const bool methodsKnown =
      ((stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
       zip_compression_method_supported(stat.comp_method, 0) != 0) &&
      ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) == 0 || stat.encryption_method == ZIP_EM_NONE ||
       zip_encryption_method_supported(stat.encryption_method, 0) != 0);
  if (!methodsKnown) {
    RaiseDecompress(
        zipFile,
        u"Entry \"%1\" uses a compression or encryption method that cannot be read."_s.arg(name),
        0);
  }
  // Deviation: sizes are bounded against the archive's own size before anything is written.
  const qint64 size = (stat.valid & ZIP_STAT_SIZE) != 0
                          ? static_cast<qint64>(std::min<zip_uint64_t>(stat.size, INT64_MAX))
                          : 0;
  // Extract passes the room still left after the entries planned so far, so the limit applies to
  // the total of all entries, not to each one.
  if (size > room) {
    RaiseDecompress(zipFile,
                    u"Entry \"%1\" declares %2 bytes, too many for an archive of %3 bytes."_s.arg(
                        name, QString::number(size), QString::number(archiveSize)),
                    0);
  }
  return size;
}

QString MoreThanDeclared(const QString& entryName) {
  return u"Entry \"%1\" holds more data than it declares."_s.arg(entryName);
}

// Reads an entry whole, decrypted and inflated, handing its content to `sink` in pieces; stops
// with TooMuchData once the content exceeds `maxSize`. Traditionally encrypted entries (every
// sync file) are decrypted here, the others by the library.
TEntryReadResult ReadEntry(zip_t* archive, const zip_stat_t& stat, const QByteArray& password,
                           qint64 maxSize, const std::function<int(const char*, qint64)>& sink) {
  // Traditional entries never reach the library's decryption: ReadTraditionalEntry decrypts and
  // inflates them itself.
  if (IsTraditionalEntry(stat)) {
    return ReadTraditionalEntry(archive, stat, password, maxSize, sink);
  }
  const auto failed = [](zip_error_t* error) {
    return TEntryReadResult{TEntryReadResult::Failed, ZipErrorText(error), SystemErrorOf(error)};
  };
  // For the remaining entries the library decrypts with the password and inflates, so each chunk
  // read is final content.
  TZipFileHandle file(zip_fopen_index_encrypted(archive, stat.index, 0, password.constData()));
  if (!file) {
    return failed(zip_get_error(archive));
  }
  std::unique_ptr<char[]> chunk(new char[CopyChunkSize]);
  qint64 produced = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), chunk.get(), CopyChunkSize);
    if (got < 0) {
      return failed(zip_file_get_error(file.get()));
    }
    if (got == 0) {
      return {};
    }
    // The count is checked before the sink runs, so bytes past maxSize are never written. With
    // maxSize 100, a second 64-byte chunk brings the count to 128 and is dropped.
    produced += got;
    if (produced > maxSize) {
      return TEntryReadResult{TEntryReadResult::TooMuchData, {}, 0};
    }
    // The sink returns an errno, and a non-zero one stops the read. The errno is kept so that a
    // full disk is still recognised.
    if (const int error = sink(chunk.get(), got); error != 0) {
      return TEntryReadResult{TEntryReadResult::Failed, ErrnoText(error), error};
    }
  }
}

}  // namespace

TSyncZipper::TSyncZipper(QByteArray password) : FPassword(std::move(password)) {}

// Both values feed ExpansionLimit, which takes the larger of the ratio bound and the floor.
void TSyncZipper::SetExtractLimits(qint64 maxRatio, qint64 floorBytes) {
  FMaxExpansionRatio = maxRatio;
  FExpansionFloor = floorBytes;
}

void TSyncZipper::SetProgress(const QString& action, qint64 size, qint64 position) {
  // The position is clamped so that no report ever passes its size.
  position = std::min(position, size);
  // A report identical to the last one is not repeated to the callback.
  if (action == FCurrentAction && size == FCurrentSize && position == FCurrentPosition) {
    return;
  }
  // The state is stored even without a callback, because later progress reports reuse
  // FCurrentAction as their action.
  FCurrentAction = action;
  FCurrentSize = size;
  FCurrentPosition = position;
  if (FCallbackEvent) {
    FCallbackEvent(action, size, position);
  }
}

void TSyncZipper::CompressFile(const QString& fromFile, const QString& toFile,
                               const QString& comment) {
  // The single entry is named after the source's file name and is always deflated.
  Compress({{fromFile, QFileInfo(fromFile).fileName(), false}}, comment, toFile);
}

void TSyncZipper::CompressFiles(const QStringList& fromFiles, const QStringList& noCompressFiles,
                                const QString& comment, const QString& toFile) {
  QList<TEntrySource> entries;
  QSet<QString> seen;
  // Files are de-duplicated by absolute path and the first occurrence is kept. A file named in
  // both lists is still stored, because the store test scans all of noCompressFiles.
  auto add = [&](const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (seen.contains(absolute)) {
      return;
    }
    seen.insert(absolute);
    bool store = false;
    for (const QString& candidate : noCompressFiles) {
      store = store || QFileInfo(candidate).absoluteFilePath() == absolute;
    }
    entries.append({path, QFileInfo(path).fileName(), store});
  };
  for (const QString& path : fromFiles) {
    add(path);
  }
  // Files named only in noCompressFiles come after all of fromFiles, in their own order.
  for (const QString& path : noCompressFiles) {
    add(path);
  }
  Compress(entries, comment, toFile);
}

namespace {

// The comment's bytes as the archive keeps them; throws when they do not fit.
QByteArray CommentBytes(const QString& comment, const QString& toFile) {
  // The comment is kept as Windows-1252 bytes, which GetZipComment decodes back.
  const QByteArray bytes = StringToWin1252(comment);
  if (bytes.size() > MaxArchiveCommentSize) {
    RaiseCompress(toFile, u"The archive comment is longer than 65535 bytes."_s, 0);
  }
  return bytes;
}

// Throws unless every source is a file and no two entry names differ only in case.
void CheckSources(const QList<std::pair<QString, QString>>& pathsAndNames, const QString& toFile) {
  QSet<QString> names;
  for (const auto& [path, name] : pathsAndNames) {
    // An empty path skips the existence test. CompressWithStreamedEntry uses one for its streamed
    // first entry, which has no source file but still takes part in the name check.
    if (!path.isEmpty() && !QFileInfo(path).isFile()) {
      RaiseCompress(toFile, u"File \"%1\" does not exist."_s.arg(path), 0);
    }
    // Names are compared upper-cased, so "A.txt" and "a.TXT" collide.
    if (names.contains(name.toUpper())) {
      RaiseCompress(toFile, u"Two files are named \"%1\"."_s.arg(name), 0);
    }
    names.insert(name.toUpper());
  }
}

}  // namespace

void TSyncZipper::Compress(const QList<TEntrySource>& entries, const QString& comment,
                           const QString& toFile) {
  const QByteArray commentBytes = CommentBytes(comment, toFile);
  QList<std::pair<QString, QString>> sources;
  for (const TEntrySource& entry : entries) {
    sources.append({entry.Path, entry.Name});
  }
  CheckSources(sources, toFile);

  // The sync file's shape (one deflated, traditionally encrypted entry) is written in one pass;
  // anything else, and contents too large for the plain records, by the library.
  WriteArchive(toFile, [&](const QString& temp) {
    // Only one deflated entry small enough for the plain records takes the one-pass writer. Any
    // stored entry, or any other count of entries, goes to the library.
    if (entries.size() == 1 && !entries.first().Store &&
        QFileInfo(entries.first().Path).size() <= static_cast<qint64>(MaxOneEntryZipContent)) {
      CompressOneEntry(entries.first(), commentBytes, temp, toFile);
    } else {
      CompressWithLibrary(entries, commentBytes, temp, toFile);
    }
  });
}

void TSyncZipper::WriteArchive(const QString& toFile,
                               const std::function<void(const QString& temp)>& write) {
  // The temporary file is made beside the target, so the final rename stays within one directory.
  IFileSystem& files = FileSystem();
  const QFileInfo target(toFile);
  TFileDescriptor reserved;
  QString temp;
  if (const int error =
          files.CreateSibling(target.absolutePath(), target.fileName(), reserved, temp);
      error != 0) {
    RaiseCompress(toFile, ErrnoText(error), error);
  }
  // Only the reserved name is needed; each writer reopens the file by that name.
  reserved.Close();
  // Deletes the temporary file if write or the rename throws. Once Keep is set after the rename,
  // the guard does nothing.
  struct TRemoveOnFailure {
    IFileSystem& Files;
    QString Path;
    bool Keep = false;
    ~TRemoveOnFailure() {
      if (!Keep) {
        Files.Remove(Path);
      }
    }
  } guard{files, temp};

  write(temp);

  // The temporary name was made private; the archive itself travels to other sites and gets the
  // permissions of any new file (as the user's umask allows).
  files.SetMode(temp, FOwnerOnly ? 0600 : 0666 & ~CurrentUmask());
  if (const int error = files.Rename(temp, toFile, true); error != 0) {
    RaiseCompress(toFile, ErrnoText(error), error);
  }
  // Keep is set only after the rename has succeeded, so every earlier failure removes the
  // temporary file.
  guard.Keep = true;
  SetProgress(u"Finished"_s, 0, 0);
}

void TSyncZipper::CompressOneEntry(const TEntrySource& entry, const QByteArray& commentBytes,
                                   const QString& temp, const QString& toFile) {
  IFileSystem& files = FileSystem();
  TFileDescriptor source;
  TFileDescriptor target;
  TFileStat info;
  int error = files.Open(entry.Path, O_RDONLY, source);
  // Each step runs only while no error has occurred, so the first failure is the one reported.
  error = error != 0 ? error : files.Open(temp, O_WRONLY | O_TRUNC, target);
  error = error != 0 ? error : files.Stat(source.Get(), info);
  if (error != 0) {
    RaiseCompress(toFile, ErrnoText(error), error);
  }
  TOneEntryZip zip;
  zip.Name = entry.Name.toUtf8();
  zip.Comment = commentBytes;
  zip.Password = FPassword;
  zip.DeflateLevel = DeflateLevel;
  // The entry carries the source file's modification time.
  DosDateTime(info.ModTime, zip.DosTime, zip.DosDate);
  SetProgress(u"Compressing %1"_s.arg(entry.Name), 100, 0);
  const qint64 total = info.Size;
  const TOneEntryZipResult written =
      WriteOneEntryZip(source.Get(), target.Get(), zip, [&](std::uint64_t done) {
        // Progress is a percentage of the source size. With 512 of 2048 bytes done it reports 25,
        // and an empty source stays at 0.
        SetProgress(FCurrentAction, 100, total > 0 ? static_cast<qint64>(done) * 100 / total : 0);
      });
  CloseAndCheck(target, written, temp, zip.Password, {{zip.Name, written}}, toFile);
}

void TSyncZipper::CompressWithLibrary(const QList<TEntrySource>& entries,
                                      const QByteArray& commentBytes, const QString& temp,
                                      const QString& toFile) {
  const QByteArray tempPath = LocalPath(temp);
  int code = 0;
  // CreateSibling has already made the file, so the library truncates it instead of refusing an
  // existing name.
  TZipHandle archive(zip_open(tempPath.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = ZipErrorText(&error);
    const int systemError = SystemErrorOf(&error);
    zip_error_fini(&error);
    RaiseCompress(toFile, text, systemError);
  }
  auto fail = [&](zip_error_t* error) {
    RaiseCompress(toFile, ZipErrorText(error), SystemErrorOf(error));
  };
  for (const TEntrySource& entry : entries) {
    // The source reads the whole file (start 0, length -1). The library does not read it until
    // zip_close.
    zip_source_t* source = zip_source_file(archive.get(), LocalPath(entry.Path).constData(), 0, -1);
    if (source == nullptr) {
      fail(zip_get_error(archive.get()));
    }
    const zip_int64_t index =
        zip_file_add(archive.get(), entry.Name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    // A source that was not added is still ours to free; an added one belongs to the archive.
    if (index < 0) {
      zip_source_free(source);
      fail(zip_get_error(archive.get()));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // Stored entries are encrypted with AES-256 and deflated ones with traditional PKWARE
    // encryption. Every entry gets DOS host attributes of zero.
    const bool configured =
        zip_set_file_compression(archive.get(), at, entry.Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 entry.Store ? 0 : DeflateLevel) == 0 &&
        zip_file_set_encryption(archive.get(), at,
                                entry.Store ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE,
                                FPassword.constData()) == 0 &&
        zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_DOS, 0) == 0;
    if (!configured) {
      fail(zip_get_error(archive.get()));
    }
  }
  SetProgress(u"Compressing %1"_s.arg(entries.isEmpty() ? QFileInfo(toFile).fileName()
                                                        : entries.first().Name),
              100, 0);
  // The library reports a fraction from 0 to 1, at most once per 1% of change, and it is scaled to
  // a percentage. The lambda captures nothing so that it can be a plain callback; the zipper
  // travels as the state pointer.
  zip_register_progress_callback_with_state(
      archive.get(), 0.01,
      [](zip_t*, double progress, void* self) {
        auto* zipper = static_cast<TSyncZipper*>(self);
        zipper->SetProgress(zipper->FCurrentAction, 100, static_cast<qint64>(progress * 100.0));
      },
      nullptr, this);
  // All compression and encryption happens inside zip_close, which is why progress is registered
  // before it.
  if (zip_close(archive.get()) != 0) {
    fail(zip_get_error(archive.get()));
  }
  archive.release();  // zip_close freed it

  // The comment is written into the end record here: the library takes only UTF-8 comments. The
  // archive is not visible under its name yet, so its tail is rewritten in place.
  bool hasEndRecord = true;
  // The library wrote an empty comment, so the Windows-1252 bytes are patched into the end record
  // of the temporary file.
  int error = WriteCommentInPlace(temp, commentBytes, hasEndRecord);
  if (error != 0) {
    RaiseCompress(toFile, ErrnoText(error), error);
  }
  if (!hasEndRecord) {
    RaiseCompress(toFile, u"Archive did not pass check."_s, 0);
  }

  // Test: every entry reads back whole with the password, its CRC and size checked.
  try {
    TZipHandle check = OpenForReading(temp);
    const zip_int64_t count = zip_get_num_entries(check.get(), 0);
    if (count != entries.size()) {
      throw ESyncZipError(QString(), false);
    }
    char chunk[CopyChunkSize];
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t stat;
      if (zip_stat_index(check.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
        throw ESyncZipError(QString(), false);
      }
      if (IsTraditionalEntry(stat)) {
        // A traditional entry is read by the same reader as extraction, with a sink that discards
        // the content and no size limit.
        const TEntryReadResult result = ReadTraditionalEntry(
            check.get(), stat, FPassword, INT64_MAX, [](const char*, qint64) { return 0; });
        if (result.Kind != TEntryReadResult::Ok) {
          throw ESyncZipError(QString(), false);
        }
        continue;
      }
      TZipFileHandle file(zip_fopen_index_encrypted(check.get(), static_cast<zip_uint64_t>(i), 0,
                                                    FPassword.constData()));
      if (!file) {
        throw ESyncZipError(QString(), false);
      }
      zip_uint64_t total = 0;
      for (;;) {
        const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
        if (got < 0) {
          throw ESyncZipError(QString(), false);
        }
        if (got == 0) {
          break;
        }
        total += static_cast<zip_uint64_t>(got);
      }
      // The byte count read must equal the size the entry declares.
      if (total != stat.size) {
        throw ESyncZipError(QString(), false);
      }
    }
  } catch (const ESyncZipError&) {
    RaiseCompress(toFile, u"Archive did not pass check."_s, 0);
  }
}

TStreamedZipEntry::TStreamedZipEntry(QByteArray name, QByteArray password, int deflateLevel)
    : FPassword(std::move(password)), FDeflateLevel(deflateLevel) {
  FEntry.Name = std::move(name);
  // A streamed entry has no source file, so it is dated with the current time.
  DosDateTime(::time(nullptr), FEntry.DosTime, FEntry.DosDate);
}

TStreamedZipEntry::~TStreamedZipEntry() {
  // Aborting makes the worker stop without encoding what is still queued.
  EndWorker(true);
}

bool TStreamedZipEntry::Begin(const QString& directory) {
  if (const int error =
          FileSystem().CreateSibling(directory, QString::fromUtf8(FEntry.Name), FData, FDataFile);
      error != 0) {
    setErrorString(ErrnoText(error));
    return false;
  }
  // Unbuffered makes each write go straight to writeData, so the queue limit applies to the
  // caller's own writes.
  open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  // The worker starts only after the data file exists and the device is open.
  FWorker = std::thread([this] { Run(); });
  return true;
}

void TStreamedZipEntry::Run() {
  const int fd = FData.Get();
  TZipEntryEncoder encoder(FPassword, FDeflateLevel, FEntry.DosTime,
                           [fd](const unsigned char* data, std::size_t size) {
                             return FileSystem().Write(fd, reinterpret_cast<const char*>(data),
                                                       static_cast<qint64>(size), -1);
                           });
  for (;;) {
    QByteArray piece;
    {
      std::unique_lock lock(FMutex);
      // An abort wins even over queued pieces. An end drains the whole queue before the encoder
      // finishes.
      FChanged.wait(lock, [this] { return FAbort || FEnd || !FQueue.empty(); });
      if (FAbort) {
        return;
      }
      if (FQueue.empty()) {
        break;  // the end, everything taken
      }
      piece = std::move(FQueue.front());
      FQueue.pop_front();
      // FQueued drops before the notify, so a writer waiting at QueueLimit can wake and add more.
      FQueued -= piece.size();
    }
    FChanged.notify_all();
    // A failed Add stops the loop, but Finish still runs below and its result is recorded.
    if (!encoder.Add(reinterpret_cast<const unsigned char*>(piece.constData()),
                     static_cast<std::size_t>(piece.size()))) {
      break;
    }
  }
  const bool encoded = encoder.Finish();
  std::lock_guard lock(FMutex);
  FEntry.Data = encoder.Result();
  // FError is filled only when Finish reports a failure; Finish and writeData then pass it on as
  // their error string.
  if (!encoded) {
    FError = encoder.Result().Text;
    FEntry.Data.SystemError = encoder.Result().SystemError;
  }
  // FFinished is set under the lock so that writeData and Finish see it together with the result.
  FFinished = true;
  FChanged.notify_all();
}

qint64 TStreamedZipEntry::writeData(const char* data, qint64 size) {
  std::unique_lock lock(FMutex);
  // Blocks while the queue holds QueueLimit bytes or more; the worker's notify after each piece
  // taken wakes it.
  FChanged.wait(lock, [this] { return FFinished || FQueued < QueueLimit; });
  // Once the worker has finished, or Finish has ended the input, further writes fail with -1.
  if (FFinished || FEnd) {
    setErrorString(FError.isEmpty() ? u"The entry is closed."_s : FError);
    return -1;
  }
  // The piece is copied, so the caller's buffer may be reused once writeData returns.
  FQueue.emplace_back(data, size);
  FQueued += size;
  FTaken += size;
  lock.unlock();
  FChanged.notify_all();
  return size;
}

bool TStreamedZipEntry::Finish() {
  // Ends the input and waits for the worker, so every queued byte has been encoded before the
  // result is checked.
  EndWorker(false);
  std::lock_guard lock(FMutex);
  if (!FFinished || !FError.isEmpty()) {
    setErrorString(FError.isEmpty() ? u"The entry was not encoded."_s : FError);
    return false;
  }
  // FComplete is what CompressWithStreamedEntry requires, so Finish must succeed before the entry
  // is packed.
  FComplete = true;
  return true;
}

void TStreamedZipEntry::EndWorker(bool abort) {
  {
    std::lock_guard lock(FMutex);
    (abort ? FAbort : FEnd) = true;
  }
  FChanged.notify_all();
  // The join is guarded, so EndWorker can run again from the destructor after Finish has already
  // joined.
  if (FWorker.joinable()) {
    FWorker.join();
  }
}

std::unique_ptr<TStreamedZipEntry> TSyncZipper::StreamEntry(const QString& directory,
                                                            const QString& entryName) {
  std::unique_ptr<TStreamedZipEntry> entry(
      new TStreamedZipEntry(entryName.toUtf8(), FPassword, DeflateLevel));
  // When Begin fails, the error names the path the data file would have had. The entry is
  // destroyed before the throw leaves this function.
  if (!entry->Begin(directory)) {
    const QString reason = entry->errorString();
    RaiseCompress(directory + u'/' + entryName, reason, 0);
  }
  return entry;
}

void TSyncZipper::CompressWithStreamedEntry(const TStreamedZipEntry& first,
                                            const QStringList& moreFiles, const QString& comment,
                                            const QString& toFile) {
  const QByteArray commentBytes = CommentBytes(comment, toFile);
  // The streamed entry has an empty path, so only its name is checked, against the names of the
  // further files.
  QList<std::pair<QString, QString>> sources{{QString(), QString::fromUtf8(first.Entry().Name)}};
  for (const QString& path : moreFiles) {
    sources.append({path, QFileInfo(path).fileName()});
  }
  CheckSources(sources, toFile);
  if (!first.FComplete) {
    RaiseCompress(toFile, u"The entry \"%1\" was not encoded."_s.arg(sources.first().second), 0);
  }

  IFileSystem& files = FileSystem();
  QList<TEncodedZipEntry> entries{first.Entry()};
  for (const QString& path : moreFiles) {
    // Each further file is read whole into memory and encoded into DataBytes, with no temporary
    // file.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      RaiseCompress(toFile, file.errorString(), 0);
    }
    const QByteArray content = file.readAll();
    TEncodedZipEntry entry;
    entry.Name = QFileInfo(path).fileName().toUtf8();
    DosDateTime(QFileInfo(path).lastModified().toSecsSinceEpoch(), entry.DosTime, entry.DosDate);
    TZipEntryEncoder encoder(FPassword, DeflateLevel, entry.DosTime,
                             [&entry](const unsigned char* data, std::size_t size) {
                               entry.DataBytes.append(reinterpret_cast<const char*>(data),
                                                      static_cast<qsizetype>(size));
                               return 0;
                             });
    // A failed Add skips Finish, and the encoder's result carries the error.
    if (!encoder.Add(reinterpret_cast<const unsigned char*>(content.constData()),
                     static_cast<std::size_t>(content.size())) ||
        !encoder.Finish()) {
      RaiseCompress(toFile, encoder.Result().Text, encoder.Result().SystemError);
    }
    entry.Data = encoder.Result();
    entries.append(entry);
  }

  SetProgress(u"Compressing %1"_s.arg(sources.first().second), 100, 0);
  WriteArchive(toFile, [&](const QString& temp) {
    TFileDescriptor data;
    TFileDescriptor target;
    // The streamed entry's encoded bytes are copied from its data file. The descriptor stays open
    // until WriteEncodedZip and the test are done.
    int error = files.Open(first.DataFile(), O_RDONLY, data);
    error = error != 0 ? error : files.Open(temp, O_WRONLY | O_TRUNC, target);
    if (error != 0) {
      RaiseCompress(toFile, ErrnoText(error), error);
    }
    entries.first().DataFd = data.Get();
    const TOneEntryZipResult written = WriteEncodedZip(target.Get(), entries, commentBytes);
    QList<std::pair<QByteArray, TOneEntryZipResult>> expected;
    for (const TEncodedZipEntry& entry : entries) {
      expected.append({entry.Name, entry.Data});
    }
    CloseAndCheck(target, written, temp, FPassword, expected, toFile);
    SetProgress(FCurrentAction, 100, 100);
  });
}

int TSyncZipper::DecompressFile(const QString& baseDir, const QString& zipFile) {
  // Every entry is selected; the result is the count extracted.
  return Extract(baseDir, zipFile, [](const QString&) { return true; });
}

void TSyncZipper::ExtractFile(const QString& baseDir, const QString& zipFile,
                              const QString& extractTargetName) {
  // The match ignores case and must be unique. A name held twice, or not at all, is refused before
  // anything is written.
  const QString wanted = extractTargetName.toUpper();
  int matches = 0;
  for (const QString& name : GetFileNamesInZip(zipFile)) {
    matches += name.toUpper() == wanted ? 1 : 0;
  }
  // Check before extracting, so that a refused call leaves nothing behind.
  if (matches != 1) {
    RaiseDecompress(zipFile, QString(), 0);
  }
  // The same match is applied again, and anything but one extracted file is an error.
  if (Extract(baseDir, zipFile, [&](const QString& name) { return name.toUpper() == wanted; }) !=
      1) {
    RaiseDecompress(zipFile, QString(), 0);
  }
}

qint64 TSyncZipper::ExpansionLimit(qint64 archiveSize) const {
  // Dividing first keeps the product from overflowing, and max(1, …) keeps it from dividing by
  // zero. An archive of 1 MiB with ratio 100 and a floor of 10 MiB may expand to 100 MiB.
  const qint64 limitByRatio = archiveSize > INT64_MAX / std::max<qint64>(1, FMaxExpansionRatio)
                                  ? INT64_MAX
                                  : archiveSize * FMaxExpansionRatio;
  return std::max(limitByRatio, FExpansionFloor);
}

std::unique_ptr<TEntryReadStream> TSyncZipper::OpenEntryStream(const QString& zipFile,
                                                               const QString& entryName) {
  // Shared ownership lets the producer's copy keep the archive open for as long as the stream
  // lives; TZipDiscard closes it without writing.
  std::shared_ptr<zip_t> archive(OpenForReading(zipFile).release(), TZipDiscard());
  const qint64 archiveSize = QFileInfo(zipFile).size();
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      RaiseDecompress(zipFile, ZipErrorText(zip_get_error(archive.get())), 0);
    }
    // Unlike ExtractFile, the name must match exactly, case included, and the first match is used.
    if (QString::fromUtf8(stat.name) != entryName) {
      continue;
    }
    // The declared size is checked against the whole limit and then caps the read, so an entry
    // that holds more than it declares stops with an error.
    const qint64 size = CheckedEntrySize(zipFile, archiveSize, stat, ExpansionLimit(archiveSize));
    // The producer owns what it reads: the archive stays open until the stream is gone.
    return std::make_unique<TEntryReadStream>(
        [archive, stat, size, password = FPassword, entryName](const TEntryReadStream::TSink& sink) {
          const TEntryReadResult result = ReadEntry(archive.get(), stat, password, size, sink);
          // The producer returns an empty string on success and the decompression message
          // otherwise.
          switch (result.Kind) {
            case TEntryReadResult::Ok:
              return QString();
            case TEntryReadResult::TooMuchData:
              return DecompressText(MoreThanDeclared(entryName));
            case TEntryReadResult::Failed:
              break;
          }
          return DecompressText(result.Text);
        });
  }
  RaiseDecompress(zipFile, u"The archive holds no entry \"%1\"."_s.arg(entryName), 0);
}

int TSyncZipper::Extract(const QString& baseDir, const QString& zipFile,
                         const std::function<bool(const QString&)>& select) {
  TZipHandle archive = OpenForReading(zipFile);
  const qint64 archiveSize = QFileInfo(zipFile).size();
  const qint64 limit = ExpansionLimit(archiveSize);

  struct TPlanned {
    QString Name;
    QString FileName;
    qint64 Size;
    zip_stat_t Stat;
  };
  QList<TPlanned> planned;
  qint64 total = 0;
  QSet<QString> fileNames;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      RaiseDecompress(zipFile, ZipErrorText(zip_get_error(archive.get())), 0);
    }
    const QString name = QString::fromUtf8(stat.name);
    if (!select(name)) {
      continue;
    }
    const std::optional<QString> fileName = SafeFileName(name);
    // Two entries that reduce to the same file name, such as "a/x" and "b/x", are refused rather
    // than one overwriting the other.
    if (!fileName || fileNames.contains(*fileName)) {
      RaiseDecompress(
          zipFile,
          u"The archive holds an entry that cannot be extracted safely (\"%1\")."_s.arg(name), 0);
    }
    fileNames.insert(*fileName);
    // Passing limit - total makes the limit cover all selected entries together.
    const qint64 size = CheckedEntrySize(zipFile, archiveSize, stat, limit - total);
    total += size;
    planned.append({name, *fileName, size, stat});
  }

  IFileSystem& files = FileSystem();
  const QString directory = TargetDirectory(baseDir);
  struct TExtracted {
    QString Temp;
    QString Final;
  };
  QList<TExtracted> extracted;
  bool committed = false;
  auto cleanUp = [&]() {
    for (const TExtracted& file : extracted) {
      files.Remove(file.Temp);
    }
  };
  // Unless committed, removes every temporary file listed. Files already renamed are no longer at
  // their temporary names.
  struct TCleanUp {
    std::function<void()> Run;
    const bool& Committed;
    ~TCleanUp() {
      if (!Committed) {
        Run();
      }
    }
  } cleanUpGuard{cleanUp, committed};

  qint64 written = 0;
  for (const TPlanned& entry : planned) {
    SetProgress(u"Extracting %1"_s.arg(entry.FileName), 100, total > 0 ? written * 100 / total : 0);
    TFileDescriptor fd;
    QString temp;
    // Each temporary file sits in the target directory, so the rename later stays within it.
    if (const int error = files.CreateSibling(directory, u"qvpsync-extract"_s, fd, temp);
        error != 0) {
      RaiseDecompress(zipFile, ErrnoText(error), error);
    }
    // The file is listed before it is filled, so the guard also removes a partly written one.
    extracted.append({temp, directory + u'/' + entry.FileName});
    const TEntryReadResult result = ReadEntry(
        archive.get(), entry.Stat, FPassword, std::min(entry.Size, limit - written),
        [&](const char* data, qint64 size) {
          written += size;
          const int error = WriteAll(fd.Get(), data, size);
          SetProgress(FCurrentAction, 100, total > 0 ? written * 100 / total : 0);
          return error;
        });
    if (result.Kind == TEntryReadResult::TooMuchData) {
      RaiseDecompress(zipFile, MoreThanDeclared(entry.Name), 0);
    }
    if (result.Kind == TEntryReadResult::Failed) {
      RaiseDecompress(zipFile, result.Text, result.SystemError);
    }
    // Each file is synced and closed before any rename, so the renames publish only complete
    // files.
    if (const int error = files.Sync(fd.Get()); error != 0) {
      RaiseDecompress(zipFile, ErrnoText(error), error);
    }
    if (const int error = fd.Close(); error != 0) {
      RaiseDecompress(zipFile, ErrnoText(error), error);
    }
  }
  for (qsizetype i = 0; i < extracted.size(); ++i) {
    if (const int error = files.Rename(extracted[i].Temp, extracted[i].Final, true); error != 0) {
      // When a rename fails, the files already renamed are removed again, and the guard removes
      // the temporary files still pending.
      for (qsizetype done = 0; done < i; ++done) {
        files.Remove(extracted[done].Final);
      }
      RaiseDecompress(zipFile, ErrnoText(error), error);
    }
  }
  // From here on the guard leaves everything in place.
  committed = true;
  SetProgress(u"Finished"_s, 0, 0);
  return static_cast<int>(extracted.size());
}

QStringList TSyncZipper::GetFileNamesInZip(const QString& zipFile) {
  TZipHandle archive = OpenForReading(zipFile);
  QStringList names;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    // Names come in archive order. ZIP_FL_ENC_GUESS lets the library decide how each name is
    // encoded.
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name == nullptr) {
      RaiseDecompress(zipFile, ZipErrorText(zip_get_error(archive.get())), 0);
    }
    names.append(QString::fromUtf8(name));
  }
  return names;
}

bool TSyncZipper::ZipContainsFile(const QString& zipFile, const QString& fileNameToFind) {
  const QString wanted = QFileInfo(fileNameToFind).fileName();
  for (const QString& name : GetFileNamesInZip(zipFile)) {
    // Only file-name parts are compared, ignoring case, so "dir/A.TXT" matches "a.txt".
    if (QFileInfo(name).fileName().compare(wanted, Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

QString TSyncZipper::GetZipComment(const QString& zipFile) {
  TZipHandle archive = OpenForReading(zipFile);
  int length = 0;
  const char* comment = zip_get_archive_comment(archive.get(), &length, ZIP_FL_ENC_RAW);
  // A missing or empty comment reads as an empty string.
  if (comment == nullptr || length <= 0) {
    return {};
  }
  // The raw bytes are decoded as Windows-1252, the encoding CommentBytes writes, and surrounding
  // whitespace is dropped.
  return Win1252ToString(QByteArrayView(comment, length)).trimmed();
}

void TSyncZipper::SetZipComment(const QString& zipFile, const QString& comment) {
  const QByteArray commentBytes = StringToWin1252(comment);
  if (commentBytes.size() > MaxArchiveCommentSize) {
    RaiseCompress(zipFile, u"The archive comment is longer than 65535 bytes."_s, 0);
  }
  // The handle is released at once; opening only proves that the file reads as an archive before
  // its tail is rewritten.
  OpenForReading(zipFile);  // refuse to touch what is not an archive
  bool hasEndRecord = true;
  if (const int error = ReplaceCommentOfFile(zipFile, commentBytes, hasEndRecord); error != 0) {
    RaiseCompress(zipFile, ErrnoText(error), error);
  }
  if (!hasEndRecord) {
    RaiseCompress(zipFile, u"The archive has no end record."_s, 0);
  }
}

QString TSyncZipper::ExtractSyncStream(const QString& directory, const QString& zipFile) {
  QStringList names;
  int count = 0;
  try {
    names = GetFileNamesInZip(zipFile);
    // This error is an ESyncFileError, so the catch below does not take it and code 100 reaches
    // the caller.
    if (names.size() != 1) {
      throw ESyncFileError(
          u"This file has unexpected structure. Make sure it is the right sync file."_s, 100);
    }
    count = DecompressFile(QDir(directory).absolutePath(), zipFile);
  } catch (const ESyncZipError& error) {
    // Only a full disk passes through as a zip error. Every other zip failure ends as error 110
    // below.
    if (error.IsDiskFull()) {
      throw;
    }
    count = 0;  // a wrong password or a damaged archive: nothing came out
  }
  if (count < 1) {
    throw ESyncFileError(u"Could not decompress data. File may be damaged or incomplete."_s, 110);
  }
  // DecompressFile has extracted the only entry, so its name passed SafeFileName and the
  // dereference holds; the result is the file written.
  return QDir(directory).absoluteFilePath(*SafeFileName(names.first()));
}

}  // namespace qvpsync
