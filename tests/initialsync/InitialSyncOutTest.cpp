// Initial Sync Out at the controller level (the desktop mode starts it): the change-log rows it
// brings forward, and the identities it reserved when the export cannot start.
#include <QFileInfo>

#include <gtest/gtest.h>

#include "initialsync/InitialSyncOutController.h"
#include "initialsync/InitialSyncOutParams.h"
#include "support/ActivatedPrimaryTest.h"
#include "support/Printers.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::TControllerRun;

class InitialSyncOutTest : public TActivatedPrimaryTest {};

// A late row that commits after the skipped rows were read but before they are deleted is not
// deleted with them: it is brought forward by the next round, so the new copy's backup and the
// existing copies both get it.
TEST_F(InitialSyncOutTest, RowCommittedBetweenReadAndDeleteOfSkippedRowsIsKept) {
  CommitLateChangeLogRow(-7, 501);
  auto params = CreateSync<TInitialSyncOutParams>(nullptr);
  params->AddNewISODatabase(u"Branch"_s, FOut.filePath(u"branch.tis"_s), false);
  std::unique_ptr<TSyncLog> log = FEnv.MakeLog();
  auto controller = CreateSync<TInitialSyncOutController>(nullptr);
  controller->SetLog(log.get());
  controller->SetControllerParams(params.get(), FDB.get(), nullptr);
  int rounds = 0;
  controller->SetAfterRelogForTest([&] {
    if (++rounds == 1)
      CommitLateChangeLogRow(-8, 502);
  });
  controller->Execute();
  controller.reset();
  EXPECT_EQ(log->ErrorCode(), 0);
  EXPECT_EQ(rounds, 2);
  EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM SYNCCHANGELOG WHERE SYNCCHANGELOGNO < 0"_s),
            QStringList{u"0"_s});
  EXPECT_EQ(QueryRows(u"SELECT LOCAL_RECNO1, LOGACTION FROM SYNCCHANGELOG WHERE LOCAL_RECNO1 IN "
                      u"(501, 502) AND SYNCTABLEID_LINKNO=1 ORDER BY SYNCCHANGELOGNO"_s),
            (QStringList{u"501|U"_s, u"502|U"_s}));
  EXPECT_EQ(QueryRows(u"SELECT COUNT(*) FROM CHANGELOG WHERE TABLENAME='-QVPSync-' AND "
                      u"DESCRIPTION LIKE '1 skipped records below SyncChangeLogNo 0 %'"_s),
            QStringList{u"2"_s});
}

// The export fails before any backup (no working directory can be made): the identities reserved
// for the new copies were committed already, so they are taken out with the reason (77), as when
// the backup fails; no file is left behind.
TEST_F(InitialSyncOutTest, ExportThatCannotStartDeactivatesTheNewIdentities) {
  auto params = CreateSync<TInitialSyncOutParams>(nullptr);
  params->AddNewISODatabase(u"Branch"_s, FOut.filePath(u"branch.tis"_s), false);
  params->AddNewISODatabase(u"Annex"_s, FOut.filePath(u"annex.tis"_s), false);
  TControllerRun run;
  {
    struct TTempFolder {
      QByteArray Old = qgetenv("TMPDIR");
      explicit TTempFolder(const QString& path) { qputenv("TMPDIR", path.toLocal8Bit()); }
      ~TTempFolder() { Old.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", Old); }
    } missing(FOut.filePath(u"missing"_s));
    run = test::RunController<TInitialSyncOutController>(FEnv, *params, *FDB);
  }
  EXPECT_EQ(run.ErrorCode, 77) << run.Messages.join(u'\n').toStdString();
  EXPECT_EQ(
      QueryRows(u"SELECT DBTITLE, ISACTIVE, CONTACTNAME FROM SYNCDBGUID WHERE "
                u"SYNCDBGUIDNO > 1 ORDER BY SYNCDBGUIDNO"_s),
      (QStringList{u"BRANCH|N|ERROR during InitSyncOut"_s, u"ANNEX|N|ERROR during InitSyncOut"_s}));
  const QStringList reasons =
      QueryRows(u"SELECT CONTACTEMAIL FROM SYNCDBGUID WHERE SYNCDBGUIDNO > 1"_s);
  ASSERT_EQ(reasons.size(), 2);
  EXPECT_TRUE(reasons.first().startsWith(u"Error in generating temp directories"_s))
      << reasons.first().toStdString();
  EXPECT_FALSE(QFileInfo::exists(FOut.filePath(u"branch.tis"_s)));
}

// A record whose creating database is not among the database's identities (active or not) stops
// the seeding with 71 and the value; the identities here are 1, 3 (inactive) and 6, so the
// values on every side of them are tried, each on its own.
TEST_F(InitialSyncOutTest, RecordsOfUnknownDatabasesAreNamed) {
  ExecSql(u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID, DBTITLE, ISACTIVE, "
          u"ISPRIMARY, ALLOWSYNCCC, ISQVO) VALUES (0, 3, '{T-3}', 'THREE', 'N', 'N', 'N', 'N')"_s);
  ExecSql(u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID, DBTITLE, ISACTIVE, "
          u"ISPRIMARY, ALLOWSYNCCC, ISQVO) VALUES (0, 6, '{T-6}', 'SIX', 'Y', 'N', 'N', 'N')"_s);
  ExecSql(u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (901, 'Probe')"_s);
  struct TCase {
    const char* Value;
    bool Known;
  };
  const TCase cases[] = {{"0", false}, {"2", false}, {"4", false}, {"5", false},
                         {"7", false}, {"-3", false}, {"3", true},  {"6", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    ExecSql(u"UPDATE PROFILE SET CREATE_DBGUIDNO=%1 WHERE PROFILENO=901"_s.arg(
        QString::fromLatin1(c.Value)));
    auto params = CreateSync<TInitialSyncOutParams>(nullptr);
    params->AddNewISODatabase(u"Branch"_s, FOut.filePath(u"branch.tis"_s), false);
    const TControllerRun run = test::RunController<TInitialSyncOutController>(FEnv, *params, *FDB);
    if (c.Known) {
      EXPECT_NE(run.ErrorCode, 71) << run.Messages.join(u'\n').toStdString();
      continue;
    }
    EXPECT_EQ(run.ErrorCode, 71) << run.Messages.join(u'\n').toStdString();
    EXPECT_TRUE(run.Contains(u"Table \"PROFILE\" has the following invalid CREATE_DBGUIDNO "_s
                             u"values:\r\n\r\n"_s +
                             QString::fromLatin1(c.Value) + u"\r\n"_s))
        << run.Messages.join(u'\n').toStdString();
  }
}

}  // namespace
}  // namespace qvpsync
