// The logging and generator data modules on real fixture databases: change-log, delete-log,
// history and CHANGELOG rows, re-logging, the last synchronized information, generators.
#include <gtest/gtest.h>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/SyncDBConnection.h"
#include "base/Exception.h"
#include "base/SyncLists.h"
#include "schema/dmGenerators.h"
#include "schema/dmMaintenance.h"
#include "schema/dmSyncLogging.h"
#include "support/FirebirdFactoryTest.h"
#include "support/Printers.h"
#include "syncfile/SyncDateTime.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// Runs the action and returns the message of the Exception it throws, or "<no exception>" when
// nothing is thrown, so a missing throw shows as a text mismatch; other exception types are not
// caught.
template <class F>
QString MessageOf(F&& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"<no exception>"_s;
}

// Connected as SYSDBA through the data-module factory, inside a transaction.
class TChangeLoggingTest : public TFirebirdSysdbaTest {
protected:
  // Both modules come from the factory; the logging module holds the same generator module, as the
  // first test checks.
  TdmSyncLogging& Logging() { return *dmSyncLogging(*FFactory); }
  TdmGenerators& Generators() { return *dmGenerators(*FFactory); }

  // The query is open on return and owned by the caller.
  std::unique_ptr<TDataSetWrapper> Query(const QString& sql) {
    auto query = FFactory->DataSetFactory().MakeDataSetWrapper(dstQuery);
    query->SetSQL({sql});
    query->Open();
    return query;
  }
  // The columns of the query's rows, each as text ("-" for null), joined by "|".
  QStringList Rows(const QString& sql) {
    auto query = Query(sql);
    QStringList rows;
    for (; !query->Eof(); query->Next()) {
      QStringList values;
      for (int i = 0; i < query->FieldCount(); ++i)
        values << (query->Fields(i).IsNull() ? u"-"_s : query->Fields(i).AsString().trimmed());
      rows << values.join(u'|');
    }
    return rows;
  }
};

// BubbleUpSyncChangeLogRecords looks these columns up by name in the rows it gets; the mapping
// cases below show a renamed or missing column is refused.
const QString ChangeLogColumns =
    u"AGENCY_LINKNO, SYNCTABLEID_LINKNO, LOCAL_RECNO1, LOCAL_RECNO2, LOCAL_RECNO3, "
    "SYNCMODDATETIME, CREATE_DBGUIDNO, CREATE_RECNO1, CREATE_RECNO2, CREATE_RECNO3, LOGINNAME, "
    "LOGACTION, SOURCE_DBGUIDNO"_s;

TEST_F(TChangeLoggingTest, FactoryHandsTheGeneratorModuleToTheLoggingModule) {
  EXPECT_EQ(Logging().dmGenerators(), &Generators());
  EXPECT_NE(dmMaintenance(*FFactory), nullptr);
}

