// GUID removal and the retry of Initial Sync Out run unattended by the real program: AUTO
// SYNCOP:REMOVEGUID REMOVEGUIDNO:n and AUTO SYNCOP:INITSYNCOUTRETRY FILENAME:file, on a primary
// that seeded copy 2 into a file.
#include <QFile>

#include <gtest/gtest.h>

#include "initialsync/InitialSyncOutController.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/InitialSyncSettingsFile.h"
#include "support/ActivatedPrimaryTest.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "syncfile/SyncZipper.h"
#include "transfer/SyncFromFile.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::TBinaryRun;

class UnattendedIdentityOperationsTest : public TActivatedPrimaryTest {
protected:
  void SetUp() override {
    TActivatedPrimaryTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    auto transfer = CreateSync<TSyncFromFile>(nullptr);
    auto out = CreateSync<TInitialSyncOutParams>(nullptr);
    out->AddNewISODatabase(u"Branch"_s, IsoFile(), false);
    const test::TControllerRun seeded =
        test::RunController<TInitialSyncOutController>(FEnv, *out, *FDB, transfer.get());
    ASSERT_EQ(seeded.ErrorCode, 0) << seeded.Messages.join(u'\n').toStdString();
  }

  QString IsoFile() const { return FOut.filePath(u"branch.tis"_s); }

  TBinaryRun Run(const QStringList& operationKeys) {
    return FRunner.Run(QStringList{u"AUTO"_s, u"SHOWPROGRESS"_s, u"DBPATH:"_s + DbPath(),
                                   u"DBUSERNAME:SYSDBA"_s, u"DBPASSWORD:"_s + SysdbaPassword()} +
                       operationKeys);
  }

  QString Copy2() {
    return QueryRows(
               u"SELECT ISACTIVE, COALESCE(CONTACTNAME, '') FROM SYNCDBGUID "
               u"WHERE SYNCDBGUIDNO=2"_s)
        .value(0);
  }

  test::TBinaryRunner FRunner;
};

// The number is checked like every command-line setting; a number the database does not know
// is refused by the operation; the copy's own number takes it out of the group, and the primary,
// left alone, gets a new check value.
TEST_F(UnattendedIdentityOperationsTest, RemoveGuidTakesACopyOutByItsNumber) {
  struct TCase {
    const char* Name;
    QStringList Keys;
    int ExitCode;
    QString Message;
    QString Copy2;  // ISACTIVE|CONTACTNAME afterwards
  };
  const TCase cases[] = {
      {"no number", {u"SYNCOP:REMOVEGUID"_s}, 11, u"GUID No must be greater than 1"_s, u"Y|"_s},
      {"the primary",
       {u"SYNCOP:REMOVEGUID"_s, u"REMOVEGUIDNO:1"_s},
       11,
       u"GUID No must be greater than 1"_s,
       u"Y|"_s},
      {"not a number",
       {u"SYNCOP:REMOVEGUID"_s, u"REMOVEGUIDNO:two"_s},
       10,
       u"Command-line key REMOVEGUIDNO: \"two\" is not a valid integer value."_s,
       u"Y|"_s},
      {"a number the database does not know",
       {u"SYNCOP:REMOVEGUID"_s, u"REMOVEGUIDNO:9"_s},
       115,
       u"An Active GUID with a GUID No of 9 does not exist."_s,
       u"Y|"_s},
      {"the copy", {u"syncop:removeguid"_s, u"REMOVEGUIDNO:2"_s}, 6, QString(), u"N|"_s},
  };
  const QString checkValue = u"SELECT FIELDSTRVALUE FROM KORDO_SETTINGS WHERE FIELDNO=50"_s;
  const QStringList valueBefore = QueryRows(checkValue);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBinaryRun run = Run(c.Keys);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.StandardOutput.toStdString();
    EXPECT_TRUE(run.StandardOutput.contains(c.Message)) << run.StandardOutput.toStdString();
    EXPECT_EQ(Copy2(), c.Copy2);
  }
  EXPECT_EQ(QueryRows(checkValue).size(), 1);
  EXPECT_NE(QueryRows(checkValue), valueBefore);
}

// The seeding failed in its delivery: the file goes again, the copy's identity is active again
// and the export history covers the file's numbers. A file that is not there is refused before
// anything starts.
TEST_F(UnattendedIdentityOperationsTest, InitSyncOutRetrySendsTheFileAgain) {
  const int lastLogNo = TIniSection(TSyncZipper().GetZipComment(IsoFile()), u"General"_s)
                            .IntValue(u"LastSYNCLogNo"_s, -1);
  ASSERT_GE(lastLogNo, 0);
  ExecSql(
      u"UPDATE SYNCDBGUID SET ISACTIVE='N', CONTACTNAME='ERROR during InitSyncOut Transfer', "
      u"CONTACTEMAIL='Unable to upload' WHERE SYNCDBGUIDNO=2"_s);

  const QString missing = FOut.filePath(u"gone.tis"_s);
  const TBinaryRun refused = Run({u"SYNCOP:INITSYNCOUTRETRY"_s, u"FILENAME:"_s + missing});
  EXPECT_EQ(refused.ExitCode, 11);
  EXPECT_TRUE(refused.StandardOutput.contains(u"File \"%1\" does not exist."_s.arg(missing)))
      << refused.StandardOutput.toStdString();
  EXPECT_EQ(Copy2(), u"N|ERROR during InitSyncOut Transfer"_s);

  const TBinaryRun run =
      Run({u"SYNCOP:INITSYNCOUTRETRY"_s, u"SYNCTRANS:FILE"_s, u"FILENAME:"_s + IsoFile()});
  EXPECT_EQ(run.ExitCode, 6) << run.StandardOutput.toStdString();
  EXPECT_EQ(Copy2(), u"Y|"_s);
  EXPECT_EQ(QueryRows(u"SELECT REMOTE_SYNCDBGUID_LINKNO, LOCAL_BEGIN_SYNCCHANGELOGNO, "
                      u"LOCAL_END_SYNCCHANGELOGNO FROM SYNCEXPHISTORY ORDER BY "
                      u"SYNCEXPHISTORYNO DESC ROWS 1"_s),
            QStringList{u"2|0|%1"_s.arg(lastLogNo)});
  EXPECT_TRUE(QFile::exists(IsoFile()));
}

}  // namespace
}  // namespace qvpsync
