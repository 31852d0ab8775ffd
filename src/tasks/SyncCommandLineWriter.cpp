/*
 * Turns a database object, a transfer object and an operation's parameters into the command line
 * of an unattended run. Build is the single path: it checks the pointers and the class pairing,
 * snapshots each object's key settings next to those of a new object of the same class, optionally
 * moves the passwords into a TRunSecrets, and joins AUTO, database, operation and transfer keys.
 * GetCommandLine and GetTaskCommandLine differ only in whether Build is given a secrets target.
 */
#include "tasks/SyncCommandLineWriter.h"

#include <QStringList>

#include "Databases/SyncIB.h"
#include "Databases/SyncOracle.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "framework/SyncBaseParams.h"
#include "initialsync/InitialSyncInParams.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/SyncActivateParams.h"
#include "startup/DatabaseKeys.h"
#include "startup/OperationCmdKeys.h"
#include "startup/SyncCmdLineBuilder.h"
#include "startup/WebServiceKeys.h"
#include "syncin/SyncInOutController.h"
#include "syncin/SyncInParams.h"
#include "syncout/SyncOutParams.h"
#include "transfer/SyncFromFile.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Every failed check and every builder error ends here, so callers always see the same message
// prefix.
[[noreturn]] void CannotBuild(const QString& reason) {
  throw Exception(FormatMsg(u"Cannot Build Command Line. Reason: %1"_s, reason));
}

// Puts both class names into the pairing message; the caller decides which object is named first.
QString PairingText(const TCustomSync& a, const TCustomSync& b) {
  return FormatMsg(u"%1 cannot be paired with %2"_s, a.ClassName(), b.ClassName());
}

// The operation keys of the parameters, whichever operation they belong to.
QString OperationKeys(const TSyncBaseParams& params) {
  // The casts are tried in a fixed order and the first match wins; each branch turns the
  // parameters into their operation's key settings before writing them.
  if (const auto* p = dynamic_cast<const TSyncOutParams*>(&params))
    return WriteOperationKeys(SyncOutKeySettingsOf(*p));
  if (const auto* p = dynamic_cast<const TSyncInParams*>(&params))
    return WriteOperationKeys(SyncInKeySettingsOf(*p));
  if (const auto* p = dynamic_cast<const TSyncInOutParams*>(&params))
    return WriteOperationKeys(SyncInOutKeySettingsOf(*p));
  if (const auto* p = dynamic_cast<const TSyncActivateParams*>(&params))
    return WriteOperationKeys(SyncActivateKeySettingsOf(*p));
  if (const auto* p = dynamic_cast<const TInitialSyncOutParams*>(&params))
    return WriteOperationKeys(InitialSyncOutKeySettingsOf(*p));
  if (const auto* p = dynamic_cast<const TInitialSyncInParams*>(&params))
    return WriteOperationKeys(InitialSyncInKeySettingsOf(*p));
  // Parameters of none of these classes give no operation keys; Build rejects such parameters
  // before it gets this far.
  return {};
}

}  // namespace

// Stores the pointers as given; null pointers are accepted here and only rejected when Build runs.
TSyncCommandLineWriter::TSyncCommandLineWriter(TSyncBaseParams* aSyncParams, TBaseLog* aLog,
                                               TCustomSync* aTransferMethod, TSyncBaseDB* aDBInfo)
    : FSyncParams(aSyncParams), FLog(aLog), FTransferMethod(aTransferMethod), FDBInfo(aDBInfo) {}

QString TSyncCommandLineWriter::ActionName() {
  return u"CMDLINEWRITER"_s;
}

QString TSyncCommandLineWriter::GetCommandLine() const {
  // With no secrets target, Build leaves the passwords in the keys.
  return Build(nullptr);
}

TTaskCommandLine TSyncCommandLineWriter::GetTaskCommandLine() const {
  TTaskCommandLine result;
  // Build fills result.Secrets while it writes the keys, so both come from one pass over the same
  // objects.
  result.Keys = Build(&result.Secrets);
  return result;
}

QString TSyncCommandLineWriter::DatabaseName() const {
  if (!FDBInfo)
    return {};
  const QString title = FDBInfo->DBPathTitle();
  // An empty path title falls back to the path; without a database the name is empty rather than
  // an error.
  return title.isEmpty() ? FDBInfo->DBPath() : title;
}

