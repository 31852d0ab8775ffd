#pragma once

#include <QDate>
#include <QString>

#include "framework/SyncBaseDBController.h"

namespace qvpsync {

class TSyncActivateParams;
class TSyncTableDef;
class TdmSyncActivate;

// Message numbers of Sync Activate (a database that is not sync enabled: MsgNoSyncNotEnabled).
inline constexpr int ActivateAlreadyActivatedMsgNo = 21;
inline constexpr int ActivateCentralizedMsgNo = 22;
inline constexpr int ActivateInterfaceIDDefaultMsgNo = 37;
inline constexpr int ActivatePrimaryGUIDRecordMsgNo = 84;
inline constexpr int ActivateInvalidDatabaseNameMsgNo = 85;

// Sync Activate: makes a sync-enabled database the primary of a new group. In one transaction it
// creates the database's own identity (number 1, primary, active), stamps every record of every
// synchronized table with identity "database 1, own key", points the agency's inventory
// instances and the identity generators at 1 and stores a new check value; a failure leaves the
// database as it was. InterBase/Firebird databases only.
//
// PreProcess connects as the database object's user and refuses, each with a logged error that
// raises: a database that is not sync enabled (17), already activated (21), centralized (22),
// whose interface-identifier default would create duplicates (37), or an empty title (85).
// Process connects as SYNCUSER and does the work; PostProcess disconnects. Every failure closes
// the connection. The run lock of the base class keeps two runs on one database apart.
class TSyncActivateController : public TSyncBaseDBController {
public:
  // Defined where the base's owned types are complete.
  explicit TSyncActivateController(TCustomSync* aParent);
  ~TSyncActivateController() override;
  QString GetActionName() const override;

protected:
  void PreProcess() override;
  void Process() override;
  void PostProcess() override;
  // "Connecting to Database", "Validating Database", "Sync Activating Tables...", "Finishing
  // Process".
  void AddOverallProgressIndicators(QStringList& list) override;

  // Creates the identity row and stamps the tables; returns the new identity text. Requires an
  // open transaction as SYNCUSER.
  QString ActivateTables();
  void ActivateTable(const TSyncTableDef& table);

private:
  TSyncActivateParams& ActivateParams();
  QString CreatePrimaryGUIDRecord();
  void ValidateDatabase();
  // The activation data module; throws Exception for a kind without activation.
  TdmSyncActivate& ActivateDM();

  QDate FServerToday;  // asked of the server once, at the first dated table
};

}  // namespace qvpsync
