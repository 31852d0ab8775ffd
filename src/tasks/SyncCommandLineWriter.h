#pragma once

#include <QString>

#include "startup/SecretsFile.h"

namespace qvpsync {

class TBaseLog;
class TCustomSync;
class TSyncBaseDB;
class TSyncBaseParams;

// The keys of a run without its passwords, and the passwords apart: what a scheduled task keeps
// (the keys in the task, the passwords in its secrets file).
struct TTaskCommandLine {
  QString Keys;         // "AUTO ..." as GetCommandLine, without DBPWDENCRYPT, WSPASSWORD,
                        // PROXYPWDENCRYPT
  TRunSecrets Secrets;  // the database, server, web-service and proxy passwords
};

// Writes the command line of an unattended run for configured objects: "AUTO", the database
// keys, the operation keys and the transfer keys (SyncCmdLineBuilder.h), each part with what
// differs from a new object of the same class.
//
// Before writing, in this order, each failure throws Exception "Cannot Build Command Line.
// Reason: %1": a log ("Log unknown or undefined"), a database ("Database type unknown or
// undefined"), a transfer ("Transfer unknown or undefined") and parameters ("Process Parameters
// unknown or undefined") are given; the database's, the transfer's and the parameters'
// SettingsAreValid (the first that fails gives its lines); the database is InterBase or Oracle,
// the transfer the directory or the web-service transfer, the parameters those of Sync In, Sync
// Out, Sync In & Out, Sync Activate, Initial Sync Out or Initial Sync In; an Oracle database runs
// only Sync In, Sync Out and Sync In & Out, and the web-service transfer all but Initial Sync In
// ("%1 cannot be paired with %2" with the two class names). A value no command line can carry
// (a double quote; a password the cipher cannot encipher) fails with the builders' message as
// the reason.
//
// The objects must outlive the writer; it does not change them.
class TSyncCommandLineWriter {
public:
  TSyncCommandLineWriter(TSyncBaseParams* aSyncParams, TBaseLog* aLog,
                         TCustomSync* aTransferMethod, TSyncBaseDB* aDBInfo);

  // "CMDLINEWRITER".
  static QString ActionName();

  // The whole command line, passwords included as the builders write them (the database and
  // proxy passwords enciphered, the web-service password in clear text).
  QString GetCommandLine() const;
  // The command line without passwords, and the passwords.
  TTaskCommandLine GetTaskCommandLine() const;

  // The database's alias (its path title), else its path: what the task names as its database.
  QString DatabaseName() const;

private:
  // Checks the objects (see above) and builds the keys; secrets go to `secrets` when it is given,
  // else into the keys.
  QString Build(TRunSecrets* secrets) const;

  TSyncBaseParams* FSyncParams;
  TBaseLog* FLog;
  TCustomSync* FTransferMethod;
  TSyncBaseDB* FDBInfo;
};

}  // namespace qvpsync
