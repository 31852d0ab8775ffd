#include <initializer_list>
#include <map>

#include <gtest/gtest.h>

#include "Databases/SyncDBConnection.h"
#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "log/SyncLog.h"
#include "support/ScopedDataDir.h"
#include "support/SyncInFiles.h"
#include "transfer/SyncFromFile.h"
#include "unresolved/SyncUnresolvedController.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace test;

// The directory transfer, with the counts it is told of kept.
class TReportingTransfer : public TSyncFromFile {
public:
  using TSyncFromFile::TSyncFromFile;
  void ReportUnresolved(TSyncBaseDB*, int added, int removed, int current) override {
    if (FailReports)
      throw Exception(u"The sync service did not answer."_s);
    Reports.append({added, removed, current});
  }
  QList<QList<int>> Reports;
  bool FailReports = false;
};

// Entries written by the intake from real files and committed as a Sync In leaves them; then the
// controller works on a connection of its own.
class SyncUnresolvedControllerTest : public TSyncInIntakeTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    TSyncInIntakeTest::SetUp();
  }
  void TearDown() override {
    FController.reset();
    FParams.reset();
    FTransfer.reset();
    TSyncInIntakeTest::TearDown();
  }
  void OpenEntries() {
    Open();
    FDB->SetUseCacheFile(false);
  }
  // Takes the files in and commits, as Sync In leaves them.
  void WriteEntries(std::initializer_list<QList<test::TRec>> files) {
    OpenEntries();
    for (const QList<test::TRec>& file : files)
      TakeIn(file);
    Commit();
  }
  // Commits what the intake wrote and lets go of the engine and its connection.
  void Commit() {
    FIntake.reset();
    FApplier.reset();
    FMeta.reset();
    Conn().CommitTransaction();
    Conn().Disconnect();
  }
  TSyncUnresolvedController& Controller() {
    if (!FController) {
      FParams = CreateSync<TSyncUnresolvedParams>(nullptr);
      FParams->SetSyncCheckValEnabled(false);
      FTransfer = CreateSync<TReportingTransfer>(nullptr);
      FController = CreateSync<TSyncUnresolvedController>(nullptr);
      FController->SetLog(FLog.get());
      FController->SetControllerParams(FParams.get(), FDB.get(), FTransfer.get());
      FController->SetRaiseOnError(true);
    }
    return *FController;
  }
  QStringList Active() {
    return QueryRows(
        u"SELECT SYNCUNRESOLVEDLOGNO, CREATE_RECNO1 FROM SYNCUNRESOLVEDLOG WHERE STATUS='A' "
        u"ORDER BY 1"_s);
  }
  int ImportRow() {
    ExecSql(
        u"INSERT INTO SYNCIMPHISTORY (SYNCIMPHISTORYNO, IMPTYPE, AGENCY_LINKNO) VALUES (77, 'F', 0)"_s);
    return 77;
  }

  TScopedDataDir FDataDir;
  std::unique_ptr<TSyncUnresolvedParams> FParams;
  std::unique_ptr<TReportingTransfer> FTransfer;
  std::unique_ptr<TSyncUnresolvedController> FController;
};

// All entries: the resolved ones go, their number lands in the import row and the transfer hears
// the counts (added by the Sync In, resolved, still failing).
TEST_F(SyncUnresolvedControllerTest, ProcessesAllAndReportsTheCounts) {
  const double t = Day(2024, 3, 1);
  WriteEntries({{Comm(41, t, 12), Comm(42, t, 12), Comm(43, t, 13)}, {Profile(12, t)}});
  const int importNo = ImportRow();
  Controller();
  FParams->SetProcessAll(true);
  FParams->SetImportHistoryRecNo(importNo);
  FParams->SetTotalSyncInUnresCount(3);
  Controller().Execute();
  EXPECT_TRUE(Controller().ProcessSuccessful());
  EXPECT_EQ(Active(), QStringList{u"3|43"_s});
  EXPECT_EQ(QueryRows(u"SELECT LOCAL_RESOLVES FROM SYNCIMPHISTORY WHERE SYNCIMPHISTORYNO=77"_s),
            QStringList{u"2"_s});
  EXPECT_EQ(FTransfer->Reports, (QList<QList<int>>{{3, 2, 1}}));
  EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM COMMUNICATION WHERE CREATE_DBGUIDNO=2"_s),
            QStringList{u"2"_s});
}

