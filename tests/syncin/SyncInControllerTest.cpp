#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Databases/SyncIB.h"
#include "base/SyncLists.h"
#include "support/ControllerRun.h"
#include "support/Fakes.h"
#include "support/FirebirdDbTest.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "support/ScopedDataDir.h"
#include "support/SyncSite.h"
#include "syncfile/SyncFileComment.h"
#include "syncfile/SyncZipper.h"
#include "syncin/SyncInController.h"
#include "syncin/SyncInExternalItem.h"
#include "syncin/SyncInParams.h"
#include "transfer/SyncFromFile.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

using TSite = test::TSyncSite;

// Two sites through a shared directory with the real program: the activated primary (identity 1)
// and a byte copy of it made into copy 2 before anyone worked on either.
class SyncInControllerTest : public TFirebirdDbTest {
protected:
  QString Variant() const override { return u"activated"_s; }

  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    ASSERT_TRUE(FToCopy.isValid());
    ASSERT_TRUE(FToPrimary.isValid());
    TFirebirdDbTest::SetUp();
    const QString copyPath = DbPath() + u".copy.fdb"_s;
    QFile::remove(copyPath);
    ASSERT_TRUE(QFile::copy(DbPath(), copyPath));
    QFile(copyPath).setPermissions(QFile(DbPath()).permissions());
    FPrimary = std::make_unique<TSite>(DbPath());
    FCopy = std::make_unique<TSite>(copyPath);
    // A fresh group: no imports yet on either side; the copy's own identity is 2.
    FPrimary->Exec(u"DELETE FROM SYNCIMPHISTORY"_s);
    FCopy->Exec(u"DELETE FROM SYNCIMPHISTORY"_s);
    FCopy->Exec(u"SET GENERATOR SYNCDBGUIDNO_PTR TO 2"_s);
  }

  void TearDown() override {
    const QString copyPath = FCopy ? FCopy->Path() : QString();
    FPrimary.reset();
    FCopy.reset();
    TFirebirdDbTest::TearDown();
    if (!copyPath.isEmpty())
      QFile::remove(copyPath);
  }

  test::TBinaryRun Run(TSite& site, const QStringList& extra) {
    site.Close();
    return FRunner.Run(QStringList{u"AUTO"_s, u"DBPATH:"_s + site.Path(), u"DBUSERNAME:SYSDBA"_s,
                                   u"DBPASSWORD:"_s + SysdbaPassword(), u"SYNCTRANS:FILE"_s,
                                   u"CVOFF"_s} +
                       extra);
  }
  test::TBinaryRun Out(TSite& site, const QString& to, const QString& dir) {
    return Run(site, {u"SYNCOP:OUT"_s, u"TOGUIDNO:"_s + to, u"SYNCOUTDIR:"_s + dir,
                      u"SYNCOUTFNGEN:USECHLGNO"_s});
  }
  test::TBinaryRun In(TSite& site, const QString& dir, const QStringList& extra = {}) {
    return Run(site, QStringList{u"SYNCOP:IN"_s, u"DIRNAME:"_s + dir} + extra);
  }
  static QStringList Files(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files, QDir::Name);
  }
  static std::string Text(const test::TBinaryRun& run) {
    return (run.StandardOutput + run.StandardError).toStdString();
  }
  static QString Profiles(TSite& site) {
    return site
        .Rows(
            u"SELECT CREATE_DBGUIDNO, CREATE_RECNO1, LASTNAME, FIRSTNAME FROM PROFILE "
            u"ORDER BY CREATE_DBGUIDNO, CREATE_RECNO1"_s)
        .join(u", "_s);
  }

  TScopedDataDir FDataDir;
  test::TBinaryRunner FRunner;
  QTemporaryDir FToCopy;
  QTemporaryDir FToPrimary;
  std::unique_ptr<TSite> FPrimary;
  std::unique_ptr<TSite> FCopy;
};

