/*
 * Sets up the database object and data-module factory through which a test reaches its copy of the
 * database. SetUp of the SYSDBA fixture also opens a connection and a transaction.
 */
#include "support/FirebirdFactoryTest.h"

#include "Databases/SyncDBConnection.h"

namespace qvpsync {

// The factory is released before the FDB it was made over, and both go before the base TearDown
// deletes the database copy.
void TFirebirdFactoryTest::TearDown() {
  FFactory.reset();
  FDB.reset();
  TFirebirdDbTest::TearDown();
}

void TFirebirdFactoryTest::MakeDB(const QString& user, const QString& password,
                                  const QString& path) {
  FDB = CreateSync<TSyncIB>(nullptr);
  FDB->SetUserName(user);
  FDB->SetPassword(password.isEmpty() ? SysdbaPassword() : password);
  FDB->SetDBPath(path.isEmpty() ? DbPath() : path);
}

void TFirebirdFactoryTest::MakeFactory() {
  FFactory = CreateDMFactory(FDB.get());
}

void TFirebirdFactoryTest::OpenAsSYSDBA() {
  MakeDB();
  MakeFactory();
  Conn().ConnectAsSYSDBA();
  Conn().StartTransaction();
}

void TFirebirdSysdbaTest::SetUp() {
  TFirebirdFactoryTest::SetUp();
  // A skipped test or a failed base setup has no database to open.
  if (IsSkipped() || HasFatalFailure())
    return;
  OpenAsSYSDBA();
}

}  // namespace qvpsync