TEST_F(TChangeLoggingTest, WritesChangeDeleteAndHistoryRows) {
  const QDateTime modified(QDate(2024, 3, 5), QTime(14, 30, 15));
  // A one-key table without a time, then a two-key table with time and source database.
  Logging().PushIntoSyncChangeLog(0, 1, {7}, QDateTime(), 2, {15}, u"SYNCUSER"_s, u"U"_s,
                                  std::nullopt);
  Logging().PushIntoSyncChangeLog(0, 3, {7, 8}, modified, 1, {7, 8}, u"SYNCUSER"_s, u"I"_s, 2);
  // A day count of 0, like a null QDateTime, is stored as a null SYNCMODDATETIME, as the third
  // expected row shows.
  Logging().PushIntoSyncChangeLog(0, 1, {9}, DayCountToDateTime(0.0), 2, {16}, u"SYNCUSER"_s,
                                  u"D"_s, std::nullopt);
  EXPECT_EQ(Rows(u"SELECT "_s + ChangeLogColumns +
                 u", PROCESSED FROM SYNCCHANGELOG ORDER BY SYNCCHANGELOGNO"_s),
            (QStringList{u"0|1|7|-|-|-|2|15|-|-|SYNCUSER|U|-|0"_s,
                         u"0|3|7|8|-|2024-03-05 14:30:15.000|1|7|8|-|SYNCUSER|I|2|0"_s,
                         u"0|1|9|-|-|-|2|16|-|-|SYNCUSER|D|-|0"_s}));

  Logging().PushIntoSyncDeleteLog(0, 1, 2, {15}, u"SYNCUSER"_s);
  EXPECT_EQ(Rows(u"SELECT AGENCY_LINKNO, SYNCTABLEID_LINKNO, CREATE_DBGUIDNO, CREATE_RECNO1, "
                 "CREATE_RECNO2, CREATE_RECNO3, LOGINNAME, DELDATETIME IS NOT NULL "
                 "FROM SYNCDELETELOG"_s),
            QStringList{u"0|1|2|15|-|-|SYNCUSER|True"_s});

  Logging().LogSyncExportHistory(0, 2, 10, 20);
  EXPECT_EQ(Rows(u"SELECT EXPTYPE, REMOTE_SYNCDBGUID_LINKNO, LOCAL_BEGIN_SYNCCHANGELOGNO, "
                 "LOCAL_END_SYNCCHANGELOGNO, AGENCY_LINKNO, EXPDATETIME IS NOT NULL "
                 "FROM SYNCEXPHISTORY"_s),
            QStringList{u"F|2|10|20|0|True"_s});

  // CreateImportRecord returns the new row's number; its counters stay null until updated.
  const int impNo = Logging().CreateImportRecord(u"F"_s, 0, 2, 5, 9);
  const QString impRow =
      u"SELECT IMPTYPE, REMOTE_SYNCDBGUID_LINKNO, REMOTE_BEGIN_SYNCCHANGELOGNO, "
      "REMOTE_END_SYNCCHANGELOGNO, LOCAL_INSERTS, LOCAL_MODIFIES, "
      "LOCAL_DELETES, LOCAL_UNDELETES, LOCAL_RESOLVES, LOCAL_UNRESOLVES, "
      "LOCAL_IGNORES, IMPDATETIME IS NOT NULL FROM SYNCIMPHISTORY "
      "WHERE SYNCIMPHISTORYNO="_s +
      QString::number(impNo);
  EXPECT_EQ(Rows(impRow), QStringList{u"F|2|5|9|-|-|-|-|-|-|-|True"_s});
  // Traced against the expected row: 12 becomes the end number, then 1, 2, 3, 4, 5 become inserts,
  // modifies, deletes, unresolves and ignores, undeletes is set to 0 and resolves stays null.
  Logging().UpdateImportLog(0, impNo, 12, 1, 2, 3, 4, 5);
  // Sets only the resolves count, 6.
  Logging().UpdateResolvedImportLog(0, impNo, 6);
  EXPECT_EQ(Rows(impRow), QStringList{u"F|2|5|12|1|2|3|0|6|4|5|True"_s});
  // The next import record takes the following number.
  EXPECT_EQ(Logging().CreateImportRecord(u"F"_s, 0, 2, 13, 20), impNo + 1);

  // The user comes from the connection (SYSDBA) and the table name is fixed to "-QVPSync-"; a
  // nullopt record number and an empty old value are stored as null, and the apostrophe in the new
  // value is kept as is.
  Logging().LogToSystemChangeLog(0, u"SyncOut"_s, std::nullopt, u"To GUID=2 Sucessful"_s, u"F"_s,
                                 QString(), u"it's new"_s);
  EXPECT_EQ(Rows(u"SELECT USERID, TABLENAME, LOGACTION, RECNO, DESCRIPTION, FIELDNAME, OLDVALUE, "
                 "NEWVALUE, AGENCY_LINKNO, TIME_STAMP IS NOT NULL FROM CHANGELOG"_s),
            QStringList{u"SYSDBA|-QVPSync-|SyncOut|-|To GUID=2 Sucessful|F|-|it's new|0|True"_s});
}

TEST_F(TChangeLoggingTest, SystemChangeLogFailureKeepsTheDatabaseMessage) {
  const QString message = MessageOf([&] {
    // A 3000-character action is too long for its column, so the database's truncation message
    // must reach the caller.
    Logging().LogToSystemChangeLog(0, QString(3000, u'x'), std::nullopt, u"d"_s, u"f"_s, QString(),
                                   QString());
  });
  EXPECT_TRUE(message.contains(u"truncation"_s, Qt::CaseInsensitive)) << message.toStdString();
}

