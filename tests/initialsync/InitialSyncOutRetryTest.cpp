// The retry of Initial Sync Out at the controller level (the desktop mode starts it): a primary
// seeds copy 2 into a file through the directory transfer, then that file is sent again under
// the conditions the retry accepts and those it refuses.
#include <QFile>
#include <functional>

#include <gtest/gtest.h>

#include "Databases/SyncBaseDB.h"
#include "initialsync/InitialSyncOutController.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/InitialSyncOutRetryController.h"
#include "initialsync/InitialSyncOutRetryParams.h"
#include "initialsync/InitialSyncSettingsFile.h"
#include "support/ActivatedPrimaryTest.h"
#include "support/Printers.h"
#include "syncfile/SyncZipper.h"
#include "transfer/SyncFromFile.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::RunController;
using test::TControllerRun;

// Fixture whose SetUp seeds copy 2 into IsoFile through a directory transfer. The same FTransfer
// is then handed to every Retry, so the seeding and the retries share one transfer object.
class InitialSyncOutRetryTest : public TActivatedPrimaryTest {
protected:
  void SetUp() override {
    TActivatedPrimaryTest::SetUp();
    // When the base setup skipped or failed, nothing is seeded, because FEnv and FDB may not be
    // usable.
    if (IsSkipped() || HasFatalFailure())
      return;
    FTransfer = CreateSync<TSyncFromFile>(nullptr);
    auto out = CreateSync<TInitialSyncOutParams>(nullptr);
    out->AddNewISODatabase(u"Branch"_s, IsoFile(), false);
    const TControllerRun seeded =
        RunController<TInitialSyncOutController>(FEnv, *out, *FDB, FTransfer.get());
    // A failed seeding ends the test here, printing the controller's messages, since every retry
    // case needs the seeded file and copy 2.
    ASSERT_EQ(seeded.ErrorCode, 0) << seeded.Messages.join(u'\n').toStdString();
  }

  QString IsoFile() const { return FOut.filePath(u"branch.tis"_s); }

  // Each call builds fresh parameters that only name the file, then runs the retry controller
  // against the fixture's database and the shared transfer.
  TControllerRun Retry(const QString& file) {
    auto params = CreateSync<TInitialSyncOutRetryParams>(nullptr);
    params->SetFileNameDir(file);
    return RunController<TInitialSyncOutRetryController>(FEnv, *params, *FDB, FTransfer.get());
  }

  // A file whose settings (its comment, all the retry reads) went through `change`.
  QString WithSettings(const std::function<QString(QString)>& change) {
    // Builds changed.tis from a single empty INITSYNC.DAT entry, with the seeded file's zip
    // comment passed through `change` as the archive comment. Each call overwrites the same target
    // file.
    const QString dummy = FOut.filePath(u"INITSYNC.DAT"_s);
    QFile file(dummy);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TSyncZipper zipper;
    const QString target = FOut.filePath(u"changed.tis"_s);
    zipper.CompressFiles({dummy}, {}, change(zipper.GetZipComment(IsoFile())), target);
    return target;
  }

  std::unique_ptr<TSyncFromFile> FTransfer;
};

// Runs without the fixture: validation alone refuses a path that does not exist and gives exactly
// one message naming it.
TEST(InitialSyncOutRetryParamsTest, NeedsAnExistingFile) {
  auto params = CreateSync<TInitialSyncOutRetryParams>(nullptr);
  params->SetFileNameDir(u"/nonexistent/branch.tis"_s);
  QStringList errors;
  EXPECT_FALSE(params->SettingsAreValid(errors));
  EXPECT_EQ(errors, QStringList{u"File \"/nonexistent/branch.tis\" does not exist."_s});
}

