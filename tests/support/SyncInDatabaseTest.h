#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "log/SyncLog.h"
#include "schema/SyncMetadata.h"
#include "support/Fakes.h"
#include "support/FirebirdFactoryTest.h"
#include "syncin/SyncInApplier.h"

namespace qvpsync {

// An activated test database connected as the synchronization user, with its metadata and a
// Sync In record engine on the open transaction.
class TSyncInDatabaseTest : public TFirebirdFactoryTest {
protected:
  QString Variant() const override;
  // Releases the engine, metadata and log before the database (derived fixtures release what
  // uses the engine first).
  void TearDown() override;

  // asCopy: this database is copy 2 and the sender the primary 1; else the primary receiving
  // from copy 2.
  void OpenSyncIn(bool asCopy = false, int cacheSize = 100000);

  // Rows of a query on the engine's own transaction, columns joined by '|', null "<null>".
  QStringList Rows(const QString& sql);
  void Exec(const QString& sql);

  test::TLogTestEnvironment FEnv;
  std::unique_ptr<TSyncLog> FLog;
  std::unique_ptr<TSyncMetaData> FMeta;
  std::unique_ptr<TSyncInApplier> FApplier;
  TSyncInSender FSender;
  QStringList FLogLines;
};

}  // namespace qvpsync