TEST_F(TChangeLoggingTest, BubbleUpLogsRowsAgainWithNewNumbers) {
  const QDateTime modified(QDate(2024, 3, 5), QTime(14, 30, 15));
  Logging().PushIntoSyncChangeLog(0, 1, {7}, QDateTime(), 2, {15}, u"AGENT1"_s, u"U"_s,
                                  std::nullopt);
  Logging().PushIntoSyncChangeLog(0, 3, {7, 8}, modified, 1, {7, 8}, u"SYNCUSER"_s, u"I"_s, 2);
  auto rows = Query(u"SELECT SYNCCHANGELOGNO, "_s + ChangeLogColumns +
                    u" FROM SYNCCHANGELOG ORDER BY SYNCCHANGELOGNO"_s);
  // Each row of the open query is written again as a new row with agency 5 and a new
  // SYNCCHANGELOGNO, while the original rows stay unchanged.
  Logging().BubbleUpSyncChangeLogRecords(*rows, 5);
  rows->Close();
  EXPECT_EQ(
      Rows(u"SELECT "_s + ChangeLogColumns + u" FROM SYNCCHANGELOG ORDER BY SYNCCHANGELOGNO"_s),
      (QStringList{u"0|1|7|-|-|-|2|15|-|-|AGENT1|U|-"_s,
                   u"0|3|7|8|-|2024-03-05 14:30:15.000|1|7|8|-|SYNCUSER|I|2"_s,
                   u"5|1|7|-|-|-|2|15|-|-|AGENT1|U|-"_s,
                   u"5|3|7|8|-|2024-03-05 14:30:15.000|1|7|8|-|SYNCUSER|I|2"_s}));

  // The kept statement serves the next transaction too.
  FFactory->ConnectionDM().CommitTransaction();
  FFactory->ConnectionDM().StartTransaction();
  Logging().PushIntoSyncChangeLog(0, 1, {9}, QDateTime(), 2, {16}, u"SYNCUSER"_s, u"U"_s, 3);
  // Two original rows, two copies and the row written in the new transaction give 5.
  EXPECT_EQ(Rows(u"SELECT COUNT(*) FROM SYNCCHANGELOG"_s), QStringList{u"5"_s});
}

struct TMappingCase {
  const char* Name;
  const char16_t* Columns;
  const char16_t* Message;
};

// The message names the first expected column that cannot be found in the rows.
const TMappingCase MappingCases[] = {
    {"column renamed",
     u"AGENCY_LINKNO, SYNCTABLEID_LINKNO, LOCAL_RECNO1, LOCAL_RECNO2, LOCAL_RECNO3, "
     u"SYNCMODDATETIME, CREATE_DBGUIDNO, CREATE_RECNO1, CREATE_RECNO2, CREATE_RECNO3, LOGINNAME, "
     u"LOGACTION AS ACTIONLETTER, SOURCE_DBGUIDNO",
     u"Field mapping is invalid.  LOGACTION should not be mapped to ."},
    {"column missing",
     u"AGENCY_LINKNO, SYNCTABLEID_LINKNO, LOCAL_RECNO1, LOCAL_RECNO2, LOCAL_RECNO3, "
     u"SYNCMODDATETIME, CREATE_DBGUIDNO, CREATE_RECNO1, CREATE_RECNO2, CREATE_RECNO3, LOGINNAME, "
     u"LOGACTION",
     u"Field mapping is invalid.  SOURCE_DBGUIDNO should not be mapped to ."},
};

TEST_F(TChangeLoggingTest, BubbleUpRefusesAMappingThatDoesNotFit) {
  Logging().PushIntoSyncChangeLog(0, 1, {7}, QDateTime(), 2, {15}, u"AGENT1"_s, u"U"_s,
                                  std::nullopt);
  for (const TMappingCase& c : MappingCases) {
    SCOPED_TRACE(c.Name);
    auto rows = Query(u"SELECT "_s + QString::fromUtf16(c.Columns) + u" FROM SYNCCHANGELOG"_s);
    EXPECT_EQ(MessageOf([&] { Logging().BubbleUpSyncChangeLogRecords(*rows, 0); }),
              QString::fromUtf16(c.Message));
    rows->Close();
  }
  // A refused mapping writes nothing, so only the first row remains.
  EXPECT_EQ(Rows(u"SELECT COUNT(*) FROM SYNCCHANGELOG"_s), QStringList{u"1"_s});
}

TEST_F(TChangeLoggingTest, GeneratorsReadIncrementAndSet) {
  bool hadToGetNext = true;
  // hadToGetNext is an output; false means the current value could be read without advancing the
  // generator.
  const std::optional<std::int64_t> current =
      Generators().GetCurrentGeneratorValue(u"PROFILENO_GEN"_s, hadToGetNext);
  ASSERT_TRUE(current.has_value());
  EXPECT_FALSE(hadToGetNext);
  // Getting the next value advances the generator by one.
  EXPECT_EQ(Generators().GetNextGeneratorValue(u"PROFILENO_GEN"_s), *current + 1);
  EXPECT_EQ(Generators().GetCurrentGeneratorValue(u"PROFILENO_GEN"_s, hadToGetNext), *current + 1);

  Generators().SetGeneratorValue(u"PROFILENO_GEN"_s, 1000);
  // The new value is checked in a fresh transaction after the commit.
  FFactory->ConnectionDM().CommitTransaction();
  FFactory->ConnectionDM().StartTransaction();
  EXPECT_EQ(Generators().GetCurrentGeneratorValue(u"PROFILENO_GEN"_s, hadToGetNext), 1000);
  EXPECT_EQ(Generators().GetNextGeneratorValue(u"PROFILENO_GEN"_s), 1001);
  // An unknown generator name throws.
  EXPECT_ANY_THROW(Generators().GetNextGeneratorValue(u"NO_SUCH_GEN"_s));
}

