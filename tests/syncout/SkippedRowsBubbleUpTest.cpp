#include <gtest/gtest.h>

#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "schema/dmSyncLogging.h"
#include "support/FirebirdFactoryTest.h"
#include "syncout/SkippedRowsBubbleUp.h"
#include "syncout/dmSyncOut.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

class SkippedRowsBubbleUpTest : public TFirebirdSysdbaTest {
protected:
  QString Variant() const override { return u"activated"_s; }

  int Run(int largestExported, const std::function<void()>& afterRelog = {}) {
    const int count = BubbleUpSkippedRows(Conn(), *dmSyncOut(*FFactory), *dmSyncLogging(*FFactory),
                                          Conn().GetAgencyNo().value_or(0), largestExported,
                                          u"SyncOut"_s, afterRelog);
    Conn().CommitTransaction();
    return count;
  }
};

// A late row that commits after the skipped rows were read but before they are deleted is not
// deleted with them: it is re-logged by the next pass, and every change ends up above the
// exported range exactly once.
TEST_F(SkippedRowsBubbleUpTest, RowCommittedBetweenReadAndDeleteIsKept) {
  ExecSql(u"SET GENERATOR SYNCCHANGELOGNO_GEN TO 100"_s);
  CommitLateChangeLogRow(-7, 501);
  int passes = 0;
  const int count = Run(50, [&] {
    if (++passes == 1)
      CommitLateChangeLogRow(-8, 502);
  });
  EXPECT_EQ(count, 2);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM SYNCCHANGELOG WHERE SYNCCHANGELOGNO < 50"_s),
            QStringList{u"0"_s});
  EXPECT_EQ(
      QueryRows(u"SELECT LOCAL_RECNO1, PROCESSED FROM SYNCCHANGELOG WHERE SYNCCHANGELOGNO > 100 "
                u"ORDER BY SYNCCHANGELOGNO"_s),
      (QStringList{u"501|0"_s, u"502|0"_s}));
  EXPECT_EQ(
      QueryRows(
          u"SELECT DESCRIPTION FROM CHANGELOG WHERE TABLENAME='-QVPSync-' ORDER BY CHANGELOGNO"_s),
      (QStringList{
          u"1 skipped records below SyncChangeLogNo 50 have been bubbled up to the top."_s,
          u"1 skipped records below SyncChangeLogNo 50 have been bubbled up to the top."_s}));
}

// Exported rows and rows above the number stay where they are.
TEST_F(SkippedRowsBubbleUpTest, OnlyUnexportedRowsBelowTheNumberMove) {
  ExecSql(u"SET GENERATOR SYNCCHANGELOGNO_GEN TO 100"_s);
  CommitLateChangeLogRow(10, 501);
  CommitLateChangeLogRow(60, 502);
  ExecSql(
      u"INSERT INTO SYNCCHANGELOG (SYNCCHANGELOGNO, SYNCTABLEID_LINKNO, LOCAL_RECNO1, CREATE_DBGUIDNO, "
      u"CREATE_RECNO1, SYNCMODDATETIME, LOGACTION, PROCESSED) VALUES (11, 1, 503, 1, 503, CURRENT_TIMESTAMP, 'U', 1)"_s);
  EXPECT_EQ(Run(50), 1);
  EXPECT_EQ(
      QueryRows(
          u"SELECT SYNCCHANGELOGNO, LOCAL_RECNO1 FROM SYNCCHANGELOG ORDER BY SYNCCHANGELOGNO"_s),
      (QStringList{u"11|503"_s, u"60|502"_s, u"101|501"_s}));
}

}  // namespace
}  // namespace qvpsync
