#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "framework/SyncBaseParams.h"
#include "syncout/SyncOutTypes.h"

namespace qvpsync {

// Settings of Sync Out: the receivers, where each receiver's changes start, how the files are
// named and where they go, and the change-log purge.
class TSyncOutParams : public TSyncBaseParams {
public:
  static constexpr char16_t AllGUIDs[] = u"<<ALL>>";

  using TSyncBaseParams::TSyncBaseParams;
  QString GetActionName() const override;

  // A non-empty receiver GUID empties the receiver number and the other way round.
  const QString& ToGUID() const { return FToGUID; }
  void SetToGUID(const QString& value);
  std::optional<int> ToGUIDNo() const { return FToGUIDNo; }
  void SetToGUIDNo(std::optional<int> value);
  bool SyncToAllExternalDBs() const { return FToGUID == QStringView(AllGUIDs); }

  // The date is zeroed unless the start is sosChangeLogDate; the number is emptied when it is.
  TSyncOutStartAt StartAt() const { return FStartAt; }
  void SetStartAt(TSyncOutStartAt value);
  std::optional<int> ChangeLogNo() const { return FChangeLogNo; }
  void SetChangeLogNo(std::optional<int> value);
  const QDateTime& ChangeLogDate() const { return FChangeLogDate; }
  void SetChangeLogDate(const QDateTime& value);

  // Any method other than sofnFileName empties the file name.
  TSyncOutFileNameGen FileNameGenMethod() const { return FFileNameGenMethod; }
  void SetFileNameGenMethod(TSyncOutFileNameGen value);
  // Throw Exception "SyncOut FileName cannot contain a path if SyncOut Directory is not blank."
  // when a directory and a file name with a directory part would both be set.
  void SetSyncOutDirectory(const QString& value);
  void SetSyncOutFileName(const QString& value);
  const QString& SyncOutDirectoryAsSet() const { return FSyncOutDirectory; }
  const QString& SyncOutFileNameAsSet() const { return FSyncOutFileName; }
  // The directory the files go to (with a trailing '/'): the set one, else the file name's
  // directory for sofnFileName, else the temporary folder.
  QString SyncOutDirectory() const;
  // The name part of the file name for sofnFileName, else the name as stored.
  QString SyncOutFileName() const;

  // Values below 1 become 0 (no purge) and 90 days.
  int MaxPurgeCount() const { return FMaxPurgeCount; }
  void SetMaxPurgeCount(int value) { FMaxPurgeCount = value < 1 ? 0 : value; }
  int PurgeDaysPrior() const { return FPurgeDaysPrior; }
  void SetPurgeDaysPrior(int value) { FPurgeDaysPrior = value < 1 ? 90 : value; }

  bool SettingsAreValid(QStringList& errors) override;

private:
  QString FToGUID;
  std::optional<int> FToGUIDNo;
  TSyncOutStartAt FStartAt = TSyncOutStartAt::sosLastKnown;
  std::optional<int> FChangeLogNo;
  QDateTime FChangeLogDate;
  TSyncOutFileNameGen FFileNameGenMethod = TSyncOutFileNameGen::sofnCreateDateLogNo;
  QString FSyncOutDirectory;
  QString FSyncOutFileName;
  int FMaxPurgeCount = 0;
  int FPurgeDaysPrior = 90;
};

}  // namespace qvpsync