// One entry by its number: the others are not touched, and without an import row nothing is
// reported.
TEST_F(SyncUnresolvedControllerTest, ProcessesOneEntry) {
  const double t = Day(2024, 3, 1);
  WriteEntries({{Comm(41, t, 12), Comm(42, t, 12)}, {Profile(12, t)}});
  Controller();
  FParams->SetProcessLogNo(2);
  Controller().Execute();
  EXPECT_EQ(Active(), QStringList{u"1|41"_s});
  EXPECT_TRUE(FTransfer->Reports.isEmpty());
}

// A failure while processing is logged with 112 and the entry it stopped at, everything of the
// run is rolled back, and it is not raised although the controller raises on errors.
TEST_F(SyncUnresolvedControllerTest, AFailureIsLoggedAndRolledBack) {
  const double t = Day(2024, 3, 1);
  WriteEntries({{Comm(41, t, 12), Comm(42, t, 12)}, {Profile(12, t)}});
  const int importNo = ImportRow();
  ExecSql(u"CREATE EXCEPTION E_TEST_IMPHISTORY 'import history is read-only'"_s);
  ExecSql(u"GRANT USAGE ON EXCEPTION E_TEST_IMPHISTORY TO PUBLIC"_s);
  ExecSql(
      u"CREATE TRIGGER TEST_IMPHISTORY_RO FOR SYNCIMPHISTORY BEFORE UPDATE AS "
      u"BEGIN EXCEPTION E_TEST_IMPHISTORY; END"_s);
  Controller();
  FParams->SetProcessAll(true);
  FParams->SetImportHistoryRecNo(importNo);
  EXPECT_NO_THROW(Controller().Execute());
  EXPECT_FALSE(Controller().ProcessSuccessful());
  EXPECT_EQ(FLog->ErrorCode(), UnresolvedProcessingMsgNo);
  const QStringList errors =
      FLogLines.filter(u"Error when processing unresolved log(LogNo=\"2\")"_s);
  ASSERT_EQ(errors.size(), 1) << FLogLines.join(u'\n').toStdString();
  EXPECT_TRUE(errors.first().contains(u"import history is read-only"_s))
      << errors.first().toStdString();
  EXPECT_EQ(Active(), (QStringList{u"1|41"_s, u"2|42"_s}));
  EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM COMMUNICATION WHERE CREATE_DBGUIDNO=2"_s),
            QStringList{u"0"_s});
  EXPECT_TRUE(FTransfer->Reports.isEmpty());
}

// The counts cannot be reported after the entries were resolved and committed: a warning says
// so, and the run is no failure of the processing (112 would say it was rolled back).
TEST_F(SyncUnresolvedControllerTest, AReportThatFailsAfterTheCommitIsAWarning) {
  const double t = Day(2024, 3, 1);
  WriteEntries({{Comm(41, t, 12)}, {Profile(12, t)}});
  const int importNo = ImportRow();
  Controller();
  FTransfer->FailReports = true;
  FParams->SetProcessAll(true);
  FParams->SetImportHistoryRecNo(importNo);
  EXPECT_NO_THROW(Controller().Execute());
  EXPECT_TRUE(Controller().ProcessSuccessful());
  EXPECT_EQ(FLog->ErrorCode(), 0);
  EXPECT_TRUE(Active().isEmpty());
  EXPECT_EQ(FLogLines.filter(u"The sync service did not answer."_s).size(), 1)
      << FLogLines.join(u'\n').toStdString();
}

