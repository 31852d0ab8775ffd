/*
 * Writes parameter settings as command-line keys for an unattended run. Most builders take the
 * settings and the defaults of a new object and emit a key only where the two differ. Each key
 * goes through TCmdLineTextBuilder, which collects the parts and joins them with blanks. Values
 * the key reader could not give back unchanged are refused: a double quote in any value, and text
 * beyond 8 bits for the enciphered keys. Each operation's text starts with SYNCOP and the
 * operation's name, then the shared BUFFERSIZE key, then that operation's own keys.
 */
#include "startup/SyncCmdLineBuilder.h"

#include "base/Exception.h"
#include "startup/CmdKeyValues.h"
#include "startup/CmdLineHelpers.h"
#include "syncfile/PasswordCipher.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

QString DateText(const QDate& date) {
  // Month and day are written without leading zeros, so month 3 gives "3", not "03".
  return u"%1-%2-%3"_s.arg(QString::number(date.year()), QString::number(date.month()),
                           QString::number(date.day()));
}

void WriteBaseParamsKeys(TCmdLineTextBuilder& keys, const TSyncBaseParamsKeySettings& syncParams,
                         const TSyncBaseParamsKeySettings& defaults) {
  if (syncParams.StreamBufferSize != defaults.StreamBufferSize) {
    // Of the base settings only the stream buffer size is written.
    keys.AddValue(u"BUFFERSIZE"_s, QString::number(syncParams.StreamBufferSize));
  }
}

void WriteSyncOutStart(TCmdLineTextBuilder& keys, const TSyncOutKeySettings& syncOut,
                       const TSyncOutKeySettings& defaults) {
  // The value names the start mode. For a log number or a date, '=' and that number or date follow
  // it.
  const QString start = CmdKeyValueText(SyncOutStartValues, syncOut.StartAt);
  switch (syncOut.StartAt) {
    case TSyncOutStartAt::sosLastKnown:
      // This mode carries no value, so only a change of mode writes the key.
      if (defaults.StartAt != syncOut.StartAt)
        keys.AddValue(u"SYNCOUTSTART"_s, start);
      break;
    case TSyncOutStartAt::sosChangeLogNo:
      if (defaults.StartAt != syncOut.StartAt || defaults.ChangeLogNo != syncOut.ChangeLogNo) {
        // With no number set, the mode is written alone; with number 42 the value is the start
        // text followed by "=42".
        keys.AddValue(u"SYNCOUTSTART"_s, syncOut.ChangeLogNo
                                             ? start + u'=' + QString::number(*syncOut.ChangeLogNo)
                                             : start);
      }
      break;
    case TSyncOutStartAt::sosChangeLogDate:
      if (defaults.StartAt != syncOut.StartAt || defaults.ChangeLogDate != syncOut.ChangeLogDate) {
        keys.AddValue(u"SYNCOUTSTART"_s, syncOut.ChangeLogDate.isValid()
                                             ? start + u'=' + DateText(syncOut.ChangeLogDate)
                                             : start);
      }
      break;
  }
}

void WriteSyncOutKeys(TCmdLineTextBuilder& keys, const TSyncOutKeySettings& syncOut,
                      const TSyncOutKeySettings& defaults) {
  WriteSyncOutStart(keys, syncOut, defaults);
  if (syncOut.FileNameGenMethod != defaults.FileNameGenMethod) {
    keys.AddValue(u"SYNCOUTFNGEN"_s,
                  CmdKeyValueText(SyncOutFileNameGenValues, syncOut.FileNameGenMethod));
  }
  if (syncOut.SyncOutDirectory != defaults.SyncOutDirectory) {
    keys.AddValue(u"SYNCOUTDIR"_s, syncOut.SyncOutDirectory);
  }
  if (syncOut.SyncOutFileName != defaults.SyncOutFileName) {
    keys.AddValue(u"SYNCOUTFNAME"_s, syncOut.SyncOutFileName);
  }
  // The key is written only when a number is set; a number the defaults have set and this object
  // lacks writes nothing.
  if (syncOut.ToGUIDNo && syncOut.ToGUIDNo != defaults.ToGUIDNo) {
    keys.AddValue(u"TOGUIDNO"_s, QString::number(*syncOut.ToGUIDNo));
  }
  if (syncOut.ToGUID != defaults.ToGUID) {
    // The value <<ALL>> is always written in quotes; other values get quotes only where
    // QuoteIfBlank adds them.
    if (syncOut.ToGUID == u"<<ALL>>") {
      keys.AddQuotedValue(u"TOGUID"_s, syncOut.ToGUID);
    } else {
      keys.AddValue(u"TOGUID"_s, syncOut.ToGUID);
    }
  }
  if (syncOut.MaxPurgeCount != defaults.MaxPurgeCount) {
    keys.AddValue(u"PURGESIZE"_s, QString::number(syncOut.MaxPurgeCount));
  }
  if (syncOut.PurgeDaysPrior != defaults.PurgeDaysPrior) {
    keys.AddValue(u"PURGEDAYS"_s, QString::number(syncOut.PurgeDaysPrior));
  }
}

