/*
 * Reads command-line keys into the plain key-settings structs and writes a parameter list back as
 * masked text. Three static key lists combine into the set each run type accepts. The readers walk
 * the parameters in command-line order, so a later key overrides an earlier one, and they keep
 * paired fields consistent as they go (start mode and its argument, TOGUID and TOGUIDNO, cache
 * keys). Integer values pass through TryCmdInteger64, which takes only an optional sign and
 * decimal digits; some keys ignore a bad value and others throw EConvertError.
 * ConfigureLogFromCmdLine and the BaseParams functions move settings between the structs and the
 * live objects.
 */
#include "startup/CmdLineHelpers.h"

#include <algorithm>
#include <limits>

#include "base/Exception.h"
#include "framework/SyncBaseParams.h"
#include "log/BaseLog.h"
#include "startup/CmdKeyValues.h"
#include "syncfile/PasswordCipher.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Keys every run type accepts; the other two lists are added to it.
const QStringList& CommonKeyList() {
  static const QStringList keys{u"DISABLECACHE"_s,
                                u"REFRESHCACHE"_s,
                                u"CACHEFILE"_s,
                                u"VERBOSE"_s,
                                u"LOGSTATUS"_s,
                                u"LOGERRONLY"_s,
                                u"CVOFF"_s,
                                u"LOGTOFILE"_s,
                                u"WSLOG"_s,
                                u"SAVECACHEONERROR"_s,
                                u"LOGCOMMITINTERVAL"_s,
                                u"DEBUG"_s,
                                u"BUFFERSIZE"_s,
                                u"VPKCACHESIZE"_s,
                                u"STATUSMSGINTERVAL"_s};
  return keys;
}

// Added for run types 1 and 2.
const QStringList& InteractiveOnlyKeyList() {
  static const QStringList keys{u"DBALIAS"_s,  u"DBPATH"_s,     u"DATABASE"_s, u"DBUSERNAME"_s,
                                u"USERNAME"_s, u"DBPASSWORD"_s, u"PASSWORD"_s, u"DBPWDENCRYPT"_s,
                                u"DBTYPE"_s,   u"MYGUID"_s,     u"WSURL"_s};
  return keys;
}

// Added only for run type 2, on top of the interactive list.
const QStringList& CommandLineOnlyKeyList() {
  static const QStringList keys{u"AUTO"_s,
                                u"TOGUIDNO"_s,
                                u"TOGUID"_s,
                                u"FROMGUIDNO"_s,
                                u"FROMGUID"_s,
                                u"SYNCOP"_s,
                                u"SHOWPROGRESS"_s,
                                u"SYNCOUTSTART"_s,
                                u"SYNCOUTFNGEN"_s,
                                u"SYNCOUTDIR"_s,
                                u"SYNCOUTFNAME"_s,
                                u"SYNCTRANS"_s,
                                u"SYNCINMETH"_s,
                                u"FILENAME"_s,
                                u"DIRNAME"_s,
                                u"AFTERSYNCIN"_s,
                                u"NEWEXT"_s,
                                u"NEWDIR"_s,
                                u"DBTITLE"_s,
                                u"ISOFNAME"_s,
                                u"EXCLUDECCDATA"_s,
                                u"WSADDR"_s,
                                u"WSNAME"_s,
                                u"WSPORTNAME"_s,
                                u"WSUSERNAME"_s,
                                u"WSPASSWORD"_s,
                                u"PROXYHOST"_s,
                                u"PROXYPORT"_s,
                                u"PROXYUSERNAME"_s,
                                u"PROXYPASSWORD"_s,
                                u"PROXYUSERNMENCRYPT"_s,
                                u"PROXYPWDENCRYPT"_s,
                                u"SERVERPASSWORD"_s,
                                u"SERVERPWDENCRYPT"_s,
                                u"EUADBPASSWORD"_s,
                                u"EUADBPWDENCRYPT"_s,
                                u"REMOVEGUIDNO"_s,
                                u"UNRESLOGNO"_s,
                                u"CACHEEOFINDB"_s,
                                u"PURGESIZE"_s,
                                u"PURGEDAYS"_s,
                                u"SECRETSFILE"_s};
  return keys;
}

