#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "Databases/DatabaseKind.h"
#include "syncout/SyncOutTypes.h"
#include "transfer/AfterSyncInFileHandler.h"

namespace qvpsync {

// The settings that command-line keys change, one plain struct per kind of target object
// (database object, each operation's parameter object, web-service transfer, run log).
//
// How they are used: take a snapshot of the target object into its struct, let the key reader
// apply the keys to the struct in command-line order, and copy the struct back into the object.
// The builders compare the snapshot of an object with the snapshot of a new object of the same
// class. The readers keep the fields consistent where the order of the keys matters (a later
// TOGUIDNO empties an earlier TOGUID, DISABLECACHE drops the cache settings, ...); the
// normalisation that does not depend on order (trimming, upper-casing, value ranges) is left to
// the target object's own setters.

// Database object (both kinds).
struct TDatabaseKeySettings {
  TDatabaseKind Kind = TDatabaseKind::InterBase;  // chosen before the keys are read (DBTYPE)
  QString UserName;
  QString Password;
  QString ServerPassword;
  QString DBPath;
  QString Alias;                 // InterBase only
  bool DBPathFromAlias = false;  // the last location key changed Alias: resolve DBPath from it
  QString MyGUID;
  bool UseCacheFile = true;
  bool RefreshCache = false;  // only while UseCacheFile
  QString CustomCache;        // only while UseCacheFile
  bool SyncCheckValEnabled = true;

  friend bool operator==(const TDatabaseKeySettings&, const TDatabaseKeySettings&) = default;
};

// Settings every operation's parameter object has.
struct TSyncBaseParamsKeySettings {
  QString FileNameDir;
  bool SyncCheckValEnabled = true;
  qint64 StreamBufferSize = 16777216;

  friend bool operator==(const TSyncBaseParamsKeySettings&,
                         const TSyncBaseParamsKeySettings&) = default;
};

struct TSyncOutKeySettings : TSyncBaseParamsKeySettings {
  QString ToGUID;               // "<<ALL>>": every active receiver; empties ToGUIDNo when set
  std::optional<int> ToGUIDNo;  // empties ToGUID when set
  TSyncOutStartAt StartAt = TSyncOutStartAt::sosLastKnown;
  std::optional<int> ChangeLogNo;  // empty while StartAt is sosChangeLogDate
  QDate ChangeLogDate;             // null unless StartAt is sosChangeLogDate
  TSyncOutFileNameGen FileNameGenMethod = TSyncOutFileNameGen::sofnCreateDateLogNo;
  QString SyncOutDirectory;
  QString SyncOutFileName;  // emptied by any method other than sofnFileName
  int MaxPurgeCount = 0;
  int PurgeDaysPrior = 90;

  friend bool operator==(const TSyncOutKeySettings&, const TSyncOutKeySettings&) = default;
};

struct TSyncInKeySettings : TSyncBaseParamsKeySettings {
  int VPKCacheSize = 100000;
  TSyncInFileHandler AfterSyncInFileHandler = TSyncInFileHandler::sifhDoNothing;
  QString RenameFileExtension = QStringLiteral("old");
  QString MoveToDirectory;
  bool StoreEofRecordsInDatabase = false;

  friend bool operator==(const TSyncInKeySettings&, const TSyncInKeySettings&) = default;
};

// Sync In then Sync Out in one run: the combined object and its two parts.
struct TSyncInOutKeySettings : TSyncBaseParamsKeySettings {
  TSyncInKeySettings SyncIn;
  TSyncOutKeySettings SyncOut;

  friend bool operator==(const TSyncInOutKeySettings&, const TSyncInOutKeySettings&) = default;
};

struct TInitialSyncInKeySettings : TSyncBaseParamsKeySettings {
  bool DisableEUA = false;  // read by DISABLEEUA, a key no run type accepts

  friend bool operator==(const TInitialSyncInKeySettings&,
                         const TInitialSyncInKeySettings&) = default;
};

struct TNewISODatabaseKeySettings {
  QString DatabaseName;
  QString ISOFileName;
  bool ExcludeCCData = false;

  friend bool operator==(const TNewISODatabaseKeySettings&,
                         const TNewISODatabaseKeySettings&) = default;
};

struct TInitialSyncOutKeySettings : TSyncBaseParamsKeySettings {
  std::vector<TNewISODatabaseKeySettings> NewISODatabases;

  friend bool operator==(const TInitialSyncOutKeySettings&,
                         const TInitialSyncOutKeySettings&) = default;
};

struct TSyncActivateKeySettings : TSyncBaseParamsKeySettings {
  QString DBTitle;

  friend bool operator==(const TSyncActivateKeySettings&,
                         const TSyncActivateKeySettings&) = default;
};

// GUID removal: the number of the copy to take out of the group (REMOVEGUIDNO).
struct TGUIDRemovalKeySettings : TSyncBaseParamsKeySettings {
  std::optional<int> GUIDNoToRemove;

  friend bool operator==(const TGUIDRemovalKeySettings&, const TGUIDRemovalKeySettings&) = default;
};

// The retry of Initial Sync Out: the initial sync file to send again (FILENAME, in FileNameDir).
struct TInitialSyncOutRetryKeySettings : TSyncBaseParamsKeySettings {
  friend bool operator==(const TInitialSyncOutRetryKeySettings&,
                         const TInitialSyncOutRetryKeySettings&) = default;
};

// The unresolved log on demand: one entry (UNRESLOGNO), else every active entry.
struct TSyncUnresolvedKeySettings : TSyncBaseParamsKeySettings {
  std::optional<int> ProcessLogNo;

  friend bool operator==(const TSyncUnresolvedKeySettings&,
                         const TSyncUnresolvedKeySettings&) = default;
};

// Web-service transfer. The directory transfer reads no keys.
struct TWebServiceKeySettings {
  QString WSDL;
  QString URL;
  QString WebServiceName;
  QString Port;
  QString UserName;
  QString Password;
  bool LogWSAccessMessages = false;
  QString ProxyHost;
  QString ProxyUserName;
  QString ProxyPassword;
  int ProxyPort = -1;

  friend bool operator==(const TWebServiceKeySettings&, const TWebServiceKeySettings&) = default;
};

// What the log keys change on the run log. Unlike the structs above this one describes changes:
// the Ignore flags are the complete new filter, the other members say what to switch on or set.
struct TLogKeySettings {
  QString CommandLine;  // MaskedCommandLine()
  bool IgnoreInformation = true;
  bool IgnoreStatus = true;
  bool IgnoreWarnings = false;
  bool IgnoreErrors = false;
  bool LogToFile = false;              // switch LogToFile on
  std::optional<QString> LogFileName;  // set LogFileName (the log file then stays)
  bool SaveCacheFileOnError = false;   // switch SaveCacheFileOnError on
  std::optional<int> CommitCacheInterval;
  bool SaveCacheFileOnAllLevels = false;  // DEBUG: keep the cache on any entry

  friend bool operator==(const TLogKeySettings&, const TLogKeySettings&) = default;
};

}  // namespace qvpsync