// A record that cannot be applied here (its profile never came: the profile's change-log row was
// dropped at the primary) waits in the unresolved log with its data, instead of only being counted.
TEST_F(SyncInControllerTest, ARecordThatCannotBeAppliedWaitsInTheUnresolvedLog) {
  FPrimary->AsAgent(
      {u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (701, 'Delta')"_s,
       u"INSERT INTO COMMUNICATION (COMMNO, PROFILE_LINKNO, COMMVALUE) VALUES (801, 701, '555-0801')"_s});
  FPrimary->Exec(u"DELETE FROM SYNCCHANGELOG WHERE SYNCTABLEID_LINKNO = 1"_s);
  ASSERT_EQ(Out(*FPrimary, u"2"_s, FToCopy.path()).ExitCode, 6);

  // 3: the last numbered entry of the run is "Unresolved Entry Added".
  const test::TBinaryRun in = In(*FCopy, FToCopy.path(), {u"AFTERSYNCIN:DELETEFILE"_s});
  EXPECT_EQ(in.ExitCode, 3) << Text(in);
  EXPECT_EQ(FCopy->Rows(u"SELECT COUNT(*) FROM COMMUNICATION WHERE COMMVALUE = '555-0801'"_s),
            QStringList{u"0"_s});
  EXPECT_EQ(
      FCopy->Rows(u"SELECT LOGACTION, STATUS, UNRESOLVEDDATA IS NOT NULL FROM SYNCUNRESOLVEDLOG "
                  u"WHERE LOGACTION <> 'N'"_s),
      QStringList{u"I|A|True"_s});
}

// The log is processed after the files of every Sync In: an entry waits while its parent is
// missing and goes in the run whose file brings the parent; a child and a grandchild whose entries
// stand in the wrong order go in successive passes of one run, which records both as resolved.
// (Records are held back from a file by dropping their change-log rows at the primary; a later
// edit there sends them as updates, which insert a row that is missing.)
TEST_F(SyncInControllerTest, WaitingEntriesResolveWhenTheirParentsArrive) {
  const auto holdBack = [&](const QString& table) {
    FPrimary->Exec(
        u"DELETE FROM SYNCCHANGELOG WHERE SYNCTABLEID_LINKNO = "
        u"(SELECT SYNCTABLEIDNO FROM SYNCTABLEID WHERE TABLENAME = '%1')"_s.arg(table));
  };
  const auto sync = [&] {
    const test::TBinaryRun out = Out(*FPrimary, u"2"_s, FToCopy.path());
    EXPECT_EQ(out.ExitCode, 6) << Text(out);
    return In(*FCopy, FToCopy.path(), {u"AFTERSYNCIN:DELETEFILE"_s});
  };
  const auto entries = [&] {
    return FCopy->Rows(
        u"SELECT T.TABLENAME, U.LOGACTION, U.CREATE_RECNO1 FROM SYNCUNRESOLVEDLOG U JOIN SYNCTABLEID T "
        u"ON T.SYNCTABLEIDNO = U.SYNCTABLEID_LINKNO WHERE U.STATUS = 'A' ORDER BY U.SYNCUNRESOLVEDLOGNO"_s);
  };
  const auto lastResolves = [&] {
    return FCopy->Rows(
        u"SELECT FIRST 1 LOCAL_RESOLVES FROM SYNCIMPHISTORY ORDER BY SYNCIMPHISTORYNO DESC"_s);
  };

  FPrimary->AsAgent(
      {u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (701, 'Delta')"_s,
       u"INSERT INTO COMMUNICATION (COMMNO, PROFILE_LINKNO, COMMVALUE) VALUES (801, 701, '555-0801')"_s});
  holdBack(u"PROFILE"_s);
  test::TBinaryRun in = sync();
  EXPECT_EQ(in.ExitCode, 3) << Text(in);
  EXPECT_EQ(entries(), QStringList{u"COMMUNICATION|I|801"_s});
  EXPECT_EQ(lastResolves(), QStringList{u"0"_s});

  FPrimary->AsAgent({u"UPDATE PROFILE SET FIRSTNAME = 'Dora' WHERE PROFILENO = 701"_s});
  in = sync();
  EXPECT_EQ(in.ExitCode, 6) << Text(in);
  EXPECT_TRUE(entries().isEmpty()) << entries().join(u", "_s).toStdString();
  EXPECT_EQ(FCopy->Rows(u"SELECT P.LASTNAME, C.COMMVALUE FROM COMMUNICATION C JOIN PROFILE P "
                        u"ON P.PROFILENO = C.PROFILE_LINKNO WHERE C.CREATE_RECNO1 = 801"_s),
            QStringList{u"Delta|555-0801"_s});
  EXPECT_EQ(lastResolves(), QStringList{u"1"_s});

  // The booking's entry first (its invoice held back), then the invoice's (its profile held back).
  FPrimary->AsAgent(
      {u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (702, 'Echo')"_s,
       u"INSERT INTO INVOICE (INVOICENO, INVOICENUMBER, PROFILE_LINKNO) VALUES (902, 902, 702)"_s,
       u"INSERT INTO BOOKING (BOOKINGNO, INVOICE_LINKNO, DESCRIPTION) VALUES (952, 902, 'Cruise')"_s});
  holdBack(u"PROFILE"_s);
  holdBack(u"INVOICE"_s);
  EXPECT_EQ(sync().ExitCode, 3);
  FPrimary->AsAgent({u"UPDATE INVOICE SET TOTALAMOUNT = 10 WHERE INVOICENO = 902"_s});
  holdBack(u"PROFILE"_s);
  EXPECT_EQ(sync().ExitCode, 3);
  EXPECT_EQ(entries(), (QStringList{u"BOOKING|I|952"_s, u"INVOICE|U|902"_s}));

  FPrimary->AsAgent({u"UPDATE PROFILE SET FIRSTNAME = 'Eve' WHERE PROFILENO = 702"_s});
  in = sync();
  EXPECT_EQ(in.ExitCode, 6) << Text(in);
  EXPECT_TRUE(entries().isEmpty()) << entries().join(u", "_s).toStdString();
  EXPECT_EQ(
      FCopy->Rows(
          u"SELECT B.DESCRIPTION, CAST(I.TOTALAMOUNT AS INTEGER), P.LASTNAME FROM BOOKING B "
          u"JOIN INVOICE I ON I.INVOICENO = B.INVOICE_LINKNO JOIN PROFILE P ON P.PROFILENO = I.PROFILE_LINKNO "
          u"WHERE B.CREATE_RECNO1 = 952"_s),
      QStringList{u"Cruise|10|Echo"_s});
  EXPECT_EQ(lastResolves(), QStringList{u"2"_s});
}

