// GUID removal on a primary with three active copies, at the controller level (the desktop mode
// starts it; there is no command line).
#include <gtest/gtest.h>

#include "base/Exception.h"
#include "initialsync/GUIDRemovalController.h"
#include "log/SyncLog.h"
#include "support/Fakes.h"
#include "support/FirebirdFactoryTest.h"
#include "support/Printers.h"
#include "support/ScopedDataDir.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

TEST(GUIDRemovalParamsTest, RefusesThePrimaryAndNumbersBelowOne) {
  auto params = CreateSync<TGUIDRemovalParams>(nullptr);
  QStringList errors;
  EXPECT_FALSE(params->SettingsAreValid(errors));
  EXPECT_EQ(errors, QStringList{u"GUID No must be greater than 1"_s});
  EXPECT_THROW(params->SetGUIDNoToRemove(0), Exception);
  EXPECT_THROW(params->SetGUIDNoToRemove(1), Exception);
  params->SetGUIDNoToRemove(2);
  errors.clear();
  EXPECT_TRUE(params->SettingsAreValid(errors));
}

// The activated primary (identity 1) with copies 2 (the online-edition copy), 3 and 4, each with
// an active unresolved item, and one AGENCY_VERSCHEDULE row.
class GUIDRemovalTest : public TFirebirdFactoryTest {
protected:
  QString Variant() const override { return u"activated"_s; }

  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    TFirebirdFactoryTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    MakeDB();
    FDB->SetUseCacheFile(false);
  }

  void Reset() {
    ExecSql(u"UPDATE SYNCDBGUID SET ISACTIVE='Y', ISQVO='N' WHERE SYNCDBGUIDNO IN (2, 3)"_s);
    ExecSql(u"UPDATE SYNCDBGUID SET ISQVO='Y' WHERE SYNCDBGUIDNO=2"_s);
    ExecSql(u"DELETE FROM SYNCDBGUID WHERE SYNCDBGUIDNO=4"_s);
    ExecSql(
        u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID, DBTITLE, ISACTIVE, "
        u"ISPRIMARY, ALLOWSYNCCC, ISQVO, CREATE_DBGUIDNO, CREATE_RECNO1) VALUES (0, 4, "
        u"'{6F1C2A40-FOURTH}', 'Fourth', 'Y', 'N', 'Y', 'N', 1, 4)"_s);
    ExecSql(u"DELETE FROM SYNCUNRESOLVEDLOG"_s);
    for (int guidNo : {2, 3, 4})
      ExecSql(
          u"INSERT INTO SYNCUNRESOLVEDLOG (SYNCUNRESOLVEDLOGNO, AGENCY_LINKNO, "
          u"ACTIONSOURCE_GUID_LINKNO, STATUS) VALUES (%1, 0, %1, 'A')"_s.arg(guidNo));
    ExecSql(u"DELETE FROM AGENCY_VERSCHEDULE"_s);
    ExecSql(u"INSERT INTO AGENCY_VERSCHEDULE (VERSCHEDULENO, QVVERSION) VALUES (1, '117')"_s);
    ExecSql(u"DELETE FROM SYNCCHANGELOG"_s);
    ExecSql(u"DELETE FROM KORDO_SETTINGS WHERE FIELDNO=50"_s);
  }

  // Runs the removal; the run log's error code (0: success).
  int Remove(int guidNo) {
    std::unique_ptr<TSyncLog> log = FEnv.MakeLog();
    auto params = CreateSync<TGUIDRemovalParams>(nullptr);
    params->SetGUIDNoToRemove(guidNo);
    auto controller = CreateSync<TGUIDRemovalController>(nullptr);
    controller->SetLog(log.get());
    controller->SetControllerParams(params.get(), FDB.get(), nullptr);
    controller->Execute();
    controller.reset();
    return log->ErrorCode();
  }

  TScopedDataDir FDataDir;
  test::TLogTestEnvironment FEnv;
};

