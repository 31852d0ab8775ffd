/*
 * Opens an activated test database as the synchronization user. It wires up the metadata loaded
 * from that database, a log that copies each line into FLogLines, and a Sync In applier on the
 * open transaction. Rows and Exec run SQL through the factory's data sets on that same
 * transaction.
 */
#include "support/SyncInDatabaseTest.h"

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "schema/MetaDataLoader.h"
#include "schema/dmMetaData.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

QString TSyncInDatabaseTest::Variant() const {
  return u"activated,syncuser"_s;
}

void TSyncInDatabaseTest::TearDown() {
  // The applier was built over the metadata, log and factory, so it is released before them.
  FApplier.reset();
  FMeta.reset();
  FLog.reset();
  TFirebirdFactoryTest::TearDown();
}

void TSyncInDatabaseTest::OpenSyncIn(bool asCopy, int cacheSize) {
  if (asCopy)
    ExecSql(u"SET GENERATOR SYNCDBGUIDNO_PTR TO 2"_s);
  MakeDB();
  MakeFactory();
  Conn().ConnectAsSYNCUSER();
  Conn().StartTransaction();
  FDB->RefreshInfo(FFactory->dmSyncInfo(), Conn().GetAgencyNo());
  FMeta = CreateSyncMetaData(nullptr, FDB->DatabaseTypeName());
  FMeta->SetDatabaseInfo(MetaDataDBInfoFrom(*FDB));
  FMeta->SetdmMetaData(dmMetaData(*FFactory));
  FMeta->LoadFromDatabase();
  FLog = FEnv.MakeLog();
  FLog->SetOnLogChange([this](TEventLevel, const QString& text) { FLogLines.append(text); });
  FApplier = std::make_unique<TSyncInApplier>(*FFactory, *FMeta, *FDB, FLog.get(), cacheSize);
  FSender = {};
  // The sender is the other side: 1 when this database is copy 2, otherwise 2.
  FSender.GuidNo = asCopy ? 1 : 2;
  FLogLines.clear();
}

QStringList TSyncInDatabaseTest::Rows(const QString& sql) {
  auto query = FFactory->DataSetFactory().MakeDataSetWrapper(dstQuery);
  query->SetSQL({sql});
  query->Open();
  QStringList rows;
  for (; !query->Eof(); query->Next()) {
    QStringList cells;
    for (int i = 0; i < query->FieldCount(); ++i)
      cells.append(query->Fields(i).IsNull() ? u"<null>"_s : query->Fields(i).AsString().trimmed());
    rows.append(cells.join(u'|'));
  }
  return rows;
}

void TSyncInDatabaseTest::Exec(const QString& sql) {
  auto exec = FFactory->DataSetFactory().MakeDataSetWrapper(dstExec);
  exec->SetSQL({sql});
  exec->ExecSQL();
}

}  // namespace qvpsync