// Edits at both sites travel both ways and the two end in step; a file applied before is skipped
// with the information number and is left as it is.
TEST_F(SyncInControllerTest, BothWaysConvergeAndAFileAppliesOnce) {
  FPrimary->AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s,
                     u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (502, 'Beta')"_s});
  FCopy->AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (601, 'Gamma')"_s});

  const test::TBinaryRun out1 = Out(*FPrimary, u"2"_s, FToCopy.path());
  ASSERT_EQ(out1.ExitCode, 6) << Text(out1);
  ASSERT_EQ(Files(FToCopy).size(), 1);
  const QString sent = QDir(FToCopy.path()).filePath(Files(FToCopy).first());
  QTemporaryDir keep;
  ASSERT_TRUE(QFile::copy(sent, QDir(keep.path()).filePath(u"again.tsf"_s)));

  // A table whose identity has no index is named in a warning; the exit code stays.
  FCopy->Exec(u"DROP INDEX PROFILE_VPK"_s);
  const test::TBinaryRun in1 =
      In(*FCopy, FToCopy.path(), {u"AFTERSYNCIN:RENAMEEXT"_s, u"NEWEXT:done"_s, u"SHOWPROGRESS"_s});
  ASSERT_EQ(in1.ExitCode, 6) << Text(in1);
  const QString unindexed = u"Table %1 has no index on AGENCY_LINKNO, CREATE_DBGUIDNO, CREATE_RECNO1."_s;
  EXPECT_TRUE(in1.StandardOutput.contains(unindexed.arg(u"PROFILE"_s))) << Text(in1);
  EXPECT_FALSE(in1.StandardOutput.contains(unindexed.arg(u"COMMUNICATION"_s))) << Text(in1);
  EXPECT_EQ(Files(FToCopy), QStringList{QFileInfo(sent).completeBaseName() + u".done"_s});

  FPrimary->AsAgent({u"UPDATE PROFILE SET FIRSTNAME='Ann' WHERE PROFILENO=501"_s});
  FCopy->AsAgent({u"UPDATE PROFILE SET FIRSTNAME='Bob' WHERE LASTNAME='Beta'"_s});
  ASSERT_EQ(Out(*FCopy, u"1"_s, FToPrimary.path()).ExitCode, 6);
  const test::TBinaryRun in2 =
      In(*FPrimary, FToPrimary.path(), {u"AFTERSYNCIN:DELETEFILE"_s, u"SHOWPROGRESS"_s});
  ASSERT_EQ(in2.ExitCode, 6) << Text(in2);
  EXPECT_FALSE(in2.StandardOutput.contains(u"has no index on"_s)) << Text(in2);
  EXPECT_TRUE(Files(FToPrimary).isEmpty());
  ASSERT_EQ(Out(*FPrimary, u"2"_s, FToCopy.path()).ExitCode, 6);
  ASSERT_EQ(In(*FCopy, FToCopy.path(), {u"AFTERSYNCIN:DELETEFILE"_s}).ExitCode, 6);

  EXPECT_EQ(Profiles(*FPrimary), Profiles(*FCopy));
  EXPECT_EQ(Profiles(*FCopy), u"1|501|Alpha|Ann, 1|502|Beta|Bob, 2|601|Gamma|<null>"_s)
      << Profiles(*FCopy).toStdString();

  // The first file once more: nothing new (1), nothing changed, and it is no success: it stays
  // where it is (a sender restored from a backup sends numbers already applied), named in the
  // log.
  const QString before = Profiles(*FCopy);
  const QStringList imports = FCopy->Rows(u"SELECT COUNT(*) FROM SYNCIMPHISTORY"_s);
  const test::TBinaryRun again =
      In(*FCopy, keep.path(), {u"AFTERSYNCIN:DELETEFILE"_s, u"SHOWPROGRESS"_s});
  EXPECT_EQ(again.ExitCode, 1) << Text(again);
  EXPECT_EQ(Profiles(*FCopy), before);
  EXPECT_EQ(FCopy->Rows(u"SELECT COUNT(*) FROM SYNCIMPHISTORY"_s), imports);
  EXPECT_EQ(Files(keep), QStringList{u"again.tsf"_s});
  EXPECT_TRUE(again.StandardOutput.contains(QDir(keep.path()).filePath(u"again.tsf"_s)))
      << Text(again);
}

