#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/FileDescriptor.h"
#include "syncfile/ArchivePassword.h"
#include "syncfile/OneEntryZipWriter.h"

namespace qvpsync {

class TEntryReadStream;

// The first entry of an archive, deflated and encrypted while its content is still being produced
// (a database backup streaming in): what is written to this device is encoded on a thread of its
// own into a private data file, so producing and compressing overlap. At most QueueLimit bytes
// wait between the two; a writer that runs ahead waits. A failure of the encoding fails the next
// write (errorString says why). Made by TSyncZipper::StreamEntry; its archives are written by
// TSyncZipper::CompressWithStreamedEntry once Finish has returned true. The data file is the
// caller's to remove.
class TStreamedZipEntry : public QIODevice {
public:
  static constexpr qint64 QueueLimit = 8 * 1024 * 1024;

  ~TStreamedZipEntry() override;

  // Waits until everything written is encoded. False with errorString when anything failed.
  bool Finish();
  const QString& DataFile() const { return FDataFile; }
  // The entry as encoded; complete once Finish has returned true.
  const TEncodedZipEntry& Entry() const { return FEntry; }
  // Bytes of content taken so far.
  qint64 ContentSize() const { return FTaken; }

protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override;

private:
  friend class TSyncZipper;
  TStreamedZipEntry(QByteArray name, QByteArray password, int deflateLevel);
  bool Begin(const QString& directory);
  void Run();
  // Tells the worker to finish what is queued (or, with `abort`, to drop it) and waits for it.
  void EndWorker(bool abort);

  QString FDataFile;
  QByteArray FPassword;
  int FDeflateLevel;
  TEncodedZipEntry FEntry;
  TFileDescriptor FData;
  qint64 FTaken = 0;
  std::thread FWorker;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<QByteArray> FQueue;
  qint64 FQueued = 0;
  bool FEnd = false;
  bool FAbort = false;
  bool FFinished = false;
  QString FError;          // set by the worker
  bool FComplete = false;  // Finish succeeded: FEntry is whole (only the writer's thread reads it)
};

// Makes and reads the password-protected ZIP archives of sync files (one deflated entry,
// traditional PKWARE encryption, an 8-bit archive comment) and of initial-sync packages (entries
// stored without compression get AES-256). Each operation opens its own archive.
//
// Failures throw ESyncZipError with these messages:
//   "Cannot create file "%1".  Not enough space available.\r\nError Message: %2" (no room while
//   compressing), "Error compressing data.\r\nError Message: %1" (any other compression failure,
//   including "Archive did not pass check." when the written archive fails its test),
//   "Cannot decompress file "%1".  Not enough space available.\r\nError Message: %2",
//   "Error decompressing data.\r\nError Message: %1" (wrong password, damaged archive, unsafe
//   entry).
// A failed compression leaves no archive behind (an existing target stays as it was); a failed
// extraction leaves no extracted file behind.
class TSyncZipper {
public:
  // Receives the current action text, a size and a position (percent of 100).
  using TProgressEvent = std::function<void(const QString& action, qint64 size, qint64 position)>;

  static constexpr qint64 DefaultMaxExpansionRatio = 100;
  static constexpr qint64 DefaultExpansionFloor = qint64(1) << 30;  // 1 GiB

  explicit TSyncZipper(QByteArray password = SyncArchivePassword());

  void SetCallbackEvent(TProgressEvent handler) { FCallbackEvent = std::move(handler); }
  // An entry (and the total of an extraction) may exceed `floorBytes` only while it stays within
  // `maxRatio` times the archive's size.
  void SetExtractLimits(qint64 maxRatio, qint64 floorBytes);
  // Archives written from now on are readable by their owner only (0600) instead of getting the
  // permissions of any new file.
  void SetOwnerOnly(bool value) { FOwnerOnly = value; }

