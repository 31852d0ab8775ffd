#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

namespace qvpsync {

class TSyncBaseDB;
class TSyncGuidItem;
class TIniSection;

// The settings an initial sync file carries in its archive comment (the text of its
// "INITSYNC.DAT"), read without extracting anything, and the checks made on them by Initial
// Sync In (ImportFileCommentValid) and by the retry of Initial Sync Out on the primary
// (ExportFileCommentValid).
class TSyncExportFileValidator {
public:
  TSyncExportFileValidator();
  ~TSyncExportFileValidator();

  // Clears, then reads the comment of the file. Throws Exception "File \"%1\" does not exist."
  // for a missing file, the archive reader's failures, and the identity item's refusals (a
  // number below 1, an empty identity text).
  void LoadFromFile(const QString& fileName);
  // Reads the settings from an ini text (what LoadFromFile does with the comment).
  void LoadFromText(const QString& text);
  void Clear();

  // File's Sync Database Version line, "File has no to GUID information", "File has no from
  // GUID information"; true when nothing was added.
  bool ImportFileCommentValid(QStringList& errors) const;
  // The checks of the retry against the primary's database information.
  bool ExportFileCommentValid(const TSyncBaseDB* dbInfo, QStringList& errors) const;

  int SyncVerNo() const { return FSyncVerNo; }
  int LastSYNCLogNo() const { return FLastSYNCLogNo; }
  const QString& QVPVersion() const { return FQVPVersion; }
  const QString& ZNWVersion() const { return FZNWVersion; }
  bool DBHasOwnPassword() const { return FDBHasOwnPassword; }
  bool DBPasswordExists() const { return FDBPasswordExists; }
  TSyncGuidItem* ExportFromGUIDInfo() const { return FExportFromGUIDInfo.get(); }
  TSyncGuidItem* ExportToGUIDInfo() const { return FExportToGUIDInfo.get(); }
  const QDateTime& DateTimeCreated() const { return FDateTimeCreated; }

private:
  int FSyncVerNo = -1;
  int FLastSYNCLogNo = -1;
  QString FQVPVersion;
  QString FZNWVersion;
  bool FDBHasOwnPassword = false;
  bool FDBPasswordExists = false;
  std::unique_ptr<TSyncGuidItem> FExportFromGUIDInfo;
  std::unique_ptr<TSyncGuidItem> FExportToGUIDInfo;
  QDateTime FDateTimeCreated;
};

}  // namespace qvpsync