// The failure road: a later file before the earlier one (2, applied on the next run), a cut file
// (rolled back, the next one still applies), a file for another database (10), a copy's file at
// another copy (43).
TEST_F(SyncInControllerTest, RefusalsLeaveTheDatabaseAsItWas) {
  FPrimary->AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s});
  QTemporaryDir first;
  ASSERT_EQ(Out(*FPrimary, u"2"_s, first.path()).ExitCode, 6);
  FPrimary->AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (502, 'Beta')"_s});
  QTemporaryDir second;
  ASSERT_EQ(Out(*FPrimary, u"2"_s, second.path()).ExitCode, 6);

  const test::TBinaryRun early = In(*FCopy, second.path());
  EXPECT_EQ(early.ExitCode, 2) << Text(early);
  EXPECT_EQ(FCopy->Rows(u"SELECT COUNT(*) FROM PROFILE WHERE CREATE_DBGUIDNO=1"_s),
            QStringList{u"0"_s});
  EXPECT_EQ(Files(second).size(), 1);

  // Both together, listed in any order: applied in sequence.
  for (const QString& name : Files(second))
    ASSERT_TRUE(QFile::copy(QDir(second.path()).filePath(name),
                            QDir(first.path()).filePath(u"0-"_s + name)));
  const test::TBinaryRun both = In(*FCopy, first.path());
  EXPECT_EQ(both.ExitCode, 6) << Text(both);
  EXPECT_EQ(FCopy->Rows(u"SELECT LASTNAME FROM PROFILE WHERE CREATE_DBGUIDNO=1 ORDER BY 1"_s),
            (QStringList{u"Alpha"_s, u"Beta"_s}));

  // Addressed to another database: the closed office's copy of the primary's file.
  FPrimary->AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (503, 'Delta')"_s});
  QTemporaryDir third;
  ASSERT_EQ(Out(*FPrimary, u"2"_s, third.path()).ExitCode, 6);
  FCopy->Exec(u"UPDATE SYNCDBGUID SET DBGUID='{6F1C2A40-OTHER}' WHERE SYNCDBGUIDNO=2"_s);
  const test::TBinaryRun other = In(*FCopy, third.path());
  EXPECT_EQ(other.ExitCode, 10) << Text(other);
  FCopy->Exec(u"UPDATE SYNCDBGUID SET DBGUID='{6f1c2a40-branch}' WHERE SYNCDBGUIDNO=2"_s);

  // A cut file fails with 91 and changes nothing; a lower-case identity is still this database.
  const QString whole = QDir(third.path()).filePath(Files(third).first());
  QFile file(whole);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const QByteArray bytes = file.readAll();
  QTemporaryDir cut;
  {
    QFile part(QDir(cut.path()).filePath(u"cut.tsf"_s));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(bytes.left(bytes.size() / 2));
  }
  const test::TBinaryRun broken = In(*FCopy, cut.path());
  EXPECT_NE(broken.ExitCode, 6) << Text(broken);
  EXPECT_EQ(FCopy->Rows(u"SELECT COUNT(*) FROM PROFILE WHERE LASTNAME='Delta'"_s),
            QStringList{u"0"_s});
  const test::TBinaryRun fine = In(*FCopy, third.path());
  EXPECT_EQ(fine.ExitCode, 6) << Text(fine);
  EXPECT_EQ(FCopy->Rows(u"SELECT COUNT(*) FROM PROFILE WHERE LASTNAME='Delta'"_s),
            QStringList{u"1"_s});

  // A copy accepts files from the primary only: the primary made into a plain copy.
  FCopy->AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (601, 'Gamma')"_s});
  QTemporaryDir up;
  ASSERT_EQ(Out(*FCopy, u"1"_s, up.path()).ExitCode, 6);
  FPrimary->Exec(u"UPDATE SYNCDBGUID SET ISPRIMARY='N' WHERE SYNCDBGUIDNO=1"_s);
  const test::TBinaryRun fromCopy = In(*FPrimary, up.path());
  EXPECT_EQ(fromCopy.ExitCode, 43) << Text(fromCopy);
}

