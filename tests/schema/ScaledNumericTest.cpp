// Scaled numerics: a dialect-1 NUMERIC(9,2) is an INTEGER with scale -2 in the catalogue. Read as
// a plain integer its decimals would be lost; it travels as a currency value instead.
#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/ScaledDecimal.h"
#include "Databases/SyncDBConnection.h"
#include "schema/MetaDataLoader.h"
#include "schema/SyncMetaDataCache.h"
#include "schema/SyncMetadata.h"
#include "schema/dmMetaData.h"
#include "support/FirebirdFactoryTest.h"
#include "support/Printers.h"
#include "syncfile/SyncStreamConsts.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncStreamWriter.h"
#include "syncfile/SyncValue.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// Currency values carry four decimals.
constexpr int CurrencyScale = -4;

// Adds a NUMERIC(9,2) column to HOMEHOST, sets it to 12.34 on row 1, and then opens the database
// object and the factory. This order lets the catalogue read see the new column.
class TScaledNumericTest : public TFirebirdFactoryTest {
protected:
  void SetUp() override {
    TFirebirdFactoryTest::SetUp();
    // The base set-up may skip the test or fail; returning here keeps the SQL from running without
    // a database.
    if (IsSkipped() || HasFatalFailure())
      return;
    ExecSql(u"ALTER TABLE HOMEHOST ADD AMOUNT92 NUMERIC(9,2)"_s);
    ExecSql(u"UPDATE HOMEHOST SET AMOUNT92 = 12.34 WHERE HOMEHOSTNO = 1"_s);
    MakeDB();
    MakeFactory();
    ASSERT_TRUE(Conn().Connect());
    Conn().StartTransaction();
    // Fills in the version information that MetaDataDBInfoFrom passes to a load.
    FDB->RefreshInfo(FFactory->dmSyncInfo(), Conn().GetAgencyNo());
  }

  // Follows the same order as the fixture's NewMetaData: info, catalogue source, then load.
  std::unique_ptr<TSyncMetaData> LoadMetaData() {
    auto meta = CreateSyncMetaData(nullptr, FDB->DatabaseTypeName());
    meta->SetDatabaseInfo(MetaDataDBInfoFrom(*FDB));
    meta->SetdmMetaData(dmMetaData(*FFactory));
    meta->LoadFromDatabase();
    return meta;
  }

  // AsFMTBcd keeps the stored scale, so 12.34 comes back as value 1234 at scale -2.
  TScaledDecimal ReadAmount() {
    auto query = FFactory->DataSetFactory().MakeDataSetWrapper(dstQuery);
    query->SetSQL({u"SELECT AMOUNT92 FROM HOMEHOST WHERE HOMEHOSTNO = 1"_s});
    query->Open();
    EXPECT_FALSE(query->Eof());
    const TScaledDecimal value = query->FieldByName(u"AMOUNT92"_s).AsFMTBcd();
    query->Close();
    return value;
  }
};

TEST_F(TScaledNumericTest, ScaledIntegerColumnIsCurrency) {
  auto meta = LoadMetaData();
  const TSyncTableDef* table = meta->FindSyncTable(u"HOMEHOST"_s);
  ASSERT_NE(table, nullptr);
  const TSyncField* amount = table->FindField(u"AMOUNT92");
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->FieldType(), FieldType::ftCurrency);
  // The same code 7 appears as ";7;" in stream field lists, for example "BALANCE;7;0".
  EXPECT_EQ(amount->FieldType(), 7);
  // Reported as a positive count of decimals, while the catalogue stores -2.
  EXPECT_EQ(amount->Scale(), 2);
  // NUMERIC above 9 digits is a double in dialect 1: a float with its scale kept.
  const TSyncField* credit = meta->FindSyncTable(u"PROFILE"_s)->FindField(u"CREDITLIMIT");
  ASSERT_NE(credit, nullptr);
  EXPECT_EQ(credit->FieldType(), FieldType::ftFloat);
  EXPECT_EQ(credit->Scale(), 2);
  // The cache keeps type and scale.
  QTemporaryDir dir;
  const QString file = dir.filePath(u"cache.dat"_s);
  // Saves to a file and loads that file into fresh metadata, so type and scale are checked after a
  // round trip.
  meta->SaveToFile(file);
  auto cached = CreateSyncMetaData(nullptr, FDB->DatabaseTypeName());
  cached->SetDatabaseInfo(MetaDataDBInfoFrom(*FDB));
  cached->SetdmMetaData(dmMetaData(*FFactory));
  cached->LoadFromFile(file);
  const TSyncField* fromCache = cached->FindSyncTable(u"HOMEHOST"_s)->FindField(u"AMOUNT92");
  ASSERT_NE(fromCache, nullptr);
  EXPECT_EQ(fromCache->FieldType(), FieldType::ftCurrency);
  EXPECT_EQ(fromCache->Scale(), 2);
}

// 12.34 read from the database, written to a sync stream, read back and stored again is 12.34.
TEST_F(TScaledNumericTest, ValueTravelsThroughTheStreamWithItsDecimals) {
  const TScaledDecimal read = ReadAmount();
  EXPECT_EQ(read.ToString(), u"12.34"_s);

  QBuffer buffer;
  ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
  {
    TSyncStreamWriter writer(&buffer);
    // Currency carries four decimals, so 1234 at scale -2 is rescaled to 123400 at scale -4 before
    // writing.
    writer.WriteTypedValue(TSyncValue::FromCurrency(RescaleScaledDecimal(read, CurrencyScale)));
  }
  ASSERT_TRUE(buffer.seek(0));
  TSyncStreamReader reader(&buffer);
  const TSyncValue value = reader.ReadField(u"AMOUNT92");
  ASSERT_EQ(value.Code(), FieldType::ftCurrency);
  ASSERT_FALSE(value.IsNull());
  // The reverse rescale turns 123400 at scale -4 back into 1234 at scale -2.
  const TScaledDecimal received{RescaleScaledDecimal({value.AsCurrency(), CurrencyScale}, -2), -2};
  EXPECT_EQ(received.ToString(), u"12.34"_s);

  auto clear = FFactory->DataSetFactory().MakeDataSetWrapper(dstExec);
  // Clears the value first, so the final read proves that the parameter update wrote 12.34.
  clear->SetSQL({u"UPDATE HOMEHOST SET AMOUNT92 = 0 WHERE HOMEHOSTNO = 1"_s});
  clear->ExecSQL();
  ASSERT_EQ(ReadAmount().Value, 0);
  auto update = FFactory->DataSetFactory().MakeDataSetWrapper(dstExec);
  update->SetSQL({u"UPDATE HOMEHOST SET AMOUNT92 = :AMOUNT WHERE HOMEHOSTNO = 1"_s});
  update->ParamByName(u"AMOUNT"_s).SetAsFMTBcd(received);
  // ExecSQL returns the number of rows changed; only row 1 matches.
  EXPECT_EQ(update->ExecSQL(), 1);
  EXPECT_EQ(ReadAmount(), (TScaledDecimal{1234, -2}));
}

}  // namespace
}  // namespace qvpsync
