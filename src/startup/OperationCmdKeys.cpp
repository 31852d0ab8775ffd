/*
 * Moves each operation's settings through a plain key-settings record so that command-line keys
 * can be read into it. Each Read...CmdKeys function casts the object to its parameter class and
 * starts the record from the object's present values. It then lets ReadOperationKeys fill the
 * record from the command line and writes the base part back with ApplyBaseParamsKeySettings. The
 * operation's own fields go back through their setters. The ...KeySettingsOf functions build the
 * record, copying the base part by assigning to its TSyncBaseParamsKeySettings subobject.
 */
#include "startup/OperationCmdKeys.h"

#include "initialsync/InitialSyncInParams.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/SyncActivateParams.h"
#include "startup/CmdLineHelpers.h"
#include "syncin/SyncInOutController.h"
#include "syncin/SyncInParams.h"
#include "syncout/SyncOutParams.h"

namespace qvpsync {

TSyncOutKeySettings SyncOutKeySettingsOf(const TSyncOutParams& syncParams) {
  TSyncOutKeySettings settings;
  // Assigning through a reference to the base part copies only the base fields of
  // BaseParamsKeySettingsOf's result; the operation's own fields follow.
  static_cast<TSyncBaseParamsKeySettings&>(settings) = BaseParamsKeySettingsOf(syncParams);
  settings.ToGUID = syncParams.ToGUID();
  settings.ToGUIDNo = syncParams.ToGUIDNo();
  settings.StartAt = syncParams.StartAt();
  settings.ChangeLogNo = syncParams.ChangeLogNo();
  // Only the date part is kept; ReadSyncOutCmdKeys turns it back into the start of that day.
  settings.ChangeLogDate = syncParams.ChangeLogDate().date();
  settings.FileNameGenMethod = syncParams.FileNameGenMethod();
  settings.SyncOutDirectory = syncParams.SyncOutDirectoryAsSet();
  settings.SyncOutFileName = syncParams.SyncOutFileNameAsSet();
  settings.MaxPurgeCount = syncParams.MaxPurgeCount();
  settings.PurgeDaysPrior = syncParams.PurgeDaysPrior();
  return settings;
}

TSyncInKeySettings SyncInKeySettingsOf(const TSyncInParams& syncParams) {
  TSyncInKeySettings settings;
  static_cast<TSyncBaseParamsKeySettings&>(settings) = BaseParamsKeySettingsOf(syncParams);
  settings.VPKCacheSize = syncParams.VPKCacheSize();
  settings.AfterSyncInFileHandler = syncParams.AfterSyncInFileHandler();
  settings.RenameFileExtension = syncParams.RenameFileExtension();
  settings.MoveToDirectory = syncParams.MoveToDirectory();
  settings.StoreEofRecordsInDatabase = syncParams.StoreEofRecordsInDatabase();
  return settings;
}

TSyncInOutKeySettings SyncInOutKeySettingsOf(const TSyncInOutParams& syncParams) {
  TSyncInOutKeySettings settings;
  static_cast<TSyncBaseParamsKeySettings&>(settings) = BaseParamsKeySettingsOf(syncParams);
  settings.SyncIn = SyncInKeySettingsOf(syncParams.SyncInParams());
  settings.SyncOut = SyncOutKeySettingsOf(syncParams.SyncOutParams());
  return settings;
}

TSyncActivateKeySettings SyncActivateKeySettingsOf(const TSyncActivateParams& syncParams) {
  TSyncActivateKeySettings settings;
  static_cast<TSyncBaseParamsKeySettings&>(settings) = BaseParamsKeySettingsOf(syncParams);
  settings.DBTitle = syncParams.DBTitle();
  return settings;
}

TInitialSyncOutKeySettings InitialSyncOutKeySettingsOf(const TInitialSyncOutParams& syncParams) {
  TInitialSyncOutKeySettings settings;
  static_cast<TSyncBaseParamsKeySettings&>(settings) = BaseParamsKeySettingsOf(syncParams);
  for (const auto& db : syncParams.NewISODatabases())
    settings.NewISODatabases.push_back({db->DatabaseName(), db->ISOFileName(), db->ExcludeCCData()});
  return settings;
}

TInitialSyncInKeySettings InitialSyncInKeySettingsOf(const TInitialSyncInParams& syncParams) {
  TInitialSyncInKeySettings settings;
  static_cast<TSyncBaseParamsKeySettings&>(settings) = BaseParamsKeySettingsOf(syncParams);
  settings.DisableEUA = syncParams.DisableEUA();
  return settings;
}

void ReadSyncOutCmdKeys(TCustomSync& object, const TSyncCmdParams& params) {
  // Unchecked static_cast: the caller must pass a TSyncOutParams, or the behaviour is undefined.
  auto& syncParams = static_cast<TSyncOutParams&>(object);
  TSyncOutKeySettings settings = SyncOutKeySettingsOf(syncParams);
  // The keys land in the record, not in the object; nothing reaches the object until the base part
  // and the setters below are applied.
  ReadOperationKeys(settings, params);
  ApplyBaseParamsKeySettings(syncParams, settings);
  // Receivers and start in an order that keeps the consistency rules of the setters.
  syncParams.SetToGUIDNo(settings.ToGUIDNo);
  syncParams.SetToGUID(settings.ToGUID);
  syncParams.SetStartAt(settings.StartAt);
  syncParams.SetChangeLogNo(settings.ChangeLogNo);
  // An invalid date gives a null QDateTime and a valid one the start of that day in local time, so
  // a time of day held before is not restored.
  syncParams.SetChangeLogDate(settings.ChangeLogDate.isValid() ? settings.ChangeLogDate.startOfDay()
                                                               : QDateTime());
  syncParams.SetFileNameGenMethod(settings.FileNameGenMethod);
  // The directory is cleared before the file name is set and restored afterwards, so the file-name
  // setter runs while no directory is set.
  syncParams.SetSyncOutDirectory(QString());
  syncParams.SetSyncOutFileName(settings.SyncOutFileName);
  syncParams.SetSyncOutDirectory(settings.SyncOutDirectory);
  syncParams.SetMaxPurgeCount(settings.MaxPurgeCount);
  syncParams.SetPurgeDaysPrior(settings.PurgeDaysPrior);
}

void ReadSyncInCmdKeys(TCustomSync& object, const TSyncCmdParams& params) {
  auto& syncParams = static_cast<TSyncInParams&>(object);
  TSyncInKeySettings settings = SyncInKeySettingsOf(syncParams);
  ReadOperationKeys(settings, params);
  ApplyBaseParamsKeySettings(syncParams, settings);
  syncParams.SetVPKCacheSize(settings.VPKCacheSize);
  syncParams.SetAfterSyncInFileHandler(settings.AfterSyncInFileHandler);
  syncParams.SetRenameFileExtension(settings.RenameFileExtension);
  syncParams.SetMoveToDirectory(settings.MoveToDirectory);
  syncParams.SetStoreEofRecordsInDatabase(settings.StoreEofRecordsInDatabase);
}

// Same body as the const overload above; a non-const TSyncInOutParams, as in ReadSyncInOutCmdKeys,
// binds to this one.
TSyncInOutKeySettings SyncInOutKeySettingsOf(TSyncInOutParams& syncParams) {
  TSyncInOutKeySettings settings;
  static_cast<TSyncBaseParamsKeySettings&>(settings) = BaseParamsKeySettingsOf(syncParams);
  settings.SyncIn = SyncInKeySettingsOf(syncParams.SyncInParams());
  settings.SyncOut = SyncOutKeySettingsOf(syncParams.SyncOutParams());
  return settings;
}

void ReadSyncInOutCmdKeys(TCustomSync& object, const TSyncCmdParams& params) {
  auto& syncParams = static_cast<TSyncInOutParams&>(object);
  // The inner Out and In objects read their own keys first. The combined record is built
  // afterwards, so its SyncIn and SyncOut parts hold the values just applied; only its base part
  // is written back to the outer object.
  ReadSyncOutCmdKeys(syncParams.SyncOutParams(), params);
  ReadSyncInCmdKeys(syncParams.SyncInParams(), params);
  TSyncInOutKeySettings settings = SyncInOutKeySettingsOf(syncParams);
  ReadOperationKeys(settings, params);
  ApplyBaseParamsKeySettings(syncParams, settings);
}

void ReadActivateCmdKeys(TCustomSync& object, const TSyncCmdParams& params) {
  auto& syncParams = static_cast<TSyncActivateParams&>(object);
  TSyncActivateKeySettings settings = SyncActivateKeySettingsOf(syncParams);
  ReadOperationKeys(settings, params);
  ApplyBaseParamsKeySettings(syncParams, settings);
  syncParams.SetDBTitle(settings.DBTitle);
}

void ReadInitialSyncOutCmdKeys(TCustomSync& object, const TSyncCmdParams& params) {
  auto& syncParams = static_cast<TInitialSyncOutParams&>(object);
  // Unlike the other readers, the record starts from the base settings only, with NewISODatabases
  // empty rather than copied from the object. The only databases passed on are the ones
  // ReadOperationKeys puts in the record.
  TInitialSyncOutKeySettings settings;
  static_cast<TSyncBaseParamsKeySettings&>(settings) = BaseParamsKeySettingsOf(syncParams);
  ReadOperationKeys(settings, params);
  ApplyBaseParamsKeySettings(syncParams, settings);
  // One AddNewISODatabase call per database of the record, in the record's order.
  for (const TNewISODatabaseKeySettings& db : settings.NewISODatabases)
    syncParams.AddNewISODatabase(db.DatabaseName, db.ISOFileName, db.ExcludeCCData);
}

void ReadInitialSyncInCmdKeys(TCustomSync& object, const TSyncCmdParams& params) {
  auto& syncParams = static_cast<TInitialSyncInParams&>(object);
  TInitialSyncInKeySettings settings = InitialSyncInKeySettingsOf(syncParams);
  ReadOperationKeys(settings, params);
  ApplyBaseParamsKeySettings(syncParams, settings);
  syncParams.SetDisableEUA(settings.DisableEUA);
}

}  // namespace qvpsync
