// The fail flag stored in KORDO_SETTINGS and the maintenance module that sets and clears it, on
// real fixture databases.
#include <gtest/gtest.h>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/SyncDBConnection.h"
#include "schema/UpdateFlagSync.h"
#include "schema/dmMaintenance.h"
#include "support/FirebirdFactoryTest.h"
#include "support/Printers.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

class TUpdateFlagSyncTest : public TFirebirdSysdbaTest {
protected:
  // A new object for every call, so each check reads the stored flag anew over the same factory.
  std::unique_ptr<TKdUpdateFlagSync> Flag() {
    return std::make_unique<TKdUpdateFlagSync>(FFactory->DataSetFactory(), FFactory->SQLLibrary());
  }
  // The stored values of the agency's flag rows.
  QStringList StoredValues(int agencyNo = 0) {
    // Reads the rows directly, bypassing TKdUpdateFlagSync, so tests can count rows and see the
    // raw stored text.
    auto query = FFactory->DataSetFactory().MakeDataSetWrapper(dstQuery);
    query->SetSQL(
        {u"SELECT FIELDSTRVALUE FROM KORDO_SETTINGS WHERE FIELDNO=49 AND "
         "FIELDNAME='DBUPFAILMSG' AND AGENCY_LINKNO="_s +
         QString::number(agencyNo)});
    query->Open();
    QStringList values;
    for (; !query->Eof(); query->Next())
      values << query->Fields(0).AsString();
    return values;
  }
};

struct TFlagCase {
  const char* Name;
  const char16_t* ErrorMsg;
  const char16_t* DisplayMsg;
};

// Deviation cases: a ";" in the error text stays in the error text; quotes are stored as given.
const TFlagCase FlagCases[] = {
    {"plain", u"Step 12 failed", u"Restore the backup"},
    {"separator in the error", u"ISC 335544345; lock conflict", u"Try again later"},
    {"quotes", u"Table 'PROFILE' is \"locked\"", u"Call O'Brien"},
    {"backslashes", u"C:\\data\\;x\\", u"\\"},
};

TEST_F(TUpdateFlagSyncTest, StoresReadsAndClearsTheFlag) {
  // Nothing is stored for agency 0 at the start.
  EXPECT_TRUE(Flag()->DatabaseOkToUse(0));
  for (const TFlagCase& c : FlagCases) {
    SCOPED_TRACE(c.Name);
    Flag()->SetDBUpdateFlag(u"/opt/qvpsync"_s, u"1.2.3"_s, QString::fromUtf16(c.ErrorMsg),
                            QString::fromUtf16(c.DisplayMsg), 0);
    // Setting again in each round still leaves one row, so a new flag replaces the previous one.
    EXPECT_EQ(StoredValues().size(), 1);
    auto reader = Flag();
    EXPECT_FALSE(reader->DatabaseOkToUse(0));
    EXPECT_EQ(reader->AppName(), u"/opt/qvpsync"_s);
    EXPECT_EQ(reader->AppVersion(), u"1.2.3"_s);
    EXPECT_EQ(reader->ErrorMsg(), QString::fromUtf16(c.ErrorMsg));
    EXPECT_EQ(reader->DisplayMsg(), QString::fromUtf16(c.DisplayMsg));
    EXPECT_TRUE(Flag()->DatabaseOkToUse(1));  // another agency stays safe
  }
  // Clearing deletes the row rather than emptying its value.
  Flag()->ClearDBUpdateFlag(0);
  EXPECT_TRUE(StoredValues().isEmpty());
  EXPECT_TRUE(Flag()->DatabaseOkToUse(0));
}

TEST_F(TUpdateFlagSyncTest, LongValueIsCutToTheStoredLength) {
  // The stored text starts with app name, version and error joined by ';' and is cut at 2048
  // characters.
  Flag()->SetDBUpdateFlag(u"app"_s, u"1"_s, QString(3000, u'x'), u"show"_s, 0);
  const QStringList stored = StoredValues();
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored.first().size(), 2048);
  EXPECT_TRUE(stored.first().startsWith(u"app;1;xxx"_s));
}

TEST_F(TUpdateFlagSyncTest, MaintenanceKeepsTheFirstReason) {
  TdmMaintenance& maintenance = *dmMaintenance(*FFactory);
  // The first reason, which itself contains a ';', must survive whole; the second call does not
  // replace it.
  maintenance.SetDBErrorFlag(0, u"Request beyond the change log; number 900"_s, u"first"_s);
  maintenance.SetDBErrorFlag(0, u"second failure"_s, u"second"_s);
  auto reader = Flag();
  ASSERT_FALSE(reader->DatabaseOkToUse(0));
  EXPECT_FALSE(reader->AppName().isEmpty());
  // Something ending in ": " precedes the reason in the stored error text.
  EXPECT_TRUE(reader->ErrorMsg().endsWith(u": Request beyond the change log; number 900"_s))
      << reader->ErrorMsg().toStdString();
  EXPECT_EQ(reader->DisplayMsg(), u"first"_s);

  maintenance.ClearDBErrorFlag(0);
  EXPECT_TRUE(Flag()->DatabaseOkToUse(0));
}

class TUpdateFlagSetTest : public TUpdateFlagSyncTest {
protected:
  // The test below expects a flag to exist before any call is made.
  QString Variant() const override { return u"failflag"_s; }
};

TEST_F(TUpdateFlagSetTest, MaintenanceLeavesAnEarlierFlagAlone) {
  dmMaintenance(*FFactory)->SetDBErrorFlag(0, u"later"_s, u"later"_s);
  auto reader = Flag();
  ASSERT_FALSE(reader->DatabaseOkToUse(0));
  EXPECT_EQ(reader->AppName(), u"QVPUPD"_s);
  EXPECT_EQ(reader->ErrorMsg(), u"Step 12 failed: table PROFILE is locked"_s);
}

TEST_F(TUpdateFlagSyncTest, WithoutSettingsTableTheDatabaseIsAlwaysSafe) {
  // The transaction is committed and the connection closed before the table is dropped, then
  // reopened, so the flag code runs on a new connection.
  FFactory->ConnectionDM().CommitTransaction();
  FFactory->ConnectionDM().Disconnect();
  ExecSql(u"DROP TABLE KORDO_SETTINGS"_s);
  FFactory->ConnectionDM().ConnectAsSYSDBA();
  FFactory->ConnectionDM().StartTransaction();

  auto flag = Flag();
  // Without the table, setting and clearing throw nothing and every agency reads as usable.
  EXPECT_TRUE(flag->IsFlagStorageMissing());
  EXPECT_NO_THROW(flag->SetDBUpdateFlag(u"app"_s, u"1"_s, u"error"_s, u"show"_s, 0));
  EXPECT_NO_THROW(dmMaintenance(*FFactory)->SetDBErrorFlag(0, u"error"_s, u"show"_s));
  EXPECT_TRUE(flag->DatabaseOkToUse(0));
  EXPECT_NO_THROW(dmMaintenance(*FFactory)->ClearDBErrorFlag(0));
}

}  // namespace
}  // namespace qvpsync
