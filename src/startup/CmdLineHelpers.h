#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

#include "startup/CmdKeySettings.h"
#include "startup/SyncCmdParams.h"

namespace qvpsync {

class TBaseLog;
class TSyncBaseParams;

// ---- Keys accepted per run type ---------------------------------------------------------------
// Run types as the main sequence numbers them: 1 interactive, 2 command line (AUTO), 3 service.
// After the run type is known every other key is removed with TSyncCmdParams::Filter.

// Keys every run type accepts; the whole list for the service run type.
QStringList CommonCmdKeys();
// Interactive run type: the common keys plus the login keys.
QStringList InteractiveCmdKeys();
// Command-line run type (AUTO): the interactive keys plus the operation and transfer keys.
QStringList CommandLineCmdKeys();
// The list for run type 1, 2 or 3. Throws EDeveloperException for any other value.
QStringList AcceptedCmdKeysForRunType(int runType);

// ---- Text of a command line ---------------------------------------------------------------------

// value in double quotes when it contains a blank, else unchanged (quotes inside stay as they are).
QString QuoteIfBlank(const QString& value);
// True for the keys whose values the masked command line hides (passwords, enciphered values).
bool IsMaskedCmdKey(const QString& name);
// The command line as the run log shows it: for each key a blank and its name, and when it has a
// value ":" and "<xxxx>" for a masked key, else QuoteIfBlank(value). Starts with a blank.
QString MaskedCommandLine(const TSyncCmdParams& params);

// ---- Values
// ---------------------------------------------------------------------------------------

// A decimal integer with an optional sign; nullopt for anything else or out of range.
std::optional<int> TryCmdInteger(const QString& value);
std::optional<qint64> TryCmdInteger64(const QString& value);
// The value of a key that must be an integer. Throws EConvertError naming the key and value.
int CmdIntegerValue(const TSyncCmdParam& param);
// The value of an enciphered key, deciphered. Throws EConvertError naming the key.
QString CmdDecipheredValue(const TSyncCmdParam& param);

// ---- Run-wide keys (read before the command line is filtered) -------------------------------

// Value of the first MYGUID key, trimmed; empty when there is none.
QString MyGUIDFromCmdLine(const TSyncCmdParams& params);
// The status-message interval in milliseconds that the command line asks for: 0 with DEBUG,
// else the first STATUSMSGINTERVAL value that is a 64-bit integer (negative gives 0); nullopt
// when neither applies and the default stays.
std::optional<qint64> StatusMessageIntervalFromCmdLine(const TSyncCmdParams& params);

// ---- Database kind ------------------------------------------------------------------------------

// The kind DBTYPE asks for: the last DBTYPE whose value is exactly "IB" or "ORACLE", else
// InterBase.
TDatabaseKind DatabaseKindFromCmdLine(const TSyncCmdParams& params);
// Appends a reason line for every DBTYPE value other than "IB" and "ORACLE"; true when it
// appended none. Part of the command-line controller's own settings check (message number 11).
bool CheckDatabaseTypeKeys(const TSyncCmdParams& params, QStringList& errors);

// ---- Key readers ------------------------------------------------------------------------------
// Each applies the keys in command-line order to a snapshot of its target (see
// CmdKeySettings.h). Conversion failures of keys that must be numbers or dates, and enciphered
// values that are not hexadecimal, throw EConvertError; the keys before it are then applied.

// DBUSERNAME/USERNAME, DBPASSWORD/PASSWORD, DBPWDENCRYPT, SERVERPASSWORD, SERVERPWDENCRYPT,
// DBPATH/DATABASE, MYGUID, DISABLECACHE, REFRESHCACHE, CACHEFILE, CVOFF, DBALIAS (InterBase).
void ReadDatabaseKeys(TDatabaseKeySettings& db, const TSyncCmdParams& params);

// One overload per operation. Every operation reads CVOFF and BUFFERSIZE.
void ReadOperationKeys(TSyncOutKeySettings& syncParams, const TSyncCmdParams& params);
void ReadOperationKeys(TSyncInKeySettings& syncParams, const TSyncCmdParams& params);
// Each key goes to the Sync In part and the Sync Out part; CVOFF and BUFFERSIZE also to the
// combined object.
void ReadOperationKeys(TSyncInOutKeySettings& syncParams, const TSyncCmdParams& params);
void ReadOperationKeys(TInitialSyncInKeySettings& syncParams, const TSyncCmdParams& params);
// After all other keys: a DBTITLE adds one new database with the last DBTITLE, the last ISOFNAME
// and EXCLUDECCDATA.
void ReadOperationKeys(TInitialSyncOutKeySettings& syncParams, const TSyncCmdParams& params);
void ReadOperationKeys(TSyncActivateKeySettings& syncParams, const TSyncCmdParams& params);
// REMOVEGUIDNO (an integer, else EConvertError).
void ReadOperationKeys(TGUIDRemovalKeySettings& syncParams, const TSyncCmdParams& params);
// FILENAME: the initial sync file.
void ReadOperationKeys(TInitialSyncOutRetryKeySettings& syncParams, const TSyncCmdParams& params);
// UNRESLOGNO (an integer, else EConvertError): the one entry to process.
void ReadOperationKeys(TSyncUnresolvedKeySettings& syncParams, const TSyncCmdParams& params);

// Web-service transfer: WSURL, WSADDR, WSNAME, WSPORTNAME, WSUSERNAME, WSPASSWORD, WSLOG/DEBUG,
// PROXYHOST, PROXYUSERNAME, PROXYPASSWORD, PROXYPORT, PROXYUSERNMENCRYPT, PROXYPWDENCRYPT.
void ReadTransferKeys(TWebServiceKeySettings& transfer, const TSyncCmdParams& params);

// The log keys: VERBOSE, LOGSTATUS, LOGERRONLY, LOGTOFILE, SAVECACHEONERROR, LOGCOMMITINTERVAL,
// DEBUG. Throws Exception "Cannot have both VERBOSE and LOGERRONLY in command line." when both
// are present. ConfigureLogFromCmdLine sets the log's CommandLine and default filter first, then
// applies this.
TLogKeySettings ReadLogKeys(const TSyncCmdParams& params);

// ---- Readers on the objects themselves -----------------------------------------------------

// Configures the run log from the command line: CommandLine := MaskedCommandLine; only errors and
// warnings reach the log file; then the log keys (ReadLogKeys). Throws Exception for VERBOSE with
// LOGERRONLY, after CommandLine and the default filter were set.
void ConfigureLogFromCmdLine(TBaseLog& log, const TSyncCmdParams& params);

// The settings every parameter object has, and back. Each operation's snapshot and apply
// functions (beside its parameter class) use these for the shared part.
TSyncBaseParamsKeySettings BaseParamsKeySettingsOf(const TSyncBaseParams& syncParams);
void ApplyBaseParamsKeySettings(TSyncBaseParams& syncParams,
                                const TSyncBaseParamsKeySettings& settings);

}  // namespace qvpsync
