#pragma once

#include "framework/SyncBaseDBController.h"

namespace qvpsync {

class TSyncBaseDB;

// Reads afresh what the desktop shows of a database, and proves a login: connects (which fills the
// driver information), starts a transaction, refreshes the database information for the
// connection's agency, loads the last-synchronized information of the identities, and sets the
// database's read-only mode: with the check value enabled on the database object and active
// identities, read-only exactly when the database's check value differs from the one this machine
// keeps for its path. Disconnects at the end.
//
// A database that does not exist is no failure: the object is marked (DatabaseExists() false,
// information cleared) and the run succeeds. Any other failure rolls back, disconnects and ends
// the run as Execute says (the desktop sets RaiseOnError).
//
// Changes nothing in the database, so it takes no run lock. Thread of its caller.
class TSyncRefreshController : public TSyncBaseDBController {
public:
  // db must outlive the controller; it is the controller's database object.
  TSyncRefreshController(TCustomSync* aParent, TSyncBaseDB& db);
  QString GetActionName() const override;  // "REFRESH"

  // Connects only as far as the driver list needs and disconnects; the database object's
  // DriverInfo holds the list afterwards. Throws what connecting throws.
  void RefreshDriverInfo();

protected:
  void AfterCreated() override;
  bool ChangesDatabase() const override { return false; }
  void Process() override;
  void AddOverallProgressIndicators(QStringList& list) override;

private:
  TSyncBaseDB& FDB;
};

}  // namespace qvpsync