void WriteSyncInKeys(TCmdLineTextBuilder& keys, const TSyncInKeySettings& syncIn,
                     const TSyncInKeySettings& defaults) {
  if (syncIn.VPKCacheSize != defaults.VPKCacheSize) {
    keys.AddValue(u"VPKCACHESIZE"_s, QString::number(syncIn.VPKCacheSize));
  }
  if (syncIn.AfterSyncInFileHandler != defaults.AfterSyncInFileHandler) {
    keys.AddValue(u"AFTERSYNCIN"_s,
                  CmdKeyValueText(AfterSyncInValues, syncIn.AfterSyncInFileHandler));
  }
  if (syncIn.RenameFileExtension != defaults.RenameFileExtension) {
    keys.AddValue(u"NEWEXT"_s, syncIn.RenameFileExtension);
  }
  if (syncIn.MoveToDirectory != defaults.MoveToDirectory) {
    keys.AddValue(u"NEWDIR"_s, syncIn.MoveToDirectory);
  }
  if (syncIn.FileNameDir != defaults.FileNameDir) {
    // An empty value, or one ending in '/', names a directory (DIRNAME); anything else names a
    // file (FILENAME), as HasFileNamePart decides.
    keys.AddValue(HasFileNamePart(syncIn.FileNameDir) ? u"FILENAME"_s : u"DIRNAME"_s,
                  syncIn.FileNameDir);
  }
  // CACHEEOFINDB is a bare switch that can only turn the setting on, so it is written only when
  // the default is off.
  if (syncIn.StoreEofRecordsInDatabase && !defaults.StoreEofRecordsInDatabase) {
    keys.AddKey(u"CACHEEOFINDB"_s);
  }
}

// Deviation: the reader ends a value at its first double quote, so a value containing one would
// come back as another value; refuse it instead of writing a command line that runs with
// different settings.
void CheckCarriable(const QString& name, const QString& value) {
  if (value.contains(u'"')) {
    throw Exception(
        u"The value of %1 contains a double quote and cannot be written to a command line."_s.arg(
            name));
  }
}

}  // namespace

// ---- TCmdLineTextBuilder ----

void TCmdLineTextBuilder::AddKey(const QString& name) {
  FParts.append(name);
}

void TCmdLineTextBuilder::AddValue(const QString& name, const QString& value) {
  CheckCarriable(name, value);
  // The check runs before quoting, so a quote inside the value is refused rather than mixed with
  // the quotes QuoteIfBlank may add.
  FParts.append(name + u':' + QuoteIfBlank(value));
}

void TCmdLineTextBuilder::AddQuotedValue(const QString& name, const QString& value) {
  CheckCarriable(name, value);
  // Quotes are added whatever the value holds, even without a blank.
  FParts.append(name + u":\""_s + value + u'"');
}

void TCmdLineTextBuilder::AddEnciphered(const QString& name, const QString& value) {
  // Deviation: the cipher keeps only the low 8 bits of each character, so such a password would
  // be written as a different one that never matches; refuse it.
  if (!CanEncipher(value)) {
    throw Exception(
        u"The value of %1 contains characters that cannot be enciphered (only 8-bit text can)."_s
            .arg(name));
  }
  // Only the enciphered text follows the colon; it does not go through QuoteIfBlank.
  FParts.append(name + u':' + Encipher(value));
}