// Names whose values MaskedCommandLine replaces, covering the plain and the enciphered forms of
// each secret.
const QStringList& MaskedKeyList() {
  static const QStringList keys{u"DBPASSWORD"_s,         u"PASSWORD"_s,         u"DBPWDENCRYPT"_s,
                                u"SERVERPASSWORD"_s,     u"SERVERPWDENCRYPT"_s, u"EUADBPASSWORD"_s,
                                u"EUADBPWDENCRYPT"_s,    u"WSPASSWORD"_s,       u"PROXYPASSWORD"_s,
                                u"PROXYUSERNMENCRYPT"_s, u"PROXYPWDENCRYPT"_s};
  return keys;
}

// Deviation: the conversion errors of the command line name the key and the value, so that the
// run log says which setting of a scheduled task is wrong.
[[noreturn]] void RaiseNotAnInteger(const TSyncCmdParam& param) {
  throw EConvertError(u"Command-line key %1: \"%2\" is not a valid integer value."_s.arg(
      param.ParamName(), param.ParamValue()));
}

// ---- Keys shared by every operation ----

// CVOFF and BUFFERSIZE; true when the key was one of them.
bool ReadBaseParamsKey(TSyncBaseParamsKeySettings& syncParams, const TSyncCmdParam& param) {
  // A BUFFERSIZE value that is not an integer is still reported as handled but leaves the size
  // unchanged; a negative number is clamped, e.g. -5 gives 0.
  const QString& name = param.ParamName();
  if (name == u"CVOFF") {
    syncParams.SyncCheckValEnabled = false;
  } else if (name == u"BUFFERSIZE") {
    if (const auto size = TryCmdInteger64(param.ParamValue())) {
      syncParams.StreamBufferSize = std::max<qint64>(*size, 0);
    }
  } else {
    return false;
  }
  return true;
}

// ---- Sync Out ----

void SetStartAt(TSyncOutKeySettings& syncOut, TSyncOutStartAt startAt) {
  // Keeps only the argument that fits the mode: a CHLOGDT after CHLOGNO=50 drops 50, while
  // LASTKNOWN or CHLOGNO null the date but keep an earlier change-log number.
  syncOut.StartAt = startAt;
  if (startAt == TSyncOutStartAt::sosChangeLogDate) {
    syncOut.ChangeLogNo.reset();
  } else {
    syncOut.ChangeLogDate = QDate();
  }
}

// year-month-day with numbers that need no leading zeros, e.g. 2021-7-29.
QDate ParseStartDate(const TSyncCmdParam& param, const QString& text) {
  // Each part is trimmed before parsing, so "2021- 7 -29" is accepted; a leading minus adds a
  // fourth part and fails, and a date such as 2021-2-30 fails QDate's check.
  const QStringList parts = text.split(u'-');
  const auto raise = [&param]() {
    throw EConvertError(u"Command-line key %1: \"%2\" is not a valid date (year-month-day)."_s.arg(
        param.ParamName(), param.ParamValue()));
  };
  if (parts.size() != 3)
    raise();
  int numbers[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto number = TryCmdInteger(parts[i].trimmed());
    if (!number)
      raise();
    numbers[i] = *number;
  }
  const QDate date(numbers[0], numbers[1], numbers[2]);
  if (!date.isValid() || numbers[0] < 1)
    raise();
  return date;
}

void ReadSyncOutStart(TSyncOutKeySettings& syncOut, const TSyncCmdParam& param) {
  // Matched on an upper-cased copy, while the argument is taken from the original value after the
  // '='.
  const QString value = param.ParamValue().toUpper();
  const qsizetype equals = value.indexOf(u'=');
  const QString argument = equals >= 0 ? param.ParamValue().mid(equals + 1).trimmed() : QString();
  const auto text = [](TSyncOutStartAt start) {
    return CmdKeyValueText(SyncOutStartValues, start);
  };
  // LASTKNOWN must match the whole value; the other two match by prefix. E.g. CHLOGNO=50 sets the
  // mode and number 50, and a bare CHLOGNO sets the mode and keeps any earlier number. A value
  // matching none changes nothing.
  if (value == text(TSyncOutStartAt::sosLastKnown)) {
    SetStartAt(syncOut, TSyncOutStartAt::sosLastKnown);
  } else if (value.startsWith(text(TSyncOutStartAt::sosChangeLogNo))) {
    SetStartAt(syncOut, TSyncOutStartAt::sosChangeLogNo);
    if (equals >= 0) {
      // An empty argument, as in CHLOGNO=, is not an integer and throws.
      const auto number = TryCmdInteger(argument);
      if (!number) {
        throw EConvertError(
            u"Command-line key %1: \"%2\" does not give a valid integer change-log number."_s.arg(
                param.ParamName(), param.ParamValue()));
      }
      syncOut.ChangeLogNo = *number;
    }
  } else if (value.startsWith(text(TSyncOutStartAt::sosChangeLogDate))) {
    SetStartAt(syncOut, TSyncOutStartAt::sosChangeLogDate);
    if (equals >= 0)
      syncOut.ChangeLogDate = ParseStartDate(param, argument);
  }
}