QString TSyncCommandLineWriter::Build(TRunSecrets* secrets) const {
  if (!FLog)
    CannotBuild(u"Log unknown or undefined"_s);
  if (!FDBInfo)
    CannotBuild(u"Database type unknown or undefined"_s);
  if (!FTransferMethod)
    CannotBuild(u"Transfer unknown or undefined"_s);
  if (!FSyncParams)
    CannotBuild(u"Process Parameters unknown or undefined"_s);

  QStringList errors;
  // The || chain stops at the first object whose settings fail, so later objects are not checked
  // in that case.
  if (!FDBInfo->SettingsAreValid(errors) || !FTransferMethod->SettingsAreValid(errors) ||
      !FSyncParams->SettingsAreValid(errors))
    CannotBuild(errors.join(u'\n'));

  // These class tests decide both which defaults the keys are compared against and which pairings
  // are allowed.
  const bool oracle = dynamic_cast<const TSyncOracle*>(FDBInfo) != nullptr;
  if (!oracle && !dynamic_cast<const TSyncIB*>(FDBInfo))
    CannotBuild(u"Database type unknown or undefined"_s);
  const auto* webService = dynamic_cast<const TSyncWebService*>(FTransferMethod);
  if (!webService && !dynamic_cast<const TSyncFromFile*>(FTransferMethod))
    CannotBuild(u"Transfer unknown or undefined"_s);
  const bool syncIn = dynamic_cast<const TSyncInParams*>(FSyncParams) != nullptr;
  const bool inOrOut = syncIn || dynamic_cast<const TSyncOutParams*>(FSyncParams) ||
                       dynamic_cast<const TSyncInOutParams*>(FSyncParams);
  const bool initialIn = dynamic_cast<const TInitialSyncInParams*>(FSyncParams) != nullptr;
  if (!inOrOut && !initialIn && !dynamic_cast<const TSyncActivateParams*>(FSyncParams) &&
      !dynamic_cast<const TInitialSyncOutParams*>(FSyncParams))
    CannotBuild(u"Sync Process unknown or undefined"_s);
  // Oracle runs only Sync In, Sync Out and Sync In & Out; the other operations are refused before
  // any key is written.
  if (oracle && !inOrOut)
    CannotBuild(PairingText(*FSyncParams, *FDBInfo));
  if (webService && initialIn)
    CannotBuild(PairingText(*FTransferMethod, *FSyncParams));

  try {
    // The defaults: a new object of the same class.
    TDatabaseKeySettings db = SnapshotDatabaseKeys(*FDBInfo);
    // A new object without an owner supplies the defaults: WriteDatabaseKeys writes only what
    // differs from them.
    std::unique_ptr<TSyncBaseDB> newDB;
    if (oracle)
      newDB = CreateSync<TSyncOracle>(nullptr);
    else
      newDB = CreateSync<TSyncIB>(nullptr);
    const TDatabaseKeySettings dbDefaults = SnapshotDatabaseKeys(*newDB);
    std::optional<TWebServiceKeySettings> ws;
    if (webService)
      ws = WebServiceKeySettingsOf(*webService);
    // Deviation: a scheduled task keeps no password, neither in clear nor enciphered with the
    // fixed key: its command line is visible to every user of the machine (/proc/<pid>/cmdline)
    // and a fixed key protects nothing. The passwords go to the task's secrets file instead, the
    // server password with them, so the scheduled run has every setting the wizard made.
    if (secrets) {
      // The passwords are copied out before they are blanked; setting db.Password to the default
      // value makes the database password drop out of the written keys.
      secrets->DBPassword = db.Password;
      secrets->ServerPassword = db.ServerPassword;
      db.Password = dbDefaults.Password;
      if (ws) {
        secrets->WSPassword = ws->Password;
        secrets->ProxyPassword = ws->ProxyPassword;
        ws->Password.clear();
        ws->ProxyPassword.clear();
      }
    }

    // The parts always come in this order: AUTO, database keys, operation keys, transfer keys.
    TCmdLineTextBuilder keys;
    keys.AddKey(u"AUTO"_s);
    keys.AddText(WriteDatabaseKeys(db, dbDefaults));
    keys.AddText(OperationKeys(*FSyncParams));
    if (ws) {
      const std::unique_ptr<TSyncWebService> newTransfer = CreateSync<TSyncWebService>(nullptr);
      const TWebServiceKeySettings defaults = WebServiceKeySettingsOf(*newTransfer);
      keys.AddText(WriteTransferKeys(*ws, defaults, syncIn));
    } else if (syncIn) {
      // With the directory transfer, only Sync In gets a transfer key, the parameters' file
      // folder; other operations write no transfer keys.
      keys.AddText(WriteDirectoryTransferKeys(FSyncParams->FileNameDir()));
    }
    return keys.Text();
  } catch (const Exception& e) {
    // Builder errors are rethrown with the same prefix as the checks above, carrying the builder's
    // message as the reason.
    CannotBuild(e.Message());
  }
}

}  // namespace qvpsync
