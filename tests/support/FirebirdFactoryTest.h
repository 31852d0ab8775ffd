#pragma once

#include <QString>
#include <memory>

#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "support/FirebirdDbTest.h"

namespace qvpsync {

// The test's own database reached as an operation reaches it: a database object (FDB) and the
// data-module factory over it (FFactory). TearDown releases both before the database copy goes.
class TFirebirdFactoryTest : public TFirebirdDbTest {
protected:
  void TearDown() override;

  // FDB: a new database object for the test's database (or `path`), logging in as `user` with
  // `password` (SysdbaPassword() when empty).
  void MakeDB(const QString& user = QStringLiteral("SYSDBA"), const QString& password = QString(),
              const QString& path = QString());
  // FFactory: a new data-module factory over FDB.
  void MakeFactory();
  // MakeDB() and MakeFactory(), then connects as SYSDBA and starts a transaction.
  void OpenAsSYSDBA();

  TdmSyncDBConnection& Conn() { return FFactory->ConnectionDM(); }

  std::unique_ptr<TSyncIB> FDB;
  std::unique_ptr<TSyncDMFactoryBase> FFactory;
};

// The same, connected as SYSDBA inside a transaction from SetUp on.
class TFirebirdSysdbaTest : public TFirebirdFactoryTest {
protected:
  void SetUp() override;
};

}  // namespace qvpsync