// The file goes again while the copy's seeding failed in its delivery and the copy has received
// nothing; the identity is active again and the export history covers the file's numbers.
// Otherwise nothing is sent (81), and a copy that cannot be addressed is taken out (103).
TEST_F(InitialSyncOutRetryTest, SendsTheFileAgainOnlyWhereItStillFits) {
  // Reads LastSYNCLogNo from the [General] section of the seeded file's comment. The default of -1
  // marks a missing key, which the ASSERT_GE below rejects.
  const int lastLogNo = TIniSection(TSyncZipper().GetZipComment(IsoFile()), u"General"_s)
                            .IntValue(u"LastSYNCLogNo"_s, -1);
  ASSERT_GE(lastLogNo, 0);
  // Prefixing the FromGuid value with X makes the file claim another primary. The matching case
  // checks only that the message starts with the altered GUID.
  const QString otherPrimary =
      WithSettings([](QString text) { return text.replace(u"FromGuid="_s, u"FromGuid=X"_s); });
  // The state the retry accepts: copy 2 inactive, carrying the transfer-error marker in its
  // contact fields.
  const QString failedInDelivery =
      u"UPDATE SYNCDBGUID SET ISACTIVE='N', CONTACTNAME='ERROR during InitSyncOut Transfer', "
      u"CONTACTEMAIL='Unable to upload' WHERE SYNCDBGUIDNO=2"_s;
  struct TCase {
    const char* Name;
    QStringList Prepare;
    QString File;
    int ErrorCode;
    QString Message;
    QString Identity;  // ISACTIVE|CONTACTNAME|CONTACTEMAIL of copy 2 afterwards
  };
  // The cases run in order on one database, so each Prepare builds on what earlier cases left. The
  // first case reactivates copy 2 ("Y||"), so the second sets it inactive again. The third inserts
  // import history row 90, which the fourth deletes. The fifth adds an active copy 9 also titled
  // BRANCH.
  const TCase cases[] = {
      {"failed in its delivery", {failedInDelivery}, IsoFile(), 0, QString(), u"Y||"_s},
      {"failed before its delivery",
       {u"UPDATE SYNCDBGUID SET ISACTIVE='N', CONTACTNAME='ERROR during InitSyncOut', "
        u"CONTACTEMAIL='disk full' WHERE SYNCDBGUIDNO=2"_s},
       IsoFile(),
       81,
       u"File's To (\"BRANCH\") did not fail during while transmitting.  (Reason: \"ERROR during "
       u"InitSyncOut\")"_s,
       u"N|ERROR during InitSyncOut|disk full"_s},
      {"copy already received data",
       {failedInDelivery,
        u"INSERT INTO SYNCIMPHISTORY (SYNCIMPHISTORYNO, AGENCY_LINKNO, IMPTYPE, IMPDATETIME, "
        u"REMOTE_SYNCDBGUID_LINKNO, REMOTE_BEGIN_SYNCCHANGELOGNO, REMOTE_END_SYNCCHANGELOGNO) "
        u"VALUES (90, 0, 'F', '2021-08-01 10:00', 2, 1, 5)"_s},
       IsoFile(),
       81,
       u"My Database has already received sync data from \"BRANCH\""_s,
       u"N|ERROR during InitSyncOut Transfer|Unable to upload"_s},
      {"file of another primary",
       {u"DELETE FROM SYNCIMPHISTORY WHERE SYNCIMPHISTORYNO=90"_s, failedInDelivery},
       otherPrimary,
       81,
       u"File's From GUID (\"X"_s,
       u"N|ERROR during InitSyncOut Transfer|Unable to upload"_s},
      {"name taken by another active copy",
       {failedInDelivery,
        u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID, DBTITLE, ISACTIVE, "
        u"ISPRIMARY, ALLOWSYNCCC, ISQVO, CREATE_DBGUIDNO, CREATE_RECNO1) VALUES (0, 9, "
        u"'{6F1C2A40-OTHER}', 'BRANCH', 'Y', 'N', 'Y', 'N', 1, 9)"_s},
       IsoFile(),
       103,
       u"Initial Sync Out Retry Failed.  Deactivating GUID.  Reason: Destination Database Name "
       u"must be unique."_s,
       u"N|ERROR during InitSyncOut|Destination Database Name must be unique."_s},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const QString& sql : c.Prepare)
      ExecSql(sql);
    // Counted before the run, so that only a successful retry may add exactly one export history
    // row.
    const qint64 historyBefore = QueryInt(u"SELECT COUNT(*) FROM SYNCEXPHISTORY"_s);
    const TControllerRun run = Retry(c.File);
    EXPECT_EQ(run.ErrorCode, c.ErrorCode) << run.Messages.join(u'\n').toStdString();
    if (!c.Message.isEmpty()) {
      EXPECT_TRUE(run.Contains(c.Message)) << run.Messages.join(u'\n').toStdString();
    }
    // COALESCE turns cleared contact fields into empty strings, so a reactivated copy reads "Y||".
    EXPECT_EQ(QueryRows(u"SELECT ISACTIVE, COALESCE(CONTACTNAME, ''), COALESCE(CONTACTEMAIL, '') "
                        u"FROM SYNCDBGUID WHERE SYNCDBGUIDNO=2"_s),
              QStringList{c.Identity});
    if (c.ErrorCode == 0) {
      // The newest export history row must cover the same range as the seeding, from 0 to
      // lastLogNo, for copy 2.
      EXPECT_EQ(QueryRows(u"SELECT REMOTE_SYNCDBGUID_LINKNO, LOCAL_BEGIN_SYNCCHANGELOGNO, "
                          u"LOCAL_END_SYNCCHANGELOGNO FROM SYNCEXPHISTORY ORDER BY "
                          u"SYNCEXPHISTORYNO DESC ROWS 1"_s),
                QStringList{u"2|0|%1"_s.arg(lastLogNo)});
    }
    // The bool adds 1 for a success and 0 for a refusal. For example, with 1 row before, a success
    // expects 2 and a refusal expects 1.
    EXPECT_EQ(QueryInt(u"SELECT COUNT(*) FROM SYNCEXPHISTORY"_s),
              historyBefore + (c.ErrorCode == 0));
    // The directory transfer leaves the file where it is.
    EXPECT_TRUE(QFile::exists(c.File));
  }
}

}  // namespace
}  // namespace qvpsync