// A Sync Out that ended between placing its file and renaming it (simulated by putting the file
// back under its waiting name): the next run finishes a committed delivery and removes an
// uncommitted one, so the receiver never gets two files over the same numbers.
TEST_F(SyncInControllerTest, InterruptedDeliveryIsFinishedOrRemoved) {
  FPrimary->AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s});
  ASSERT_EQ(Out(*FPrimary, u"2"_s, FToCopy.path()).ExitCode, 6);
  const QString name = Files(FToCopy).value(0);
  const QString waiting = u"."_s + name + u".{6F1C2A40-MAIN}.pending"_s;
  QDir dir(FToCopy.path());
  ASSERT_TRUE(dir.rename(name, waiting));
  // Nothing new to send; the committed delivery gets its name.
  Out(*FPrimary, u"2"_s, FToCopy.path());
  EXPECT_EQ(Files(FToCopy), QStringList{name});
  EXPECT_FALSE(QFile::exists(dir.filePath(waiting)));

  // Not committed: the export history does not have it, so the waiting file goes and the changes
  // are sent again from the same number.
  ASSERT_TRUE(dir.rename(name, waiting));
  FPrimary->Exec(u"DELETE FROM SYNCEXPHISTORY"_s);
  FPrimary->Exec(u"UPDATE SYNCCHANGELOG SET PROCESSED=0"_s);
  ASSERT_EQ(Out(*FPrimary, u"2"_s, FToCopy.path()).ExitCode, 6);
  EXPECT_EQ(Files(FToCopy), QStringList{name});
  EXPECT_FALSE(QFile::exists(dir.filePath(waiting)));
  ASSERT_EQ(In(*FCopy, FToCopy.path()).ExitCode, 6);
  EXPECT_EQ(FCopy->Rows(u"SELECT LASTNAME FROM PROFILE WHERE CREATE_DBGUIDNO=1"_s),
            QStringList{u"Alpha"_s});
}