// true when the key is a Sync Out key (CVOFF and BUFFERSIZE included).
bool ReadSyncOutKey(TSyncOutKeySettings& syncOut, const TSyncCmdParam& param) {
  if (ReadBaseParamsKey(syncOut, param))
    return true;
  const QString& name = param.ParamName();
  const QString& value = param.ParamValue();
  if (name == u"SYNCOUTSTART") {
    ReadSyncOutStart(syncOut, param);
  } else if (name == u"SYNCOUTFNGEN") {
    // An unlisted method text is consumed as a Sync Out key but changes nothing.
    const auto method = CmdKeyValueOf(SyncOutFileNameGenValues, value);
    if (!method)
      return true;
    syncOut.FileNameGenMethod = *method;
    // Only a method change clears the name, so SYNCOUTFNAME given after SYNCOUTFNGEN keeps its
    // value whatever the method.
    if (syncOut.FileNameGenMethod != TSyncOutFileNameGen::sofnFileName) {
      syncOut.SyncOutFileName.clear();
    }
  } else if (name == u"SYNCOUTDIR") {
    syncOut.SyncOutDirectory = value;
  } else if (name == u"SYNCOUTFNAME") {
    syncOut.SyncOutFileName = value;
  } else if (name == u"TOGUIDNO") {
    // A value that is not an integer stops reading with EConvertError.
    syncOut.ToGUIDNo = CmdIntegerValue(param);
    syncOut.ToGUID.clear();
  } else if (name == u"TOGUID") {
    syncOut.ToGUID = value;
    // An empty TOGUID clears ToGUID but leaves ToGUIDNo as it was.
    if (!value.isEmpty())
      syncOut.ToGUIDNo.reset();
  } else if (name == u"PURGESIZE") {
    // An invalid PURGESIZE or PURGEDAYS is ignored, and valid values are not range-checked here.
    if (const auto number = TryCmdInteger(value))
      syncOut.MaxPurgeCount = *number;
  } else if (name == u"PURGEDAYS") {
    if (const auto number = TryCmdInteger(value))
      syncOut.PurgeDaysPrior = *number;
  } else {
    return false;
  }
  return true;
}

// ---- Sync In ----

