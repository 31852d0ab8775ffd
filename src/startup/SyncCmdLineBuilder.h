#pragma once

#include <QString>
#include <QStringList>

#include "startup/CmdKeySettings.h"

namespace qvpsync {

// Collects keys for a command line stored as text (a scheduled task): KEY, KEY:value with the
// value through QuoteIfBlank, or KEY:"value" always quoted. Text() joins them with single blanks.
// The text tokenizer (TSyncCmdParams) reads the result back to the same values.
class TCmdLineTextBuilder {
public:
  void AddKey(const QString& name);
  // Throws Exception when value contains a double quote: no command line can carry one.
  void AddValue(const QString& name, const QString& value);
  void AddQuotedValue(const QString& name, const QString& value);
  // Writes value enciphered (password cipher). Throws Exception when value has characters above
  // U+00FF, which the cipher cannot carry.
  void AddEnciphered(const QString& name, const QString& value);
  // Appends text that is already a sequence of keys (another builder's output).
  void AddText(const QString& keys);

  bool IsEmpty() const noexcept { return FParts.isEmpty(); }
  QString Text() const;

private:
  QStringList FParts;
};

// The builders turn configured settings back into keys. Each compares the settings with those of
// a new object of the same class (defaults) and writes only what differs; the result is trimmed,
// its keys separated by single blanks. They throw Exception for a value no command line can
// carry (see TCmdLineTextBuilder).

// DBUSERNAME, DBPWDENCRYPT (never a clear password), MYGUID, DISABLECACHE, CACHEFILE; then for
// InterBase DBALIAS when the alias differs, else DBPATH; for Oracle DBTYPE:ORACLE and DBPATH.
QString WriteDatabaseKeys(const TDatabaseKeySettings& db, const TDatabaseKeySettings& defaults);

// "SYNCOP:..." for the operation, BUFFERSIZE, then the operation's own keys.
QString WriteOperationKeys(const TSyncOutKeySettings& syncParams,
                           const TSyncOutKeySettings& defaults = {});
QString WriteOperationKeys(const TSyncInKeySettings& syncParams,
                           const TSyncInKeySettings& defaults = {});
// The Sync In part followed by the Sync Out part.
QString WriteOperationKeys(const TSyncInOutKeySettings& syncParams,
                           const TSyncInOutKeySettings& defaults = {});
QString WriteOperationKeys(const TInitialSyncInKeySettings& syncParams,
                           const TInitialSyncInKeySettings& defaults = {});
// DBTITLE, ISOFNAME and EXCLUDECCDATA of the first new database, when there is one.
QString WriteOperationKeys(const TInitialSyncOutKeySettings& syncParams,
                           const TInitialSyncOutKeySettings& defaults = {});
QString WriteOperationKeys(const TSyncActivateKeySettings& syncParams,
                           const TSyncActivateKeySettings& defaults = {});
// Identity removal writes no operation keys, not even SYNCOP.

// Web-service transfer: "SYNCINMETH:WEBSVCMETH" for Sync In parameters, else "SYNCTRANS:WEBSVC";
// then the settings that differ (WSPASSWORD in clear text, the proxy user and password
// enciphered).
QString WriteTransferKeys(const TWebServiceKeySettings& transfer,
                          const TWebServiceKeySettings& defaults, bool forSyncInParams);
// Directory transfer with Sync In parameters: FILEMETH with their FileNameDir when it has a
// file-name part, else DIRMETH (always written; the command line reads the same value from
// FILENAME/DIRNAME). With other parameters it writes nothing.
QString WriteDirectoryTransferKeys(const QString& syncInFileNameDir);

// True when path names a file: it has text after its last '/'.
bool HasFileNamePart(const QString& path);

}  // namespace qvpsync