// An activated primary: databases 1 (this one), 2 and 3; imports 1..3 from copy 2.
class TLastSyncedInfoTest : public TChangeLoggingTest {
protected:
  // Selects the fixture database variant described above.
  QString Variant() const override { return u"activated"_s; }
};

// Adds an active entry for database number "no" with GUID "G<no>"; only number 1 is marked
// primary.
void AddGuid(TSyncGUIDList& list, int no) {
  auto item = std::make_unique<TSyncGuidItem>();
  item->SetGuidNo(no);
  item->SetGuid(u"G"_s + QString::number(no));
  item->SetIsPrimary(no == 1);
  item->SetIsActive(true);
  item->SetAllowCC(false);
  item->SetIsQVO(false);
  list.AddGuidItem(std::move(item));
}

TEST_F(TLastSyncedInfoTest, DerivesNextNumbersFromTheHistories) {
  // A null list is refused with this message before anything is read.
  EXPECT_EQ(MessageOf([&] { Logging().GetLastSyncedInfo(0, nullptr); }),
            u"GUIDList cannot be nil"_s);

  // The variant wrote imports 1 to 3 with their numbers but left the generator behind.
  ExecSql(u"SET GENERATOR SYNCIMPHISTORYNO_GEN TO 3"_s);
  // Copy 2: begin numbers 500, 500, 420 newest first. Copy 3: only 500s.
  Logging().LogSyncExportHistory(0, 2, 420, 499);
  Logging().LogSyncExportHistory(0, 3, 500, 549);
  Logging().LogSyncExportHistory(0, 2, 500, 599);
  Logging().LogSyncExportHistory(0, 3, 500, 560);
  Logging().LogSyncExportHistory(0, 2, 500, 650);
  // Takes its number from SYNCIMPHISTORYNO_GEN, which now starts after the variant's imports 1 to
  // 3.
  const int impNo = Logging().CreateImportRecord(u"F"_s, 0, 3, 10, 30);

  TSyncGUIDList list;
  for (int no : {1, 2, 3})
    AddGuid(list, no);
  // Fills a LastSyncedInfo object for each entry of the list, in list order.
  Logging().GetLastSyncedInfo(0, &list);

  const TSyncLastSyncedInfo* own = list.Guids(0).LastSyncedInfo();
  ASSERT_NE(own, nullptr);
  // With no history the own database gets next import number 1 and next export number 0.
  EXPECT_EQ(own->NextSyncInNo(), 1);  // no import history
  EXPECT_EQ(own->NextSyncOutNo(), 0);
  EXPECT_EQ(own->LastSyncExpHistoryNo(), 0);

  const TSyncLastSyncedInfo* copy2 = list.Guids(1).LastSyncedInfo();
  ASSERT_NE(copy2, nullptr);
  // Copy 2's newest export ends at 650, so the next export number is 651.
  EXPECT_EQ(copy2->NextSyncOutNo(), 651);
  EXPECT_TRUE(copy2->LastSyncOutDate().isValid());
  // Copy 2's begin numbers, newest first, are 500, 500, 420 and give 420; copy 3's only 500s give
  // 0.
  EXPECT_EQ(copy2->LastSuccessfulSyncOutNo(), 420);
  EXPECT_EQ(copy2->LastSyncImpHistoryNo(), 3);  // its newest import has no end yet
  EXPECT_EQ(copy2->NextSyncInNo(), 1);

  const TSyncLastSyncedInfo* copy3 = list.Guids(2).LastSyncedInfo();
  ASSERT_NE(copy3, nullptr);
  EXPECT_EQ(copy3->NextSyncOutNo(), 561);
  EXPECT_EQ(copy3->LastSuccessfulSyncOutNo(), 0);
  EXPECT_EQ(copy3->LastSyncImpHistoryNo(), impNo);
  // Copy 3's import ended at 30, so the next import number is 31.
  EXPECT_EQ(copy3->NextSyncInNo(), 31);
  EXPECT_TRUE(copy3->LastSyncInDate().isValid());
}

}  // namespace
}  // namespace qvpsync
