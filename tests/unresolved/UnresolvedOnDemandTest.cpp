// The unresolved log processed on demand by the real program: AUTO SYNCOP:UNRESOLVED, for one
// entry (UNRESLOGNO) or for every active one.
#include <gtest/gtest.h>

#include "Databases/SyncDBConnection.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "support/ScopedDataDir.h"
#include "support/SyncInFiles.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::TBinaryRun;

class UnresolvedOnDemandTest : public TSyncInIntakeTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    TSyncInIntakeTest::SetUp();
  }

  TBinaryRun Run(const QStringList& operationKeys) {
    return FRunner.Run(QStringList{u"AUTO"_s, u"SHOWPROGRESS"_s, u"SYNCOP:UNRESOLVED"_s,
                                   u"DBPATH:"_s + DbPath(), u"DBUSERNAME:SYSDBA"_s,
                                   u"DBPASSWORD:"_s + SysdbaPassword()} +
                       operationKeys);
  }
  QStringList Active() {
    return QueryRows(
        u"SELECT SYNCUNRESOLVEDLOGNO, CREATE_RECNO1 FROM SYNCUNRESOLVEDLOG WHERE STATUS='A' "
        u"ORDER BY 1"_s);
  }

  TScopedDataDir FDataDir;
  test::TBinaryRunner FRunner;
};

// Three communications waited for their profile, which has arrived since: the entry named goes
// in alone, then the rest; an entry number that is not a number is refused up front.
TEST_F(UnresolvedOnDemandTest, RetriesOneEntryOrAll) {
  const double t = test::Day(2024, 3, 1);
  Open();
  FDB->SetUseCacheFile(false);
  TakeIn({test::Comm(41, t, 12), test::Comm(42, t, 12), test::Comm(43, t, 12)});
  TakeIn({test::Profile(12, t)});
  FIntake.reset();
  Conn().CommitTransaction();
  Conn().Disconnect();
  ASSERT_EQ(Active(), (QStringList{u"1|41"_s, u"2|42"_s, u"3|43"_s}));

  const TBinaryRun refused = Run({u"UNRESLOGNO:second"_s});
  EXPECT_EQ(refused.ExitCode, 10);
  EXPECT_TRUE(refused.StandardOutput.contains(
      u"Command-line key UNRESLOGNO: \"second\" is not a valid integer value."_s))
      << refused.StandardOutput.toStdString();

  const TBinaryRun one = Run({u"UNRESLOGNO:2"_s});
  EXPECT_EQ(one.ExitCode, 6) << one.StandardOutput.toStdString();
  EXPECT_EQ(Active(), (QStringList{u"1|41"_s, u"3|43"_s}));

  const TBinaryRun all = Run({});
  EXPECT_EQ(all.ExitCode, 6) << all.StandardOutput.toStdString();
  EXPECT_EQ(Active(), QStringList());
  EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM COMMUNICATION WHERE CREATE_DBGUIDNO=2"_s),
            QStringList{u"3"_s});
}

}  // namespace
}  // namespace qvpsync