void TCmdLineTextBuilder::AddText(const QString& keys) {
  // Blank or empty text adds no part, so no double blank appears in the joined line.
  const QString text = keys.trimmed();
  if (!text.isEmpty())
    FParts.append(text);
}

QString TCmdLineTextBuilder::Text() const {
  return FParts.join(u' ').trimmed();
}

// ---- Builders ----

QString WriteDatabaseKeys(const TDatabaseKeySettings& db, const TDatabaseKeySettings& defaults) {
  TCmdLineTextBuilder keys;
  if (db.UserName != defaults.UserName)
    keys.AddValue(u"DBUSERNAME"_s, db.UserName);
  if (db.Password != defaults.Password)
    keys.AddEnciphered(u"DBPWDENCRYPT"_s, db.Password);
  if (db.MyGUID != defaults.MyGUID)
    keys.AddValue(u"MYGUID"_s, db.MyGUID);
  // DISABLECACHE is a bare switch that can only turn the cache off, so it is written only when the
  // default has the cache on.
  if (!db.UseCacheFile && defaults.UseCacheFile)
    keys.AddKey(u"DISABLECACHE"_s);
  if (db.CustomCache != defaults.CustomCache)
    keys.AddValue(u"CACHEFILE"_s, db.CustomCache);
  if (db.Kind == TDatabaseKind::InterBase) {
    // For InterBase, an alias that differs wins, and DBPATH is then left out even when the path
    // differs as well.
    if (db.Alias != defaults.Alias) {
      keys.AddValue(u"DBALIAS"_s, db.Alias);
    } else if (db.DBPath != defaults.DBPath) {
      keys.AddValue(u"DBPATH"_s, db.DBPath);
    }
  } else {
    // DBTYPE:ORACLE is written for every non-InterBase database, because the kind itself is not
    // compared with the defaults.
    keys.AddValue(u"DBTYPE"_s, u"ORACLE"_s);
    if (db.DBPath != defaults.DBPath)
      keys.AddValue(u"DBPATH"_s, db.DBPath);
  }
  return keys.Text();
}

QString WriteOperationKeys(const TSyncOutKeySettings& syncParams,
                           const TSyncOutKeySettings& defaults) {
  TCmdLineTextBuilder keys;
  keys.AddValue(u"SYNCOP"_s, u"OUT"_s);
  WriteBaseParamsKeys(keys, syncParams, defaults);
  WriteSyncOutKeys(keys, syncParams, defaults);
  return keys.Text();
}

QString WriteOperationKeys(const TSyncInKeySettings& syncParams,
                           const TSyncInKeySettings& defaults) {
  TCmdLineTextBuilder keys;
  keys.AddValue(u"SYNCOP"_s, u"IN"_s);
  WriteBaseParamsKeys(keys, syncParams, defaults);
  WriteSyncInKeys(keys, syncParams, defaults);
  return keys.Text();
}

QString WriteOperationKeys(const TSyncInOutKeySettings& syncParams,
                           const TSyncInOutKeySettings& defaults) {
  TCmdLineTextBuilder keys;
  keys.AddValue(u"SYNCOP"_s, u"INOUT"_s);
  WriteBaseParamsKeys(keys, syncParams, defaults);
  WriteSyncInKeys(keys, syncParams.SyncIn, defaults.SyncIn);
  WriteSyncOutKeys(keys, syncParams.SyncOut, defaults.SyncOut);
  return keys.Text();
}

QString WriteOperationKeys(const TInitialSyncInKeySettings& syncParams,
                           const TInitialSyncInKeySettings& defaults) {
  TCmdLineTextBuilder keys;
  keys.AddValue(u"SYNCOP"_s, u"INITSYNCIN"_s);
  WriteBaseParamsKeys(keys, syncParams, defaults);
  if (syncParams.FileNameDir != defaults.FileNameDir) {
    keys.AddValue(u"FILENAME"_s, syncParams.FileNameDir);
  }
  return keys.Text();
}