  // Creates `toFile` (replacing it) holding `fromFile` under its file name, deflated at the normal
  // level, traditionally encrypted, with the comment as windows-1252 text; then tests it.
  void CompressFile(const QString& fromFile, const QString& toFile, const QString& comment);
  // The same for several files; those also listed in `noCompressFiles` (or only there) are stored
  // without compression and encrypted with AES-256.
  void CompressFiles(const QStringList& fromFiles, const QStringList& noCompressFiles,
                     const QString& comment, const QString& toFile);
  // Starts an entry named `entryName` whose content is written to the returned device while it is
  // produced; its encoded data go to a new private file in `directory` (DataFile()). Throws the
  // compression error when the file cannot be created.
  std::unique_ptr<TStreamedZipEntry> StreamEntry(const QString& directory,
                                                 const QString& entryName);
  // Creates `toFile` (replacing it) as CompressFiles does (deflated, traditionally encrypted, the
  // comment as windows-1252 text, then tested): the finished streamed entry first, its encoded
  // data copied, then `moreFiles` (small files: each is read whole) in their order.
  void CompressWithStreamedEntry(const TStreamedZipEntry& first, const QStringList& moreFiles,
                                 const QString& comment, const QString& toFile);

  // Extracts every entry under its file name into `baseDir` (an existing directory, or else the
  // directory part of the path), overwriting existing and read-only files. Returns the count.
  int DecompressFile(const QString& baseDir, const QString& zipFile);
  // Extracts the entry whose name equals `extractTargetName` ignoring case; anything but exactly
  // one file extracted fails with "Error decompressing data.\r\nError Message: ".
  void ExtractFile(const QString& baseDir, const QString& zipFile,
                   const QString& extractTargetName);

  // The content of the entry named exactly `entryName`, decrypted and inflated on a thread of its
  // own while the caller reads it (nothing is written to disk). Its declared size is bounded as
  // an extraction's; a damaged entry, a wrong password or more data than declared fail a read
  // before the end of the content is reached. Throws the decompression error when the archive
  // cannot be opened or holds no such entry.
  std::unique_ptr<TEntryReadStream> OpenEntryStream(const QString& zipFile,
                                                    const QString& entryName);

  // The entry names as stored.
  QStringList GetFileNamesInZip(const QString& zipFile);
  // Whether an entry's file name equals the file name of `fileNameToFind`, ignoring case.
  bool ZipContainsFile(const QString& zipFile, const QString& fileNameToFind);
  // The archive comment, trimmed.
  QString GetZipComment(const QString& zipFile);
  // Replaces the archive comment; the entries are not touched.
  void SetZipComment(const QString& zipFile, const QString& comment);

  // Sync In's unpacking of a sync file into `directory`: the archive must hold exactly one entry
  // (ESyncFileError "This file has unexpected structure. Make sure it is the right sync file.",
  // 100, before anything is extracted) and it must come out (ESyncFileError "Could not decompress
  // data. File may be damaged or incomplete.", 110; a full disk keeps its own ESyncZipError).
  // Returns the path of the stream file.
  QString ExtractSyncStream(const QString& directory, const QString& zipFile);

private:
  struct TEntrySource {
    QString Path;
    QString Name;
    bool Store = false;
  };
  void Compress(const QList<TEntrySource>& entries, const QString& comment, const QString& toFile);
  // Runs `write` on a private temporary sibling of `toFile`, then gives it its permissions and
  // renames it into place; the temporary file goes on any failure.
  void WriteArchive(const QString& toFile, const std::function<void(const QString& temp)>& write);
  // Write the archive into the file `temp`, sync it and test it.
  void CompressOneEntry(const TEntrySource& entry, const QByteArray& commentBytes,
                        const QString& temp, const QString& toFile);
  void CompressWithLibrary(const QList<TEntrySource>& entries, const QByteArray& commentBytes,
                           const QString& temp, const QString& toFile);
  int Extract(const QString& baseDir, const QString& zipFile,
              const std::function<bool(const QString&)>& select);
  // The most an extraction from an archive of this size may produce.
  qint64 ExpansionLimit(qint64 archiveSize) const;
  void SetProgress(const QString& action, qint64 size, qint64 position);

  QByteArray FPassword;
  TProgressEvent FCallbackEvent;
  QString FCurrentAction;
  qint64 FCurrentSize = -1;
  qint64 FCurrentPosition = -1;
  qint64 FMaxExpansionRatio = DefaultMaxExpansionRatio;
  qint64 FExpansionFloor = DefaultExpansionFloor;
  bool FOwnerOnly = false;
};

}  // namespace qvpsync