// What the viewer gets for an entry: the record as it came in, or one ERROR row saying why not.
TEST_F(SyncUnresolvedControllerTest, RecordOfAnEntryOrWhyNot) {
  OpenEntries();
  const double t = Day(2024, 3, 1);
  TakeIn({Profile(13, t), Comm(41, t, 12), Comm(42, t, 12), Comm(43, t, 12), Comm(44, t, 12),
          Comm(45, t, 12)});
  Exec(
      u"INSERT INTO RESCARD (AGENCY_LINKNO, RESCARDNO, PROFILE_LINKNO) SELECT 0, 9913, PROFILENO FROM PROFILE "
      u"WHERE CREATE_RECNO1=13"_s);
  TakeIn({Keys(u"PROFILE"_s, TOpType::sfopDelete, {2, 13}, Day(2024, 3, 2))});
  Exec(u"UPDATE SYNCUNRESOLVEDLOG SET UNRESOLVEDDATA=NULL WHERE CREATE_RECNO1=42"_s);
  Exec(u"UPDATE SYNCUNRESOLVEDLOG SET QVPVERSIONNO='OLD' WHERE CREATE_RECNO1=43"_s);
  Exec(u"UPDATE SYNCUNRESOLVEDLOG SET ACTIONSOURCE_GUID_LINKNO=99 WHERE CREATE_RECNO1=44"_s);
  Exec(
      u"UPDATE SYNCUNRESOLVEDLOG SET UNRESOLVEDDATA=SUBSTRING(UNRESOLVEDDATA FROM 1 FOR 40) WHERE CREATE_RECNO1=45"_s);
  Commit();
  const auto no = [&](int recNo) {
    return QueryRows(
               u"SELECT SYNCUNRESOLVEDLOGNO FROM SYNCUNRESOLVEDLOG WHERE CREATE_RECNO1=%1"_s.arg(
                   recNo))
        .value(0)
        .toInt();
  };
  const auto value = [](const TSyncInCache& cache, const QString& column) {
    const qsizetype i = cache.IndexOf(column);
    return i < 0 || cache.IsNull(i) ? u"<none>"_s : cache.Value(i).toString();
  };

  const TSyncInCache record = Controller().GetUnresolvedLogRecordDataSet(no(41));
  EXPECT_TRUE(record.HasRow());
  EXPECT_EQ(value(record, u"COMMVALUE"_s), u"555"_s);
  EXPECT_EQ(value(record, u"CREATE_RECNO1"_s), u"41"_s);
  const TSyncInCache keys = Controller().GetUnresolvedLogRecordDataSet(no(13));
  EXPECT_EQ(value(keys, u"CREATE_RECNO1"_s), u"13"_s);
  EXPECT_EQ(keys.IndexOf(u"LASTNAME"_s), -1);

  const struct {
    int No;
    QString Problem;
  } cases[] = {
      {999, u"Unresolved record does not exist."_s},
      {no(42), u"Unresolved record does not have any record data."_s},
      {no(43), u"Unresolved record's database versions do not match database's versions"_s},
      {no(44), u"Unresolved record's From GUID is not active or does not exist"_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.No);
    const TSyncInCache error = Controller().GetUnresolvedLogRecordDataSet(c.No);
    ASSERT_EQ(error.Count(), 1);
    EXPECT_EQ(value(error, u"ERROR"_s), c.Problem);
  }
  const TSyncInCache damaged = Controller().GetUnresolvedLogRecordDataSet(no(45));
  EXPECT_NE(value(damaged, u"ERROR"_s), u"<none>"_s);
  // Reading changed nothing.
  EXPECT_EQ(Active().size(), 6);
}