TEST_F(GUIDRemovalTest, TableOfCases) {
  struct TCase {
    const char* Name;
    QStringList Setup;
    int GuidNo;
    int ErrorCode;
    QString Active;      // ISACTIVE and ISQVO of 2, 3, 4 afterwards
    QString Unresolved;  // STATUS of the items of 2, 3, 4
    QString Schedule;    // AGENCY_VERSCHEDULE rows; change-log entries for table 148
    bool NewCheckVal;
  };
  const TCase cases[] = {
      // Once its bookkeeping is done, a removed online-edition copy is no longer marked as one.
      {"the only online-edition copy", {}, 2, 0, u"NN,YU,YU"_s, u"R,A,A"_s, u"0;2|D|2"_s, false},
      {"another online-edition copy stays",
       {u"UPDATE SYNCDBGUID SET ISQVO='Y' WHERE SYNCDBGUIDNO=3"_s},
       2,
       0,
       u"NN,YY,YN"_s,
       u"R,A,A"_s,
       u"1;"_s,
       false},
      {"a plain copy", {}, 3, 0, u"YY,NN,YN"_s, u"A,R,A"_s, u"1;"_s, false},
      {"an unknown number", {}, 9, 115, u"YY,YN,YN"_s, u"A,A,A"_s, u"1;"_s, false},
      {"the last active copy",
       {u"UPDATE SYNCDBGUID SET ISACTIVE='N' WHERE SYNCDBGUIDNO IN (2, 4)"_s},
       3,
       0,
       u"NY,NN,NN"_s,
       u"A,R,A"_s,
       u"1;"_s,
       true},
      // A run that failed after the deactivation was committed (the copy is still marked as the
      // online-edition copy): running it again finishes the bookkeeping only.
      {"again after a failed run",
       {u"UPDATE SYNCDBGUID SET ISACTIVE='N' WHERE SYNCDBGUIDNO=2"_s,
        u"UPDATE SYNCDBGUID SET ISQVO='U' WHERE SYNCDBGUIDNO IN (3, 4)"_s,
        u"UPDATE SYNCUNRESOLVEDLOG SET STATUS='R' WHERE ACTIONSOURCE_GUID_LINKNO=2"_s},
       2,
       0,
       u"NN,YU,YU"_s,
       u"R,A,A"_s,
       u"0;2|D|2"_s,
       false},
      // Removed long ago, since then another copy became the online-edition copy and an item of
      // the removed copy was marked deleted: nothing of that is touched again.
      {"again long after",
       {u"UPDATE SYNCDBGUID SET ISACTIVE='N', ISQVO='N' WHERE SYNCDBGUIDNO=2"_s,
        u"UPDATE SYNCDBGUID SET ISQVO='Y' WHERE SYNCDBGUIDNO=3"_s,
        u"UPDATE SYNCUNRESOLVEDLOG SET STATUS='D' WHERE ACTIONSOURCE_GUID_LINKNO=2"_s},
       2,
       115,
       u"NN,YY,YN"_s,
       u"D,A,A"_s,
       u"1;"_s,
       false},
      // The same for a copy whose seeding failed (never an online-edition copy).
      {"a copy that was never seeded",
       {u"UPDATE SYNCDBGUID SET ISACTIVE='N' WHERE SYNCDBGUIDNO=4"_s},
       4,
       115,
       u"YY,YN,NN"_s,
       u"A,A,A"_s,
       u"1;"_s,
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Reset();
    for (const QString& sql : c.Setup)
      ExecSql(sql);
    EXPECT_EQ(Remove(c.GuidNo), c.ErrorCode);
    EXPECT_EQ(QueryRows(u"SELECT ISACTIVE || ISQVO FROM SYNCDBGUID WHERE SYNCDBGUIDNO IN (2, 3, 4) "
                        u"ORDER BY SYNCDBGUIDNO"_s)
                  .join(u','),
              c.Active);
    EXPECT_EQ(QueryRows(u"SELECT STATUS FROM SYNCUNRESOLVEDLOG ORDER BY ACTIONSOURCE_GUID_LINKNO"_s)
                  .join(u','),
              c.Unresolved);
    EXPECT_EQ(
        QueryRows(u"SELECT COUNT(*) FROM AGENCY_VERSCHEDULE"_s).join(QString()) + u';' +
            QueryRows(u"SELECT CREATE_DBGUIDNO, LOGACTION, SOURCE_DBGUIDNO FROM SYNCCHANGELOG "
                      u"WHERE SYNCTABLEID_LINKNO=148"_s)
                .join(u','),
        c.Schedule);
    EXPECT_EQ(!QueryRows(u"SELECT FIELDSTRVALUE FROM KORDO_SETTINGS WHERE FIELDNO=50 AND "
                         u"FIELDSTRVALUE IS NOT NULL"_s)
                   .isEmpty(),
              c.NewCheckVal);
  }
}

}  // namespace
}  // namespace qvpsync
