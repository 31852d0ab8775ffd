#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "syncfile/ArchivePassword.h"

namespace qvpsync {

// Makes and reads the password-protected ZIP archives of sync files (one deflated entry,
// traditional PKWARE encryption, an 8-bit archive comment) and of initial-sync packages (entries
// stored without compression get AES-256). Each operation opens its own archive.
//
// Failures throw ESyncZipError with these messages:
//   "Cannot create file "%1".  Not enough space available.\r\nError Message: %2" (no room while
//   compressing), "Error compressing data.\r\nError Message: %1" (any other compression failure,
//   including "Archive did not pass check." when the written archive fails its test),
//   "Cannot decompress file "%1".  Not enough space available.\r\nError Message: %2",
//   "Error decompressing data.\r\nError Message: %1" (wrong password, damaged archive, unsafe entry).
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
  void CompressFiles(const QStringList& fromFiles, const QStringList& noCompressFiles, const QString& comment,
                     const QString& toFile);

  // Extracts every entry under its file name into `baseDir` (an existing directory, or else the
  // directory part of the path), overwriting existing and read-only files. Returns the count.
  int DecompressFile(const QString& baseDir, const QString& zipFile);
  // Extracts the entry whose name equals `extractTargetName` ignoring case; anything but exactly
  // one file extracted fails with "Error decompressing data.\r\nError Message: ".
  void ExtractFile(const QString& baseDir, const QString& zipFile, const QString& extractTargetName);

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
  // Write the archive into the file `temp`, sync it and test it.
  void CompressOneEntry(const TEntrySource& entry, const QByteArray& commentBytes, const QString& temp,
                        const QString& toFile);
  void CompressWithLibrary(const QList<TEntrySource>& entries, const QByteArray& commentBytes, const QString& temp,
                           const QString& toFile);
  int Extract(const QString& baseDir, const QString& zipFile, const std::function<bool(const QString&)>& select);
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