// What the passes make of each kind of entry, one row each: versions equal to this database's (V)
// or not, identity columns complete (K) or not, data present or not, source active or not; what
// is left of the entry afterwards (identity, versions), or "gone". The other-version rows with
// outdated changes and deletes are in SyncUnresolvedProcessorTest.
TEST_F(SyncUnresolvedControllerTest, DecisionsForEachKindOfEntry) {
  Open();
  const double t = Day(2024, 3, 1);
  const QString znw = FDB->ZNWVersion();
  const QString qvp = FDB->QVPVersionNo();
  ASSERT_NE(qvp, u"116"_s);  // entries of the current data form written by an older CRM version
  struct TCase {
    int RecNo;
    const char* What;
    QString Change;  // SET clause on the entry, empty: none
    QString After;
  };
  const TCase cases[] = {
      {61, "V K data, parent still missing: retried, stays", {}, u"61|"_s + znw + u"|"_s + qvp},
      {62, "V K no data: retried, stays with the reason", u"UNRESOLVEDDATA=NULL"_s,
       u"62|"_s + znw + u"|"_s + qvp},
      {63, "no identity, no data: dropped", u"CREATE_RECNO1=NULL, UNRESOLVEDDATA=NULL"_s,
       u"gone"_s},
      {64, "other versions, K, no data, not outdated: left",
       u"ZNWVERSIONNO='OLD', UNRESOLVEDDATA=NULL"_s, u"64|OLD|"_s + qvp},
      {65, "other versions, data of the current form, no identity: re-keyed, then left",
       u"QVPVERSIONNO='116', CREATE_RECNO1=NULL"_s, u"65|"_s + znw + u"|116"_s},
      {66, "data of another CRM version, no identity: not re-keyed",
       u"QVPVERSIONNO='47', CREATE_RECNO1=NULL"_s, u"<null>|"_s + znw + u"|47"_s},
      {67, "source not active: passed over",
       u"ACTIONSOURCE_GUID_LINKNO=99, CREATE_RECNO1=NULL, UNRESOLVEDDATA=NULL"_s,
       u"<null>|"_s + znw + u"|"_s + qvp},
      {69, "V, no identity, parent arrived: applied from its data", u"CREATE_RECNO1=NULL"_s,
       u"gone"_s},
  };
  QList<test::TRec> records;
  for (const TCase& c : cases)
    records.append(Comm(c.RecNo, t, c.RecNo == 69 ? 12 : 999));
  TakeIn(records);
  TakeIn({Profile(12, t)});
  std::map<int, QString> logNos;
  for (const TCase& c : cases) {
    logNos[c.RecNo] =
        Rows(u"SELECT SYNCUNRESOLVEDLOGNO FROM SYNCUNRESOLVEDLOG WHERE CREATE_RECNO1=%1"_s.arg(
                 c.RecNo))
            .value(0);
    if (!c.Change.isEmpty())
      Exec(u"UPDATE SYNCUNRESOLVEDLOG SET %1 WHERE CREATE_RECNO1=%2"_s.arg(c.Change).arg(c.RecNo));
  }
  TSyncUnresolvedProcessor processor(*FApplier, *FIntake, *FFactory, *FMeta, *FDB, FLog.get());
  const TUnresolvedRunResult result = processor.Process();
  EXPECT_EQ(result.Resolved, 2);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const QStringList row = Rows(
        u"SELECT CREATE_RECNO1, ZNWVERSIONNO, QVPVERSIONNO FROM SYNCUNRESOLVEDLOG "
        u"WHERE STATUS='A' AND SYNCUNRESOLVEDLOGNO="_s +
        logNos[c.RecNo]);
    EXPECT_EQ(row.value(0, u"gone"_s), c.After);
  }
  EXPECT_TRUE(
      Rows(u"SELECT ERRORMSG FROM SYNCUNRESOLVEDLOG WHERE SYNCUNRESOLVEDLOGNO="_s + logNos[62])
          .value(0)
          .startsWith(u"Unresolved record does not have any record data."_s));
}

TEST_F(SyncUnresolvedControllerTest, MarkAllActiveDeleted) {
  const double t = Day(2024, 3, 1);
  WriteEntries({{Comm(41, t, 12), Comm(42, t, 12)}});
  EXPECT_EQ(Controller().MarkAllActiveDeleted(), 2);
  EXPECT_TRUE(Active().isEmpty());
  EXPECT_EQ(QueryRows(u"SELECT DISTINCT STATUS FROM SYNCUNRESOLVEDLOG"_s), QStringList{u"D"_s});
  EXPECT_EQ(Controller().MarkAllActiveDeleted(), 0);
}

}  // namespace
}  // namespace qvpsync