QString WriteOperationKeys(const TInitialSyncOutKeySettings& syncParams,
                           const TInitialSyncOutKeySettings& defaults) {
  TCmdLineTextBuilder keys;
  keys.AddValue(u"SYNCOP"_s, u"INITSYNCOUT"_s);
  WriteBaseParamsKeys(keys, syncParams, defaults);
  // Only the first new database of the list is written, and its DBTITLE is not compared with the
  // defaults. An empty list yields SYNCOP and BUFFERSIZE alone.
  if (!syncParams.NewISODatabases.empty()) {
    const TNewISODatabaseKeySettings& first = syncParams.NewISODatabases.front();
    keys.AddValue(u"DBTITLE"_s, first.DatabaseName);
    // An empty ISO file name gives no key, and an unset exclusion gives no switch, without looking
    // at the defaults.
    if (!first.ISOFileName.isEmpty())
      keys.AddValue(u"ISOFNAME"_s, first.ISOFileName);
    if (first.ExcludeCCData)
      keys.AddKey(u"EXCLUDECCDATA"_s);
  }
  return keys.Text();
}

QString WriteOperationKeys(const TSyncActivateKeySettings& syncParams,
                           const TSyncActivateKeySettings& defaults) {
  TCmdLineTextBuilder keys;
  keys.AddValue(u"SYNCOP"_s, u"ACTIVATE"_s);
  WriteBaseParamsKeys(keys, syncParams, defaults);
  if (syncParams.DBTitle != defaults.DBTitle)
    keys.AddValue(u"DBTITLE"_s, syncParams.DBTitle);
  return keys.Text();
}

QString WriteTransferKeys(const TWebServiceKeySettings& transfer,
                          const TWebServiceKeySettings& defaults, bool forSyncInParams) {
  TCmdLineTextBuilder keys;
  // Sync In names its transfer with SYNCINMETH; every other operation uses SYNCTRANS.
  if (forSyncInParams) {
    keys.AddValue(u"SYNCINMETH"_s, u"WEBSVCMETH"_s);
  } else {
    keys.AddValue(u"SYNCTRANS"_s, u"WEBSVC"_s);
  }
  if (transfer.WSDL != defaults.WSDL)
    keys.AddValue(u"WSURL"_s, transfer.WSDL);
  if (transfer.URL != defaults.URL)
    keys.AddValue(u"WSADDR"_s, transfer.URL);
  if (transfer.WebServiceName != defaults.WebServiceName) {
    keys.AddValue(u"WSNAME"_s, transfer.WebServiceName);
  }
  if (transfer.Port != defaults.Port)
    keys.AddValue(u"WSPORTNAME"_s, transfer.Port);
  if (transfer.UserName != defaults.UserName)
    keys.AddValue(u"WSUSERNAME"_s, transfer.UserName);
  // WSPASSWORD is written as plain text, while the proxy user name and password are enciphered.
  if (transfer.Password != defaults.Password)
    keys.AddValue(u"WSPASSWORD"_s, transfer.Password);
  if (transfer.LogWSAccessMessages && !defaults.LogWSAccessMessages)
    keys.AddKey(u"WSLOG"_s);
  if (transfer.ProxyHost != defaults.ProxyHost)
    keys.AddValue(u"PROXYHOST"_s, transfer.ProxyHost);
  if (transfer.ProxyUserName != defaults.ProxyUserName) {
    keys.AddEnciphered(u"PROXYUSERNMENCRYPT"_s, transfer.ProxyUserName);
  }
  if (transfer.ProxyPassword != defaults.ProxyPassword) {
    keys.AddEnciphered(u"PROXYPWDENCRYPT"_s, transfer.ProxyPassword);
  }
  if (transfer.ProxyPort != defaults.ProxyPort) {
    keys.AddValue(u"PROXYPORT"_s, QString::number(transfer.ProxyPort));
  }
  return keys.Text();
}

QString WriteDirectoryTransferKeys(const QString& syncInFileNameDir) {
  TCmdLineTextBuilder keys;
  // This uses the same file-or-directory rule as FILENAME and DIRNAME: FILEMETH for a file path,
  // DIRMETH for a path ending in '/' or an empty one.
  keys.AddValue(HasFileNamePart(syncInFileNameDir) ? u"FILEMETH"_s : u"DIRMETH"_s,
                syncInFileNameDir);
  return keys.Text();
}

bool HasFileNamePart(const QString& path) {
  // An empty path counts as a directory, so the directory keys are chosen for it.
  return !path.isEmpty() && !path.endsWith(u'/');
}

}  // namespace qvpsync