bool ReadSyncInKey(TSyncInKeySettings& syncIn, const TSyncCmdParam& param) {
  if (ReadBaseParamsKey(syncIn, param))
    return true;
  const QString& name = param.ParamName();
  const QString& value = param.ParamValue();
  if (name == u"VPKCACHESIZE") {
    if (const auto number = TryCmdInteger(value))
      syncIn.VPKCacheSize = *number;
  } else if (name == u"AFTERSYNCIN") {
    // An unlisted text resets the handler to sifhDoNothing rather than keeping an earlier choice.
    syncIn.AfterSyncInFileHandler =
        CmdKeyValueOf(AfterSyncInValues, value).value_or(TSyncInFileHandler::sifhDoNothing);
  } else if (name == u"NEWEXT") {
    syncIn.RenameFileExtension = value;
  } else if (name == u"NEWDIR") {
    syncIn.MoveToDirectory = value;
  } else if (name == u"FILENAME" || name == u"DIRNAME") {
    // FILENAME and DIRNAME share one field; the later key wins.
    syncIn.FileNameDir = value;
  } else if (name == u"CACHEEOFINDB") {
    // A flag key: its value, if any, is ignored.
    syncIn.StoreEofRecordsInDatabase = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// ---- Keys accepted per run type ----

QStringList CommonCmdKeys() {
  return CommonKeyList();
}

QStringList InteractiveCmdKeys() {
  return CommonKeyList() + InteractiveOnlyKeyList();
}

QStringList CommandLineCmdKeys() {
  return InteractiveCmdKeys() + CommandLineOnlyKeyList();
}

QStringList AcceptedCmdKeysForRunType(int runType) {
  // The lists nest: 3 gives the common keys only, 1 adds the interactive ones, 2 adds the
  // command-line ones as well.
  switch (runType) {
    case 1:
      return InteractiveCmdKeys();
    case 2:
      return CommandLineCmdKeys();
    case 3:
      return CommonCmdKeys();
    default:
      throw EDeveloperException(u"Run Type \"%1\" Unknown"_s.arg(QString::number(runType)));
  }
}

// ---- Text of a command line ----

QString QuoteIfBlank(const QString& value) {
  // Only a space triggers quoting; e.g. c:\a b becomes "c:\a b".
  return value.contains(u' ') ? u"\""_s + value + u"\""_s : value;
}

bool IsMaskedCmdKey(const QString& name) {
  return MaskedKeyList().contains(name);
}

// Every parameter is preceded by a space, so the text starts with one; e.g. AUTO and DBPATH=c:\a b
// give ` AUTO DBPATH:"c:\a b"`, and a key without a value gets no colon.
QString MaskedCommandLine(const TSyncCmdParams& params) {
  QString text;
  for (const TSyncCmdParam& param : params) {
    text += u' ';
    text += param.ParamName();
    if (param.HasValue()) {
      text += u':';
      text += IsMaskedCmdKey(param.ParamName()) ? u"<xxxx>"_s : QuoteIfBlank(param.ParamValue());
    }
  }
  return text;
}

// ---- Values ----

std::optional<qint64> TryCmdInteger64(const QString& value) {
  // Rejects an empty text, a sign alone and any non-digit, spaces included, before converting; a
  // digit string too large for qint64 makes toLongLong fail and also gives none.
  if (value.isEmpty())
    return std::nullopt;
  qsizetype start = (value[0] == u'+' || value[0] == u'-') ? 1 : 0;
  if (start == value.size())
    return std::nullopt;
  for (qsizetype i = start; i < value.size(); ++i) {
    if (value[i] < u'0' || value[i] > u'9')
      return std::nullopt;
  }
  bool ok = false;
  const qint64 number = value.toLongLong(&ok, 10);
  if (!ok)
    return std::nullopt;
  return number;
}

std::optional<int> TryCmdInteger(const QString& value) {
  const auto number = TryCmdInteger64(value);
  // E.g. 3000000000 parses as a qint64 but lies above the int maximum, so it gives none instead of
  // wrapping.
  if (!number || *number < std::numeric_limits<int>::min() ||
      *number > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(*number);
}

int CmdIntegerValue(const TSyncCmdParam& param) {
  const auto number = TryCmdInteger(param.ParamValue());
  if (!number)
    RaiseNotAnInteger(param);
  return *number;
}

// Only EConvertError is replaced; any other exception from Decipher passes through unchanged.
QString CmdDecipheredValue(const TSyncCmdParam& param) {
  try {
    return Decipher(param.ParamValue());
  } catch (const EConvertError&) {
    // The value is a secret, even enciphered: name only the key.
    throw EConvertError(
        u"Command-line key %1: the value is not a valid enciphered text."_s.arg(param.ParamName()));
  }
}

// ---- Run-wide keys ----

QString MyGUIDFromCmdLine(const TSyncCmdParams& params) {
  // The first MYGUID counts and is trimmed, and no key gives an empty text; ReadDatabaseKeys
  // instead keeps the last value as given.
  return params.FirstValue(u"MYGUID"_s).value_or(QString()).trimmed();
}

std::optional<qint64> StatusMessageIntervalFromCmdLine(const TSyncCmdParams& params) {
  // DEBUG anywhere wins over every STATUSMSGINTERVAL.
  if (params.HasParam(u"DEBUG"_s))
    return 0;
  for (const TSyncCmdParam& param : params) {
    if (param.ParamName() != u"STATUSMSGINTERVAL")
      continue;
    // The first valid value counts and invalid ones are skipped; e.g. STATUSMSGINTERVAL:abc then
    // STATUSMSGINTERVAL:-3 gives 0 after clamping.
    if (const auto interval = TryCmdInteger64(param.ParamValue())) {
      return std::max<qint64>(*interval, 0);
    }
  }
  return std::nullopt;
}

// ---- Database kind ----

TDatabaseKind DatabaseKindFromCmdLine(const TSyncCmdParams& params) {
  TDatabaseKind kind = TDatabaseKind::InterBase;
  // The last DBTYPE with a known value wins; the comparison is exact, and unknown values are
  // ignored here and reported by CheckDatabaseTypeKeys.
  for (const TSyncCmdParam& param : params) {
    if (param.ParamName() != u"DBTYPE")
      continue;
    if (param.ParamValue() == u"IB")
      kind = TDatabaseKind::InterBase;
    if (param.ParamValue() == u"ORACLE")
      kind = TDatabaseKind::Oracle;
  }
  return kind;
}

bool CheckDatabaseTypeKeys(const TSyncCmdParams& params, QStringList& errors) {
  bool valid = true;
  // Every DBTYPE is checked, giving one error per bad value; e.g. lower-case "ib" fails the exact
  // comparison.
  for (const TSyncCmdParam& param : params) {
    if (param.ParamName() != u"DBTYPE")
      continue;
    if (param.ParamValue() == u"IB" || param.ParamValue() == u"ORACLE")
      continue;
    // Deviation: an unknown database type would otherwise run the operation against an
    // InterBase database the caller did not ask for; it is refused instead.
    errors.append(u"Database type \"%1\" unknown.  DBTYPE accepts \"IB\" or \"ORACLE\"."_s.arg(
        param.ParamValue()));
    valid = false;
  }
  return valid;
}

// ---- Key readers ----

void ReadDatabaseKeys(TDatabaseKeySettings& db, const TSyncCmdParams& params) {
  for (const TSyncCmdParam& param : params) {
    const QString& name = param.ParamName();
    const QString& value = param.ParamValue();
    // Synonym keys and their enciphered forms write the same field, so the last of them wins.
    if (name == u"DBUSERNAME" || name == u"USERNAME") {
      db.UserName = value;
    } else if (name == u"DBPASSWORD" || name == u"PASSWORD") {
      db.Password = value;
    } else if (name == u"DBPWDENCRYPT") {
      db.Password = CmdDecipheredValue(param);
    } else if (name == u"SERVERPASSWORD") {
      db.ServerPassword = value;
    } else if (name == u"SERVERPWDENCRYPT") {
      db.ServerPassword = CmdDecipheredValue(param);
    } else if (name == u"DBPATH" || name == u"DATABASE") {
      db.DBPath = value;
      // An explicit path cancels a pending resolution from an earlier DBALIAS.
      db.DBPathFromAlias = false;
    } else if (name == u"MYGUID") {
      db.MyGUID = value;
    } else if (name == u"DISABLECACHE") {
      // No key sets UseCacheFile back to true, so a later REFRESHCACHE or CACHEFILE has no effect;
      // REFRESHCACHE DISABLECACHE and DISABLECACHE REFRESHCACHE both end with RefreshCache false.
      db.UseCacheFile = false;
      db.RefreshCache = false;
      db.CustomCache.clear();
    } else if (name == u"REFRESHCACHE") {
      db.RefreshCache = db.UseCacheFile;
    } else if (name == u"CACHEFILE") {
      if (db.UseCacheFile)
        db.CustomCache = value;
    } else if (name == u"CVOFF") {
      db.SyncCheckValEnabled = false;
    } else if (name == u"DBALIAS") {
      // Only a changed alias is resolved again.
      if (db.Kind == TDatabaseKind::InterBase && value != db.Alias) {
        db.Alias = value;
        db.DBPathFromAlias = true;
      }
    }
  }
}

void ReadOperationKeys(TSyncOutKeySettings& syncParams, const TSyncCmdParams& params) {
  // The reader's result is ignored here, so keys it does not know are simply skipped.
  for (const TSyncCmdParam& param : params)
    ReadSyncOutKey(syncParams, param);
}

void ReadOperationKeys(TSyncInKeySettings& syncParams, const TSyncCmdParams& params) {
  for (const TSyncCmdParam& param : params)
    ReadSyncInKey(syncParams, param);
}

void ReadOperationKeys(TSyncInOutKeySettings& syncParams, const TSyncCmdParams& params) {
  // CVOFF and BUFFERSIZE change the combined struct and both parts, while FILENAME and DIRNAME
  // reach only SyncIn's FileNameDir, not the combined one.
  for (const TSyncCmdParam& param : params) {
    ReadBaseParamsKey(syncParams, param);
    ReadSyncOutKey(syncParams.SyncOut, param);
    ReadSyncInKey(syncParams.SyncIn, param);
  }
}

void ReadOperationKeys(TInitialSyncInKeySettings& syncParams, const TSyncCmdParams& params) {
  for (const TSyncCmdParam& param : params) {
    if (ReadBaseParamsKey(syncParams, param))
      continue;
    if (param.ParamName() == u"FILENAME") {
      syncParams.FileNameDir = param.ParamValue();
    } else if (param.ParamName() == u"DISABLEEUA") {
      syncParams.DisableEUA = true;
    }
  }
}

void ReadOperationKeys(TInitialSyncOutKeySettings& syncParams, const TSyncCmdParams& params) {
  // Only one new database comes from a command line, built from the last DBTITLE, ISOFNAME and
  // EXCLUDECCDATA; without DBTITLE nothing is added, while an empty DBTITLE value still counts.
  std::optional<QString> title;
  QString fileName;
  bool excludeCCData = false;
  for (const TSyncCmdParam& param : params) {
    if (ReadBaseParamsKey(syncParams, param))
      continue;
    if (param.ParamName() == u"DBTITLE") {
      title = param.ParamValue();
    } else if (param.ParamName() == u"ISOFNAME") {
      fileName = param.ParamValue();
    } else if (param.ParamName() == u"EXCLUDECCDATA") {
      excludeCCData = true;
    }
  }
  // Appended after any databases already in the snapshot.
  if (title)
    syncParams.NewISODatabases.push_back({*title, fileName, excludeCCData});
}

void ReadOperationKeys(TSyncActivateKeySettings& syncParams, const TSyncCmdParams& params) {
  for (const TSyncCmdParam& param : params) {
    if (ReadBaseParamsKey(syncParams, param))
      continue;
    if (param.ParamName() == u"DBTITLE")
      syncParams.DBTitle = param.ParamValue();
  }
}

void ReadOperationKeys(TGUIDRemovalKeySettings& syncParams, const TSyncCmdParams& params) {
  for (const TSyncCmdParam& param : params) {
    if (ReadBaseParamsKey(syncParams, param))
      continue;
    if (param.ParamName() == u"REMOVEGUIDNO")
      syncParams.GUIDNoToRemove = CmdIntegerValue(param);
  }
}

void ReadOperationKeys(TInitialSyncOutRetryKeySettings& syncParams, const TSyncCmdParams& params) {
  for (const TSyncCmdParam& param : params) {
    if (ReadBaseParamsKey(syncParams, param))
      continue;
    if (param.ParamName() == u"FILENAME")
      syncParams.FileNameDir = param.ParamValue();
  }
}

void ReadOperationKeys(TSyncUnresolvedKeySettings& syncParams, const TSyncCmdParams& params) {
  for (const TSyncCmdParam& param : params) {
    if (ReadBaseParamsKey(syncParams, param))
      continue;
    if (param.ParamName() == u"UNRESLOGNO")
      syncParams.ProcessLogNo = CmdIntegerValue(param);
  }
}

void ReadTransferKeys(TWebServiceKeySettings& transfer, const TSyncCmdParams& params) {
  for (const TSyncCmdParam& param : params) {
    const QString& name = param.ParamName();
    const QString& value = param.ParamValue();
    if (name == u"WSURL") {
      // WSURL fills WSDL and WSADDR fills URL.
      transfer.WSDL = value;
    } else if (name == u"WSADDR") {
      transfer.URL = value;
    } else if (name == u"WSNAME") {
      transfer.WebServiceName = value;
    } else if (name == u"WSPORTNAME") {
      transfer.Port = value;
    } else if (name == u"WSUSERNAME") {
      transfer.UserName = value;
    } else if (name == u"WSPASSWORD") {
      transfer.Password = value;
    } else if (name == u"WSLOG" || name == u"DEBUG") {
      // DEBUG also switches on access logging.
      transfer.LogWSAccessMessages = true;
    } else if (name == u"PROXYHOST") {
      transfer.ProxyHost = value;
    } else if (name == u"PROXYUSERNAME") {
      transfer.ProxyUserName = value;
    } else if (name == u"PROXYPASSWORD") {
      transfer.ProxyPassword = value;
    } else if (name == u"PROXYPORT") {
      // A port that is not an integer throws; without the key the -1 default stays.
      transfer.ProxyPort = CmdIntegerValue(param);
    } else if (name == u"PROXYUSERNMENCRYPT") {
      transfer.ProxyUserName = CmdDecipheredValue(param);
    } else if (name == u"PROXYPWDENCRYPT") {
      transfer.ProxyPassword = CmdDecipheredValue(param);
    }
  }
}

TLogKeySettings ReadLogKeys(const TSyncCmdParams& params) {
  TLogKeySettings log;
  log.CommandLine = MaskedCommandLine(params);
  // The conflict is checked before any key is read, whatever order the two keys have.
  if (params.HasParam(u"VERBOSE"_s) && params.HasParam(u"LOGERRONLY"_s)) {
    throw Exception(
        u"Cannot have both %1 and %2 in command line."_s.arg(u"VERBOSE"_s, u"LOGERRONLY"_s));
  }
  // IgnoreErrors is never changed here, so errors always stay logged.
  for (const TSyncCmdParam& param : params) {
    const QString& name = param.ParamName();
    if (name == u"VERBOSE") {
      log.IgnoreInformation = false;
    } else if (name == u"LOGSTATUS") {
      log.IgnoreStatus = false;
    } else if (name == u"LOGERRONLY") {
      log.IgnoreWarnings = true;
    } else if (name == u"LOGTOFILE") {
      log.LogToFile = true;
      // LOGTOFILE without a value switches file logging on and leaves the current file name.
      if (param.HasValue())
        log.LogFileName = param.ParamValue();
    } else if (name == u"SAVECACHEONERROR") {
      log.SaveCacheFileOnError = true;
    } else if (name == u"LOGCOMMITINTERVAL") {
      // A negative interval is clamped to 0, an invalid one is ignored, and the last valid one
      // wins.
      if (const auto interval = TryCmdInteger(param.ParamValue())) {
        log.CommitCacheInterval = std::max(*interval, 0);
      }
    }
  }
  // Applied after the loop, so DEBUG overrides LOGCOMMITINTERVAL wherever either appears.
  if (params.HasParam(u"DEBUG"_s)) {
    log.CommitCacheInterval = 0;
    log.SaveCacheFileOnAllLevels = true;
  }
  return log;
}

// ---- Readers on the objects themselves ----

void ConfigureLogFromCmdLine(TBaseLog& log, const TSyncCmdParams& params) {
  log.SetCommandLine(MaskedCommandLine(params));
  // A baseline that ignores everything but errors and warnings; if ReadLogKeys throws below, the
  // log keeps this baseline and the command line.
  log.IgnoreAll(true);
  log.IgnoreErrors(false);
  log.IgnoreWarnings(false);
  const TLogKeySettings keys = ReadLogKeys(params);
  log.IgnoreInformation(keys.IgnoreInformation);
  log.IgnoreStatus(keys.IgnoreStatus);
  log.IgnoreWarnings(keys.IgnoreWarnings);
  log.IgnoreErrors(keys.IgnoreErrors);
  // Keys only switch these on; a false in the struct leaves the log's current setting.
  if (keys.LogToFile)
    log.SetLogToFile(true);
  if (keys.LogFileName)
    log.SetLogFileName(*keys.LogFileName);
  if (keys.SaveCacheFileOnError)
    log.SetSaveCacheFileOnError(true);
  if (keys.CommitCacheInterval)
    log.SetCommitCacheInterval(*keys.CommitCacheInterval);
  if (keys.SaveCacheFileOnAllLevels)
    log.SetSaveCacheFileOn(TSetOfTEventLevel::All());
}

// Snapshot of the live object, to be edited by the readers and compared by the builders.
TSyncBaseParamsKeySettings BaseParamsKeySettingsOf(const TSyncBaseParams& syncParams) {
  TSyncBaseParamsKeySettings settings;
  settings.FileNameDir = syncParams.FileNameDir();
  settings.SyncCheckValEnabled = syncParams.SyncCheckValEnabled();
  settings.StreamBufferSize = syncParams.StreamBufferSize();
  return settings;
}

void ApplyBaseParamsKeySettings(TSyncBaseParams& syncParams,
                                const TSyncBaseParamsKeySettings& settings) {
  // Written back through the object's setters, which do the order-independent normalisation.
  syncParams.SetFileNameDir(settings.FileNameDir);
  syncParams.SetSyncCheckValEnabled(settings.SyncCheckValEnabled);
  syncParams.SetStreamBufferSize(settings.StreamBufferSize);
}

}  // namespace qvpsync
