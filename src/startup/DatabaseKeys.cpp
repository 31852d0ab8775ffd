/*
 * Moves command-line database keys onto a database object in three steps: copy the object's
 * current settings into a TDatabaseKeySettings value, let ReadDatabaseKeys change that copy, then
 * write it back through the object's setters. InterBase is told apart from Oracle by a
 * dynamic_cast to TSyncIB, and only InterBase carries an alias. Because the copy starts from the
 * object's own values, any key absent from the command line writes back what the object already
 * had.
 */
#include "startup/DatabaseKeys.h"

#include "Databases/SyncIB.h"
#include "Databases/SyncOracle.h"
#include "base/Exception.h"
#include "startup/CmdLineHelpers.h"

namespace qvpsync {

TDatabaseKeySettings SnapshotDatabaseKeys(const TSyncBaseDB& db) {
  TDatabaseKeySettings settings;
  const auto* ib = dynamic_cast<const TSyncIB*>(&db);
  // Any database object that is not a TSyncIB is recorded as Oracle.
  settings.Kind = ib ? TDatabaseKind::InterBase : TDatabaseKind::Oracle;
  settings.UserName = db.UserName();
  settings.Password = db.Password();
  settings.ServerPassword = db.StoredServerPassword();
  settings.DBPath = db.DBPath();
  settings.Alias = ib ? ib->Alias() : QString();
  settings.MyGUID = db.MyGUID();
  settings.UseCacheFile = db.UseCacheFile();
  settings.RefreshCache = db.RefreshCache();
  settings.CustomCache = db.CustomCache();
  settings.SyncCheckValEnabled = db.SyncCheckValEnabled();
  return settings;
}

void ApplyDatabaseKeys(TSyncBaseDB& db, const TDatabaseKeySettings& settings) {
  // Only a changed user name goes through SetUserName; an equal one leaves the object untouched.
  if (settings.UserName != db.UserName())
    db.SetUserName(settings.UserName);
  db.SetPassword(settings.Password);
  db.SetServerPassword(settings.ServerPassword);
  db.SetMyGUID(settings.MyGUID);
  db.SetUseCacheFile(settings.UseCacheFile);
  db.SetRefreshCache(settings.RefreshCache);
  db.SetCustomCache(settings.CustomCache);
  db.SetSyncCheckValEnabled(settings.SyncCheckValEnabled);
  auto* ib = dynamic_cast<TSyncIB*>(&db);
  // With DBPathFromAlias on an InterBase object, only the alias is set and settings.DBPath is
  // ignored; otherwise the path is written only when it differs from the current one.
  if (ib && settings.DBPathFromAlias) {
    ib->SetAlias(settings.Alias);
  } else if (settings.DBPath != db.DBPath()) {
    db.SetDBPath(settings.DBPath);
  }
}

void ReadDatabaseCmdKeys(TCustomSync& object, const TSyncCmdParams& params) {
  auto* db = dynamic_cast<TSyncBaseDB*>(&object);
  // Checked before the snapshot, so a non-database object is left entirely unchanged.
  if (!db)
    throw EDeveloperException(object.ClassName() + QStringLiteral(" is no database object"));
  TDatabaseKeySettings settings = SnapshotDatabaseKeys(*db);
  // If ReadDatabaseKeys throws, ApplyDatabaseKeys is never reached, so the object keeps all its
  // earlier values even for keys read before the failing one.
  ReadDatabaseKeys(settings, params);
  ApplyDatabaseKeys(*db, settings);
}

}  // namespace qvpsync