// In and out in one run at the primary: the copy's file is applied, then the primary's own edits go
// out; with nothing waiting, Sync Out still runs.
TEST_F(SyncInControllerTest, InAndOutInOneRun) {
  const auto inOut = [&](TSite& site) {
    return Run(site, {u"SYNCOP:INOUT"_s, u"DIRNAME:"_s + FToPrimary.path(), u"TOGUIDNO:2"_s,
                      u"SYNCOUTDIR:"_s + FToCopy.path(), u"SYNCOUTFNGEN:USECHLGNO"_s,
                      u"AFTERSYNCIN:DELETEFILE"_s});
  };
  FPrimary->AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s});
  const test::TBinaryRun nothingWaiting = inOut(*FPrimary);
  EXPECT_EQ(nothingWaiting.ExitCode, 6) << Text(nothingWaiting);
  ASSERT_EQ(Files(FToCopy).size(), 1);
  ASSERT_EQ(In(*FCopy, FToCopy.path(), {u"AFTERSYNCIN:DELETEFILE"_s}).ExitCode, 6);

  FCopy->AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (601, 'Gamma')"_s});
  FPrimary->AsAgent({u"UPDATE PROFILE SET FIRSTNAME='Ann' WHERE PROFILENO=501"_s});
  ASSERT_EQ(Out(*FCopy, u"1"_s, FToPrimary.path()).ExitCode, 6);
  const test::TBinaryRun both = inOut(*FPrimary);
  EXPECT_EQ(both.ExitCode, 6) << Text(both);
  EXPECT_TRUE(Files(FToPrimary).isEmpty());
  ASSERT_EQ(In(*FCopy, FToCopy.path(), {u"AFTERSYNCIN:DELETEFILE"_s}).ExitCode, 6);
  EXPECT_EQ(Profiles(*FPrimary), Profiles(*FCopy));
  EXPECT_EQ(Profiles(*FPrimary), u"1|501|Alpha|Ann, 2|601|Gamma|<null>"_s);
}

// A transfer that, like the web service, knows whose files wait (a sender with a file listed is
// not asked again at the end of the run) and keeps the requests for future files.
class TRequestsKeptTransfer : public TSyncFromFile {
public:
  using TSyncFromFile::TSyncFromFile;
  void GetDownloadInfo(TSyncBaseDB* db, TSyncBaseParams* params) override {
    TSyncFromFile::GetDownloadInfo(db, params);
    const std::vector<TSyncGuidItem*> waiting = GUIDsNotDownloaded();
    for (const TSyncGuidItem* item : waiting)
      RemoveFromNotDownloaded(item->Guid());
  }
  void PostFutureRequest(TSyncBaseDB*, TSyncGuidItem* from, int lastKnown) override {
    Requests << u"%1 from %2"_s.arg(from->GuidNo()).arg(lastKnown);
  }
  QStringList Requests;
};

// A file whose header is refused (here: addressed to another database) from a sender that is
// known: the sender is still asked for the data from the last number applied.
TEST_F(SyncInControllerTest, RefusedHeaderOfAKnownSenderAsksForTheDataAgain) {
  FPrimary->AsAgent({u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (501, 'Alpha')"_s});
  ASSERT_EQ(Out(*FPrimary, u"2"_s, FToCopy.path()).ExitCode, 6);
  FCopy->Exec(u"UPDATE SYNCDBGUID SET DBGUID='{6F1C2A40-OTHER}' WHERE SYNCDBGUIDNO=2"_s);
  FCopy->Close();
  auto db = CreateSync<TSyncIB>(nullptr);
  db->SetUserName(u"SYSDBA"_s);
  db->SetPassword(SysdbaPassword());
  db->SetDBPath(FCopy->Path());
  db->SetUseCacheFile(false);
  auto params = CreateSync<TSyncInParams>(nullptr);
  params->SetFileNameDir(FToCopy.path());
  params->SetSyncCheckValEnabled(false);
  auto transfer = CreateSync<TRequestsKeptTransfer>(nullptr);
  test::TLogTestEnvironment env;
  const test::TControllerRun run =
      test::RunController<TSyncInController>(env, *params, *db, transfer.get());
  EXPECT_EQ(run.ErrorCode, 10) << run.Messages.join(u'\n').toStdString();
  EXPECT_EQ(transfer->Requests, QStringList{u"1 from -1"_s});
  EXPECT_EQ(Files(FToCopy).size(), 1);
}

TEST(SyncInVersionsTest, ThirdPartIsABuildOfTheSameRelease) {
  EXPECT_TRUE(SyncInVersionsMatch(u"11.7.2.4"_s, u"11.7.2.4"_s));
  EXPECT_TRUE(SyncInVersionsMatch(u"11.7.2.4"_s, u"11.7.9.4"_s));
  EXPECT_FALSE(SyncInVersionsMatch(u"11.7.2.4"_s, u"11.8.2.4"_s));
  EXPECT_FALSE(SyncInVersionsMatch(u"11.7.2.4"_s, u"11.7.2.5"_s));
  EXPECT_FALSE(SyncInVersionsMatch(u"11.7"_s, u"x.7"_s));
}

}  // namespace
}  // namespace qvpsync
