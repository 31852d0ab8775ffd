// Sites kept in step end to end with the real program through directories: a primary activated by
// the program and copies made from it by Initial Sync Out and In, users editing at every site,
// Sync Out and Sync In (and both in one run at the primary), convergence proven by qvpsync-audit.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/Fakes.h"
#include "support/FirebirdDbTest.h"
#include "support/Printers.h"
#include "support/RunBinary.h"
#include "support/RunReportCheck.h"
#include "support/ScopedDataDir.h"
#include "support/SyncSite.h"
#include "syncfile/SyncFileComment.h"
#include "syncfile/SyncStreamDocument.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncZipper.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;
using test::TBinaryRun;
using test::TSyncSite;

std::string Text(const TBinaryRun& run) {
  return (run.StandardOutput + run.StandardError).toStdString();
}

// One site of the group: its database, its identity number and GUID, and the directory where
// files addressed to it arrive.
struct TSiteOf {
  std::unique_ptr<TSyncSite> Db;
  int GuidNo = 0;
  QString Guid;
  std::unique_ptr<QTemporaryDir> Inbox = std::make_unique<QTemporaryDir>();
};

class SyncInSitesTest : public TFirebirdDbTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    FRunner.SkipLeakCheck();  // the initial sync's backups and restores
    TFirebirdDbTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    const TBinaryRun activate = FRunner.Run(
        QStringList{u"AUTO"_s, u"SYNCOP:ACTIVATE"_s, u"DBTITLE:Main"_s} + DbKeys(DbPath()));
    ASSERT_EQ(activate.ExitCode, 6) << Text(activate);
    TSiteOf primary;
    primary.Db = std::make_unique<TSyncSite>(DbPath());
    primary.GuidNo = 1;
    FSites.push_back(std::move(primary));
    FSites[0].Guid = GuidOf(1);
  }

  void TearDown() override {
    FSites.clear();
    for (const QString& path : FCopyPaths)
      DropTestDatabase(path);
    TFirebirdDbTest::TearDown();
  }

  QStringList DbKeys(const QString& path) const {
    return {u"DBPATH:"_s + path, u"DBUSERNAME:SYSDBA"_s, u"DBPASSWORD:"_s + SysdbaPassword()};
  }

  QString GuidOf(int guidNo) {
    return Primary()
        .Rows(u"SELECT DBGUID FROM SYNCDBGUID WHERE SYNCDBGUIDNO = %1"_s.arg(guidNo))
        .value(0);
  }

  TSyncSite& Primary() { return *FSites[0].Db; }
  TSyncSite& Site(int index) { return *FSites[static_cast<std::size_t>(index)].Db; }

  // A new copy seeded from the primary as a new office would be: Initial Sync Out at the primary,
  // Initial Sync In at a new path. Returns the site's index.
  int AddCopy(const QString& title) {
    QTemporaryDir seed;
    const QString file = seed.filePath(u"seed.tis"_s);
    CloseAll();
    const TBinaryRun out = FRunner.Run(QStringList{u"AUTO"_s, u"SYNCOP:INITSYNCOUT"_s,
                                                   u"DBTITLE:"_s + title, u"ISOFNAME:"_s + file} +
                                       DbKeys(DbPath()));
    EXPECT_EQ(out.ExitCode, 6) << Text(out);
    const QString path =
        TestDbDir() + u"/site-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".fdb"_s;
    FCopyPaths << path;
    const TBinaryRun in = FRunner.Run(
        QStringList{u"AUTO"_s, u"SYNCOP:INITSYNCIN"_s, u"FILENAME:"_s + file} + DbKeys(path));
    EXPECT_EQ(in.ExitCode, 6) << Text(in);
    TSiteOf copy;
    copy.Db = std::make_unique<TSyncSite>(path);
    copy.GuidNo =
        copy.Db->Rows(u"SELECT GEN_ID(SYNCDBGUIDNO_PTR, 0) FROM RDB$DATABASE"_s).value(0).toInt();
    copy.Guid = GuidOf(copy.GuidNo);
    FSites.push_back(std::move(copy));
    return static_cast<int>(FSites.size()) - 1;
  }

  void CloseAll() {
    for (TSiteOf& site : FSites)
      site.Db->Close();
  }

  TBinaryRun Run(int site, const QStringList& extra) {
    CloseAll();
    // SHOWPROGRESS: the run's log entries on its standard output, to tell what went wrong.
    return FRunner.Run(QStringList{u"AUTO"_s, u"SHOWPROGRESS"_s, u"SYNCTRANS:FILE"_s, u"CVOFF"_s} +
                       DbKeys(FSites[static_cast<std::size_t>(site)].Db->Path()) + extra);
  }

  // Sync Out of a site (to every receiver from the primary, to the primary from a copy); the files
  // are handed to the receivers' directories, and a copy of each kept.
  TBinaryRun Out(int site) {
    QTemporaryDir outbox;
    const TBinaryRun run =
        Run(site, {u"SYNCOP:OUT"_s, site == 0 ? u"TOGUID:<<ALL>>"_s : u"TOGUIDNO:1"_s,
                   u"SYNCOUTDIR:"_s + outbox.path(), u"SYNCOUTFNGEN:USECHLGNO"_s});
    Deliver(outbox.path());
    return run;
  }
  TBinaryRun In(int site) {
    return Run(site, {u"SYNCOP:IN"_s, u"DIRNAME:"_s + Inbox(site), u"AFTERSYNCIN:DELETEFILE"_s});
  }
  // In and out in one run, as the primary relays between its copies.
  TBinaryRun InOut(int site) {
    QTemporaryDir outbox;
    const TBinaryRun run = Run(
        site, {u"SYNCOP:INOUT"_s, u"DIRNAME:"_s + Inbox(site), u"AFTERSYNCIN:DELETEFILE"_s,
               u"TOGUID:<<ALL>>"_s, u"SYNCOUTDIR:"_s + outbox.path(), u"SYNCOUTFNGEN:USECHLGNO"_s});
    Deliver(outbox.path());
    return run;
  }
  QString Inbox(int site) const { return FSites[static_cast<std::size_t>(site)].Inbox->path(); }

  // One run of a round of exchanges and the exit code it must end with.
  enum class TOp { Out, In, InOut };
  struct TStep {
    TOp Op;
    int Site;
    int ExitCode = 6;
  };
  // Runs the steps in order; false (with a failure) after the first that ended otherwise.
  bool Exchange(std::initializer_list<TStep> steps) {
    for (const TStep& step : steps) {
      const TBinaryRun run = step.Op == TOp::Out  ? Out(step.Site)
                             : step.Op == TOp::In ? In(step.Site)
                                                  : InOut(step.Site);
      const char* name = step.Op == TOp::Out  ? "Sync Out"
                         : step.Op == TOp::In ? "Sync In"
                                              : "Sync In and Out";
      if (run.ExitCode != step.ExitCode) {
        ADD_FAILURE() << name << " at site " << step.Site << " ended with " << run.ExitCode
                      << ", not " << step.ExitCode << ":\n"
                      << Text(run);
        return false;
      }
    }
    return true;
  }

  // Moves every sync file of `dir` into the directory of the site it is addressed to; a copy of
  // each goes to the list of sent files.
  void Deliver(const QString& dir) {
    for (const QString& name : QDir(dir).entryList({u"*.tsf"_s}, QDir::Files, QDir::Name)) {
      const QString path = QDir(dir).filePath(name);
      const QString to = TSyncFileComment::Parse(TSyncZipper().GetZipComment(path)).ToGuid;
      int receiver = -1;
      for (std::size_t i = 0; i < FSites.size(); ++i)
        if (FSites[i].Guid.compare(to, Qt::CaseInsensitive) == 0)
          receiver = static_cast<int>(i);
      ASSERT_GE(receiver, 0) << "no site has " << to.toStdString();
      const QString kept = FSent.filePath(QString::number(FSentFiles.size()) + u"-"_s + name);
      ASSERT_TRUE(QFile::copy(path, kept));
      FSentFiles.append({receiver, kept});
      ASSERT_TRUE(QFile::rename(path, QDir(Inbox(receiver)).filePath(name)));
    }
  }

  static TSyncStreamDocument Document(const QString& syncFile) {
    QTemporaryDir dir;
    QFile stream(TSyncZipper().ExtractSyncStream(dir.path(), syncFile));
    EXPECT_TRUE(stream.open(QIODevice::ReadOnly));
    TSyncStreamReader reader(&stream, false, 0);
    return TSyncStreamDocument::ReadFrom(reader);
  }
  // The change-log numbers of the records of a sent file.
  static QStringList RecordLogNos(const QString& syncFile) {
    QStringList numbers;
    for (const TSyncStreamRecord& record : Document(syncFile).Records)
      numbers.append(QString::number(record.LogNo));
    return numbers;
  }
  // The identities ("CREATE_DBGUIDNO/CREATE_RECNO1") of the records of a table with a generator
  // that a sent file carries with their data.
  static QStringList SentIdentities(const QString& syncFile, const QString& table) {
    const TSyncStreamDocument document = Document(syncFile);
    const TSyncStreamTableDef* def = document.FindTable(table);
    QStringList identities;
    for (const TSyncStreamRecord& record : document.Records) {
      if (!def || record.TableName != table || !record.IsDataBlock())
        continue;
      const auto block = std::get<TSyncDataBlock>(DecodeRecordBlock(record, def));
      const auto value = [&](const QString& name) {
        return QString::number(std::get<TSyncValue>(block.at(def->IndexOfField(name))).AsInteger());
      };
      identities << value(u"CREATE_DBGUIDNO"_s) + u'/' + value(u"CREATE_RECNO1"_s);
    }
    return identities;
  }

  // Where the records of a file the primary sent come from: the sources its change log gives their
  // rows (0 for changes made at the primary itself).
  QStringList SourcesOf(const QString& syncFile) {
    const QStringList numbers = RecordLogNos(syncFile);
    if (numbers.isEmpty())
      return {};
    return Primary().Rows(
        u"SELECT DISTINCT COALESCE(SOURCE_DBGUIDNO, 0) FROM SYNCCHANGELOG WHERE SYNCCHANGELOGNO IN (%1)"_s
            .arg(numbers.join(u',')));
  }
  QString GuidNoText(int site) const {
    return QString::number(FSites[static_cast<std::size_t>(site)].GuidNo);
  }

  // qvpsync-audit of two sites: exit 0 and "in step", or the report.
  void ExpectInStep(int a, int b) {
    CloseAll();
    // A copy numbers its invoices on its own: Initial Sync In empties the branch's next numbers.
    const TBinaryRun audit = FAudit.Run(
        {u"--user"_s, u"SYSDBA"_s, u"--password"_s, SysdbaPassword(), u"--ignore"_s,
         u"BRANCH.QVPINVOICENEXTNO,BRANCH.QVPREFUNDINVOICENEXTNO,BRANCH.VOUCHERINVOICENEXTNO"_s,
         Site(a).Path(), Site(b).Path()});
    EXPECT_EQ(audit.ExitCode, 0) << "sites " << a << " and " << b << ":\n" << Text(audit);
  }

  // Active unresolved entries of a site (the register of key-only records aside).
  QStringList Waiting(int site) {
    return Site(site).Rows(
        u"SELECT T.TABLENAME, U.LOGACTION, U.ERRORMSG FROM SYNCUNRESOLVEDLOG U JOIN SYNCTABLEID T "
        u"ON T.SYNCTABLEIDNO = U.SYNCTABLEID_LINKNO WHERE U.STATUS = 'A' AND U.LOGACTION <> 'N'"_s);
  }

  TScopedDataDir FDataDir;
  test::TBinaryRunner FRunner;
  test::TBinaryRunner FAudit{QString::fromUtf8(QVPSYNC_AUDIT_PATH)};
  test::TBinaryRunner FInspect{QString::fromUtf8(QVPSYNC_INSPECT_PATH)};
  std::vector<TSiteOf> FSites;
  QStringList FCopyPaths;
  QTemporaryDir FSent;
  struct TSentFile {
    int Receiver;
    QString Path;
  };
  QList<TSentFile> FSentFiles;
};

// Rows both sites start from, made at the primary before the copy is seeded.
const QStringList SharedRows = {
    u"INSERT INTO PROFILE (PROFILENO, LASTNAME, FIRSTNAME) VALUES (501, 'Alpha', 'Ann')"_s,
    u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (502, 'Beta')"_s,
    u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (503, 'Gamma')"_s,
    u"INSERT INTO COMMUNICATION (COMMNO, PROFILE_LINKNO, COMMVALUE) VALUES (801, 501, 'ann@example.com')"_s,
    u"INSERT INTO COMMUNICATION (COMMNO, PROFILE_LINKNO, COMMVALUE) VALUES (802, 502, 'beta@example.com')"_s,
    u"INSERT INTO PROFILEPASSENGER (PROFILE_LINKNO, PASSENGER_LINKNO, RELATIONSHIP) VALUES (501, 502, 'FRIEND')"_s,
};

// Users at both sites insert, change and delete rows of every kind at once; after Sync Out at each
// and Sync In at the other the two are in step, and a file applied once more changes nothing.
TEST_F(SyncInSitesTest, MixedEditsAtBothSitesConverge) {
  Primary().AsAgent(SharedRows);
  const int copy = AddCopy(u"Branch"_s);
  ASSERT_FALSE(HasFailure());

  Primary().AsAgent({
      // Every column type: text, date, currency, float, integer, memo, binary blob.
      u"INSERT INTO PROFILE (PROFILENO, LASTNAME, BIRTHDATE, CREDITLIMIT, DISCOUNTRATE, VISITCOUNT, NOTES, PHOTO) "
      u"VALUES (504, 'Delta', '1980-02-29 07:30:00', 1234.56, 0.125, 3, 'Prefers aisle seats', X'00FF10')"_s,
      u"UPDATE PROFILE SET NOTES = 'Window seat; vegetarian', CREDITLIMIT = 99.99 WHERE PROFILENO = 501"_s,
      u"DELETE FROM COMMUNICATION WHERE COMMNO = 802"_s,
      // A more-field category (made at the primary only) and a value in it.
      u"INSERT INTO MOREFIELDCAT (MOREFIELDCATNO, CATNAME) VALUES (4, 'PASSPORT')"_s,
      u"INSERT INTO PROFMOREFIELD (PROFMOREFIELDNO, PROFILE_LINKNO, MOREFIELDCAT_LINKNO, FIELDVALUE) "
      u"VALUES (601, 504, 4, 'X1234567')"_s,
      // Link tables.
      u"INSERT INTO MARKETING (MARKETINGNO, PROFILE_LINKNO, CODE_LINKNO) VALUES (701, 501, 2)"_s,
      u"INSERT INTO PROFILEPASSENGER (PROFILE_LINKNO, PASSENGER_LINKNO, RELATIONSHIP) VALUES (504, 501, 'SPOUSE')"_s,
      // Values holding local keys: a control's number and lines, a settings text.
      u"INSERT INTO CONTROL (CONTROLNO, CONTROLID, NUMERICVALUE, CONTROLNAME, BLOBVALUE) "
      u"VALUES (901, 3023, 504, 'QVPRIMARYAGENT', 'Main agent' || ASCII_CHAR(9) || '504')"_s,
      u"UPDATE KORDO_SETTINGS SET FIELDSTRVALUE = '504' WHERE FIELDNO = 101"_s,
      u"UPDATE KORDO_GLOBAL SET EOPDATE = '2026-06-30', YEARENDDATE = '2026-12-31'"_s,
  });
  Site(copy).AsAgent({
      u"INSERT INTO PROFILE (LASTNAME, INTERFACEID, CREDITLIMIT, NOTES, PHOTO) "
      u"VALUES ('Epsilon', 'IF-E', 250.5, 'Met at the fair', X'CAFE')"_s,
      u"UPDATE PROFILE SET FIRSTNAME = 'Bea', VISITCOUNT = 7 WHERE PROFILENO = 502"_s,
      u"DELETE FROM COMMUNICATION WHERE COMMNO = 801"_s,
      u"DELETE FROM PROFILEPASSENGER WHERE PROFILE_LINKNO = 501 AND PASSENGER_LINKNO = 502"_s,
      u"INSERT INTO COMMUNICATION (PROFILE_LINKNO, COMMVALUE) "
      u"SELECT PROFILENO, 'eps@example.com' FROM PROFILE WHERE LASTNAME = 'Epsilon'"_s,
      u"INSERT INTO PROFMOREFIELD (PROFILE_LINKNO, MOREFIELDCAT_LINKNO, FIELDVALUE) VALUES (502, 1, 'Gold')"_s,
      u"INSERT INTO PROFILEPASSENGER (PROFILE_LINKNO, PASSENGER_LINKNO) "
      u"SELECT 502, PROFILENO FROM PROFILE WHERE LASTNAME = 'Epsilon'"_s,
      u"INSERT INTO MARKETING (PROFILE_LINKNO, CODE_LINKNO) VALUES (502, 3)"_s,
      u"INSERT INTO CONTROL (CONTROLID, NUMERICVALUE, CONTROLNAME, BLOBVALUE) "
      u"SELECT 6009, PROFILENO, 'QVAGENT', 'Agent' || ASCII_CHAR(9) || CAST(PROFILENO AS VARCHAR(12)) "
      u"FROM PROFILE WHERE LASTNAME = 'Epsilon'"_s,
      u"DELETE FROM PROFILE WHERE PROFILENO = 503"_s,
  });

  ASSERT_TRUE(Exchange({{TOp::Out, 0}, {TOp::Out, copy}, {TOp::In, copy}, {TOp::In, 0}}));
  ExpectInStep(0, copy);
  EXPECT_EQ(Waiting(0), QStringList());
  EXPECT_EQ(Waiting(copy), QStringList());
  // The primary sends nothing back of what came from the copy.
  ASSERT_TRUE(Exchange({{TOp::Out, 0}}));
  EXPECT_FALSE(SourcesOf(FSentFiles.last().Path).contains(GuidNoText(copy)));
  ASSERT_TRUE(Exchange({{TOp::In, copy}}));

  // The period dates reached the copy, the category keeps its identity, the copy's control names
  // its profile by the key the primary gave it.
  EXPECT_EQ(Site(copy).Rows(
                u"SELECT EOPDATE = '2026-06-30', YEARENDDATE = '2026-12-31' FROM KORDO_GLOBAL"_s),
            QStringList{u"True|True"_s});
  EXPECT_EQ(Primary().Rows(u"SELECT C.NUMERICVALUE = P.PROFILENO FROM CONTROL C JOIN PROFILE P "
                           u"ON P.LASTNAME = 'Epsilon' WHERE C.CONTROLID = 6009"_s),
            QStringList{u"True"_s});

  // The primary's first file once more at the copy: nothing new (1), nothing changed.
  ASSERT_FALSE(FSentFiles.isEmpty());
  ASSERT_EQ(FSentFiles.first().Receiver, copy);
  const QStringList imports = Site(copy).Rows(u"SELECT COUNT(*) FROM SYNCIMPHISTORY"_s);
  ASSERT_TRUE(QFile::copy(FSentFiles.first().Path, QDir(Inbox(copy)).filePath(u"again.tsf"_s)));
  EXPECT_TRUE(Exchange({{TOp::In, copy, 1}}));
  EXPECT_EQ(Site(copy).Rows(u"SELECT COUNT(*) FROM SYNCIMPHISTORY"_s), imports);
  ExpectInStep(0, copy);
}

// The same rows changed at both sites before either heard of the other's change. The primary's
// file goes first, then the copy's (which carries the copy's rows as they stand after taking the
// primary's file in).
TEST_F(SyncInSitesTest, ConflictsEndInStepWithNothingWaiting) {
  Primary().AsAgent(SharedRows);
  Primary().AsAgent({
      u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (511, 'NewerAtCopy')"_s,
      u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (512, 'NewerAtPrimary')"_s,
      u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (513, 'SameTime')"_s,
      u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (514, 'DeletedAtPrimary')"_s,
      u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (515, 'DeletedAtCopy')"_s,
      u"INSERT INTO COMMUNICATION (COMMNO, PROFILE_LINKNO, COMMVALUE) VALUES (814, 514, '555-0814')"_s,
      u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (516, 'ParentDeletedAtCopy')"_s,
  });
  const int copy = AddCopy(u"Branch"_s);
  ASSERT_FALSE(HasFailure());

  const auto stamp = [](const QString& table, const QString& where, const QString& time) {
    return u"UPDATE %1 SET SYNCMODDATETIME = '%3' WHERE %2"_s.arg(table, where, time);
  };
  const QString early = u"2026-12-01 09:00:00"_s;
  const QString late = u"2026-12-01 11:00:00"_s;
  const QString same = u"2026-12-01 10:00:00"_s;
  struct TCase {
    const char* Name;
    QStringList AtPrimary;
    QStringList PrimaryStamps;
    QStringList AtCopy;
    QStringList CopyStamps;
  };
  // Both sites change the same profile, each change then stamped with its time.
  const auto rivalUpdates = [&](const char* name, int profileNo, const QString& primaryTime,
                                const QString& copyTime) {
    const QString where = u"PROFILENO = %1"_s.arg(profileNo);
    return TCase{name,
                 {u"UPDATE PROFILE SET FIRSTNAME = 'Primary' WHERE "_s + where},
                 {stamp(u"PROFILE"_s, where, primaryTime)},
                 {u"UPDATE PROFILE SET FIRSTNAME = 'Copy' WHERE "_s + where},
                 {stamp(u"PROFILE"_s, where, copyTime)}};
  };
  // PROFMOREFIELD_PROFCAT: one value per profile and category; the older row gives way.
  const auto rivalValues = [&](const char* name, int profileNo, int categoryNo,
                               const QString& primaryTime, const QString& copyTime) {
    const QString insert =
        u"INSERT INTO PROFMOREFIELD (PROFILE_LINKNO, MOREFIELDCAT_LINKNO, FIELDVALUE) "
        u"VALUES (%1, %2, '%3')"_s;
    const QString where =
        u"PROFILE_LINKNO = %1 AND MOREFIELDCAT_LINKNO = %2"_s.arg(profileNo).arg(categoryNo);
    return TCase{name,
                 {insert.arg(profileNo).arg(categoryNo).arg(u"Primary"_s)},
                 {stamp(u"PROFMOREFIELD"_s, where, primaryTime)},
                 {insert.arg(profileNo).arg(categoryNo).arg(u"Copy"_s)},
                 {stamp(u"PROFMOREFIELD"_s, where, copyTime)}};
  };
  const TCase cases[] = {
      rivalUpdates("newer at the copy wins", 511, early, late),
      rivalUpdates("newer at the primary wins", 512, late, early),
      rivalUpdates("the same time: the incoming change applies", 513, same, same),
      {"delete at the primary against an update at the copy",
       {u"DELETE FROM PROFILE WHERE PROFILENO = 514"_s},
       {},
       {u"UPDATE PROFILE SET FIRSTNAME = 'Copy' WHERE PROFILENO = 514"_s,
        u"UPDATE COMMUNICATION SET COMMVALUE = '555-9814' WHERE COMMNO = 814"_s},
       {}},
      {"update at the primary against a delete at the copy",
       {u"UPDATE PROFILE SET FIRSTNAME = 'Primary' WHERE PROFILENO = 515"_s},
       {},
       {u"DELETE FROM PROFILE WHERE PROFILENO = 515"_s},
       {}},
      {"a child added at the primary under a profile the copy deleted",
       {u"INSERT INTO COMMUNICATION (COMMNO, PROFILE_LINKNO, COMMVALUE) VALUES (816, 516, '555-0816')"_s},
       {},
       {u"DELETE FROM PROFILE WHERE PROFILENO = 516"_s},
       {}},
      rivalValues("a unique collision, the copy's row newer", 501, 2, early, late),
      rivalValues("a unique collision, the primary's row newer", 502, 3, late, early),
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Primary().AsAgent(c.AtPrimary);
    Primary().AsProgram(c.PrimaryStamps);
    Site(copy).AsAgent(c.AtCopy);
    Site(copy).AsProgram(c.CopyStamps);
  }

  ASSERT_TRUE(Exchange({{TOp::Out, 0}, {TOp::In, copy}, {TOp::Out, copy}, {TOp::In, 0}}));

  ExpectInStep(0, copy);
  EXPECT_EQ(Waiting(0), QStringList());
  EXPECT_EQ(Waiting(copy), QStringList());
  const QString profiles =
      u"SELECT PROFILENO, FIRSTNAME FROM PROFILE WHERE PROFILENO BETWEEN 511 AND 516 "
      u"ORDER BY PROFILENO"_s;
  EXPECT_EQ(Primary().Rows(profiles),
            (QStringList{u"511|Copy"_s, u"512|Primary"_s, u"513|Primary"_s}));
  EXPECT_EQ(
      Primary().Rows(u"SELECT PROFILE_LINKNO, MOREFIELDCAT_LINKNO, FIELDVALUE FROM PROFMOREFIELD "
                     u"ORDER BY PROFILE_LINKNO"_s),
      (QStringList{u"501|2|Copy"_s, u"502|3|Primary"_s}));
}

// Payments whose check numbers were exchanged at the primary: at the copy each incoming number is
// still held by the other payment, so both updates collide with the unique index until the
// repair after the file moves the numbers through temporary ones.
TEST_F(SyncInSitesTest, CheckNumbersExchangedAtOneSiteArriveAtTheOther) {
  Primary().AsAgent(SharedRows);
  Primary().AsAgent({
      u"INSERT INTO PAYMENT (PAYMENTNO, PROFILE_LINKNO, CHECKNO, BANK_LINKNO, AMOUNT) VALUES (301, 501, 100, 1, 50)"_s,
      u"INSERT INTO PAYMENT (PAYMENTNO, PROFILE_LINKNO, CHECKNO, BANK_LINKNO, AMOUNT) VALUES (302, 502, 200, 1, 75)"_s,
  });
  const int copy = AddCopy(u"Branch"_s);
  ASSERT_FALSE(HasFailure());
  Primary().AsAgent({u"UPDATE PAYMENT SET CHECKNO = 999 WHERE PAYMENTNO = 301"_s,
                     u"UPDATE PAYMENT SET CHECKNO = 100 WHERE PAYMENTNO = 302"_s,
                     u"UPDATE PAYMENT SET CHECKNO = 200 WHERE PAYMENTNO = 301"_s});
  // 3: the run added entries on its way (and resolved them at its end).
  ASSERT_TRUE(Exchange({{TOp::Out, 0}, {TOp::In, copy, 3}}));
  EXPECT_EQ(Waiting(copy), QStringList());
  EXPECT_EQ(Site(copy).Rows(u"SELECT PAYMENTNO, CHECKNO FROM PAYMENT ORDER BY PAYMENTNO"_s),
            (QStringList{u"301|200"_s, u"302|100"_s}));
  // The copy's own identity row goes back, and the two are in step.
  ASSERT_TRUE(Exchange({{TOp::Out, copy}, {TOp::In, 0}}));
  ExpectInStep(0, copy);
}

// Three sites: two copies change rows of their own and the same rows; each sends to the primary,
// which applies both files and sends on in one run. All three end in step, and no change goes
// back to the copy it came from.
TEST_F(SyncInSitesTest, ThreeSitesKeptInStepThroughThePrimary) {
  Primary().AsAgent(SharedRows);
  const int one = AddCopy(u"One"_s);
  // The primary seeds another copy only once the first has reported back.
  ASSERT_TRUE(Exchange({{TOp::Out, one}, {TOp::In, 0}}));
  const int two = AddCopy(u"Two"_s);
  ASSERT_FALSE(HasFailure());
  // A first round, so that what the seeding sends again is out of the way.
  ASSERT_TRUE(Exchange({{TOp::Out, two}, {TOp::InOut, 0}, {TOp::In, one}, {TOp::In, two}}));
  const auto stamp = [](int profileNo, const QString& time) {
    return u"UPDATE PROFILE SET SYNCMODDATETIME = '%2' WHERE PROFILENO = %1"_s.arg(profileNo).arg(
        time);
  };
  Site(one).AsAgent({
      u"UPDATE PROFILE SET FIRSTNAME = 'One' WHERE PROFILENO = 501"_s,
      u"INSERT INTO PROFILE (LASTNAME) VALUES ('FromOne')"_s,
      u"UPDATE PROFILE SET FIRSTNAME = 'One' WHERE PROFILENO = 503"_s,
      u"UPDATE COMMUNICATION SET COMMVALUE = 'one@example.com' WHERE COMMNO = 801"_s,
  });
  Site(one).AsProgram({stamp(503, u"2099-12-01 09:00:00"_s)});
  // The copies' generators stand where the seed left them: both give the same local keys.
  Site(two).AsAgent({
      u"UPDATE PROFILE SET FIRSTNAME = 'Two' WHERE PROFILENO = 502"_s,
      u"INSERT INTO PROFILE (LASTNAME) VALUES ('FromTwo')"_s,
      u"UPDATE PROFILE SET FIRSTNAME = 'Two' WHERE PROFILENO = 503"_s,
      u"INSERT INTO COMMUNICATION (PROFILE_LINKNO, COMMVALUE) VALUES (501, 'two@example.com')"_s,
  });
  Site(two).AsProgram({stamp(503, u"2099-12-01 11:00:00"_s)});

  ASSERT_TRUE(Exchange({{TOp::Out, one}, {TOp::Out, two}}));
  const qsizetype relayedFrom = FSentFiles.size();
  ASSERT_TRUE(Exchange({{TOp::InOut, 0}, {TOp::In, one}, {TOp::In, two}}));
  ExpectInStep(0, one);
  ExpectInStep(0, two);
  for (int site : {0, one, two})
    EXPECT_EQ(Waiting(site), QStringList()) << "site " << site;
  EXPECT_EQ(
      Site(one).Rows(u"SELECT LASTNAME, FIRSTNAME FROM PROFILE WHERE PROFILENO BETWEEN 501 AND 503 "
                     u"ORDER BY PROFILENO"_s),
      (QStringList{u"Alpha|One"_s, u"Beta|Two"_s, u"Gamma|Two"_s}));

  // The primary records what it sends on with the record's own modification time.
  EXPECT_EQ(Primary().Rows(
                u"SELECT SYNCMODDATETIME = '2099-12-01 11:00:00' FROM SYNCCHANGELOG WHERE "
                u"SYNCTABLEID_LINKNO = 1 AND LOCAL_RECNO1 = 503 AND SOURCE_DBGUIDNO = %1"_s.arg(
                    FSites[static_cast<std::size_t>(two)].GuidNo)),
            QStringList{u"True"_s});

  // What the primary sent each copy: the other copy's changes, none of its own.
  ASSERT_EQ(FSentFiles.size() - relayedFrom, 2);
  const QString fromOne = Site(one)
                              .Rows(
                                  u"SELECT CREATE_DBGUIDNO || '/' || CREATE_RECNO1 FROM PROFILE "
                                  u"WHERE LASTNAME = 'FromOne'"_s)
                              .value(0);
  const QString fromTwo = Site(two)
                              .Rows(
                                  u"SELECT CREATE_DBGUIDNO || '/' || CREATE_RECNO1 FROM PROFILE "
                                  u"WHERE LASTNAME = 'FromTwo'"_s)
                              .value(0);
  for (qsizetype i = relayedFrom; i < FSentFiles.size(); ++i) {
    const bool toOne = FSentFiles[i].Receiver == one;
    SCOPED_TRACE(toOne ? "to copy 1" : "to copy 2");
    QStringList sent = SentIdentities(FSentFiles[i].Path, u"PROFILE"_s);
    sent.sort();
    QStringList expected = toOne ? QStringList{u"1/502"_s, u"1/503"_s, fromTwo}
                                 : QStringList{u"1/501"_s, u"1/503"_s, fromOne};
    expected.sort();
    EXPECT_EQ(sent, expected);
  }
}

// A child made at copy 1 under a parent that copy 2 made reaches the primary before the parent
// does: it waits in the primary's unresolved log and goes in the run that brings the parent, and
// then travels on to copy 2.
TEST_F(SyncInSitesTest, AChildWaitsAtThePrimaryUntilItsParentArrives) {
  Primary().AsAgent(SharedRows);
  const int one = AddCopy(u"One"_s);
  // The primary seeds another copy only once the first has reported back.
  ASSERT_TRUE(Exchange({{TOp::Out, one}, {TOp::In, 0}}));
  const int two = AddCopy(u"Two"_s);
  ASSERT_FALSE(HasFailure());
  // Copy 1 learns of copy 2 from the primary.
  ASSERT_TRUE(Exchange({{TOp::Out, two}, {TOp::InOut, 0}, {TOp::In, one}, {TOp::In, two}}));
  Site(two).AsAgent({u"INSERT INTO PROFILE (LASTNAME, FIRSTNAME) VALUES ('Parent', 'Pat')"_s});
  const QStringList parent = Site(two).Rows(
      u"SELECT CREATE_DBGUIDNO, CREATE_RECNO1, SYNCMODDATETIME FROM PROFILE WHERE LASTNAME = 'Parent'"_s);
  ASSERT_EQ(parent.size(), 1);
  const QStringList identity = parent.first().split(u'|');
  // The parent cannot reach copy 1 but through the primary; here copy 1 is given it directly, as
  // Sync In would have written it, so that the primary meets the child first.
  Site(one).AsProgram(
      {u"INSERT INTO PROFILE (AGENCY_LINKNO, PROFILENO, LASTNAME, FIRSTNAME, CREATE_DBGUIDNO, "
       u"CREATE_RECNO1, SYNCMODDATETIME) VALUES (0, GEN_ID(PROFILENO_GEN, 1), 'Parent', 'Pat', "
       u"%1, %2, '%3')"_s.arg(identity[0], identity[1], identity[2])});
  Site(one).AsAgent(
      {u"INSERT INTO COMMUNICATION (PROFILE_LINKNO, COMMVALUE) "
       u"SELECT PROFILENO, 'pat@example.com' FROM PROFILE WHERE LASTNAME = 'Parent'"_s});

  // The child waits; Sync Out then has nothing to send (1, the run's last numbered notice).
  ASSERT_TRUE(Exchange({{TOp::Out, one}, {TOp::InOut, 0, 1}}));
  ASSERT_EQ(Waiting(0).size(), 1) << Waiting(0).join(u", "_s).toStdString();
  EXPECT_TRUE(Waiting(0).first().startsWith(u"COMMUNICATION|I|Could not find in table PROFILE"_s))
      << Waiting(0).first().toStdString();

  ASSERT_TRUE(Exchange({{TOp::Out, two}, {TOp::InOut, 0}}));
  EXPECT_EQ(Waiting(0), QStringList());
  ASSERT_TRUE(Exchange({{TOp::In, one}, {TOp::In, two}}));
  ExpectInStep(0, one);
  ExpectInStep(0, two);
  EXPECT_EQ(
      Site(two).Rows(
          u"SELECT C.COMMVALUE FROM COMMUNICATION C JOIN PROFILE P ON P.PROFILENO = C.PROFILE_LINKNO "
          u"WHERE P.LASTNAME = 'Parent'"_s),
      QStringList{u"pat@example.com"_s});
}

// A copy asks for records it could not apply before its last upgrade (its waiting entries of an
// older version travel in the refresh list of its file); the primary logs a change of each record
// it holds, so its next file sends them again, and passes over what it cannot find.
TEST_F(SyncInSitesTest, ARefreshRequestSendsTheRecordsAgain) {
  Primary().AsAgent(SharedRows);
  const int copy = AddCopy(u"Branch"_s);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Exchange({{TOp::Out, 0}, {TOp::In, copy}}));
  const auto entry = [](const QString& columns, const QString& values) {
    return u"INSERT INTO SYNCUNRESOLVEDLOG (SYNCUNRESOLVEDLOGNO, AGENCY_LINKNO, ZNWVERSIONNO, QVPVERSIONNO, "
           u"STATUS, %1) VALUES (GEN_ID(SYNCUNRESOLVEDLOGNO_GEN, 1), 0, '116', '116', 'A', %2)"_s
               .arg(columns, values);
  };
  const QString byIdentity =
      u"SYNCTABLEID_LINKNO, CREATE_SYNCDBGUID_LINKNO, CREATE_RECNO1, LOGACTION"_s;
  const QString byLinks =
      u"SYNCTABLEID_LINKNO, CREATE_SYNCDBGUID_LINKNO, LINKTABLEID1, LINKGUIDNO1, LINKNO1, "
      u"LINKTABLEID2, LINKGUIDNO2, LINKNO2, LOGACTION"_s;
  Site(copy).AsProgram({
      entry(byIdentity, u"1, 1, 501, 'U'"_s),                // a profile
      entry(byLinks, u"3, 1, 1, 1, 501, 1, 1, 502, 'I'"_s),  // a companion: a key made of two links
      entry(byIdentity, u"1, 1, 999, 'U'"_s),                // nowhere to be found
      entry(byIdentity, u"1, 1, 502, 'D'"_s),                // a delete is never asked for
      entry(byIdentity, u"4711, 1, 1, 'U'"_s),               // a table not synchronized
  });
  ASSERT_TRUE(Exchange({{TOp::Out, copy}}));
  const TBinaryRun in = In(0);
  EXPECT_EQ(in.ExitCode, 6) << Text(in);
  const QStringList pushed = Primary().Rows(
      u"SELECT SYNCCHANGELOGNO, SYNCTABLEID_LINKNO, LOCAL_RECNO1, LOCAL_RECNO2, CREATE_DBGUIDNO, CREATE_RECNO1, "
      u"CREATE_RECNO2, LOGINNAME, SYNCMODDATETIME IS NOT NULL FROM SYNCCHANGELOG WHERE SOURCE_DBGUIDNO = 1 "
      u"AND LOGACTION = 'U' ORDER BY SYNCCHANGELOGNO"_s);
  QStringList rows;
  QStringList numbers;
  for (const QString& row : pushed) {
    numbers << row.section(u'|', 0, 0);
    rows << row.section(u'|', 1);
  }
  EXPECT_EQ(rows, (QStringList{u"1|501|<null>|1|501|<null>|SYNCUSER|True"_s,
                               u"3|501|502|1|501|502|SYNCUSER|True"_s}));
  const QString log = in.StandardOutput;
  EXPECT_TRUE(log.contains(
      u"Warning: Cannot Refresh Record.\r\nTablename: PROFILE\r\nCREATE_DBGUIDNO: 1\r\n"
      u"CREATE_RECNO1: 999"_s))
      << Text(in);
  EXPECT_TRUE(log.contains(u"Warning: SyncTableID is not valid.  (Value = \"4711\")"_s))
      << Text(in);

  // The primary's next file to the copy carries both records again.
  const qsizetype before = FSentFiles.size();
  ASSERT_TRUE(Exchange({{TOp::Out, 0}}));
  ASSERT_EQ(FSentFiles.size(), before + 1);
  const QStringList sent = RecordLogNos(FSentFiles.last().Path);
  for (const QString& number : numbers)
    EXPECT_TRUE(sent.contains(number)) << number.toStdString();
  EXPECT_TRUE(Exchange({{TOp::In, copy}}));
  ExpectInStep(0, copy);
}

// With QVPSYNC_RUN_REPORT naming a folder, a Sync Out and the Sync In of its file each leave a
// report there that the schema accepts and whose figures are the ones the sync file and the two
// databases hold: the records by operation as the inspector reads them from the file, the
// change-log numbers of the export and import histories, the import history's counts, and the
// unresolved entries before and after.
TEST_F(SyncInSitesTest, RunReportsOfSyncOutAndSyncInMatchTheFileAndTheDatabases) {
  Primary().AsAgent(SharedRows);
  const int copy = AddCopy(u"Branch"_s);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Exchange({{TOp::Out, 0}, {TOp::In, copy}}));
  // A profile the change log never saw, so the copy never gets it: its new communication waits
  // there as an unresolved entry.
  Primary().AsProgram(
      {u"INSERT INTO PROFILE (AGENCY_LINKNO, PROFILENO, LASTNAME, CREATE_DBGUIDNO, CREATE_RECNO1, "
       u"SYNCMODDATETIME) VALUES (0, 505, 'Unsent', 1, 505, CURRENT_TIMESTAMP)"_s});
  Primary().AsAgent({
      u"INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES (504, 'Delta')"_s,
      u"INSERT INTO COMMUNICATION (COMMNO, PROFILE_LINKNO, COMMVALUE) VALUES (804, 505, 'u@example.com')"_s,
      u"UPDATE PROFILE SET FIRSTNAME = 'Bea' WHERE PROFILENO = 502"_s,
      u"DELETE FROM COMMUNICATION WHERE COMMNO = 802"_s,
  });
  const QString unresolvedSql = u"SELECT COUNT(*) FROM SYNCUNRESOLVEDLOG WHERE STATUS = 'A'"_s;
  const QString primaryUnresolved = Primary().Rows(unresolvedSql).value(0);
  const QString copyUnresolvedBefore = Site(copy).Rows(unresolvedSql).value(0);
  QTemporaryDir reports;
  FRunner.SetEnvironment(u"QVPSYNC_RUN_REPORT"_s, reports.path());
  // The one new file of the folder (the reports read are moved aside).
  QTemporaryDir read;
  const auto onlyReport = [&reports, &read]() -> QString {
    const QStringList names = QDir(reports.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(names.size(), 1) << names.join(u' ').toStdString();
    if (names.size() != 1 || !QFile::rename(reports.filePath(names.first()),
                                            read.filePath(names.first())))
      return QString();
    return read.filePath(names.first());
  };
  const auto number = [](const QJsonValue& value) { return QString::number(value.toInteger()); };

  const TBinaryRun out = Out(0);
  ASSERT_EQ(out.ExitCode, 6) << Text(out);
  const QString outPath = onlyReport();
  EXPECT_EQ(test::RunReportSchemaProblems(outPath), QString());
  const QJsonObject outReport = test::ReadRunReport(outPath);
  EXPECT_EQ(test::FileMode(outPath), 0600u);
  EXPECT_EQ(outReport[u"operation"_s].toString(), u"OUT"_s);
  EXPECT_EQ(outReport[u"database"_s][u"path"_s].toString(), Primary().Path());
  EXPECT_EQ(outReport[u"identity"_s][u"guid"_s].toString(), FSites[0].Guid);
  EXPECT_TRUE(outReport[u"identity"_s][u"primary"_s].toBool());
  EXPECT_EQ(outReport[u"exit"_s].toObject(),
            (QJsonObject{{u"status"_s, 6}, {u"msgNo"_s, 6}, {u"text"_s, QJsonValue()}}));
  EXPECT_EQ(outReport[u"unresolved"_s].toObject(),
            (QJsonObject{{u"before"_s, primaryUnresolved.toInt()},
                         {u"after"_s, primaryUnresolved.toInt()}}));
  const QJsonArray outFiles = outReport[u"files"_s].toArray();
  ASSERT_EQ(outFiles.size(), 1);
  ASSERT_FALSE(FSentFiles.isEmpty());
  const QString sent = FSentFiles.last().Path;
  const QJsonObject outFile = outFiles.first().toObject();
  EXPECT_EQ(outFile[u"direction"_s].toString(), u"out"_s);
  EXPECT_EQ(outFile[u"result"_s].toString(), u"sent"_s);
  EXPECT_EQ(outFile[u"name"_s].toString(), QFileInfo(sent).fileName().section(u'-', 1));
  EXPECT_EQ(outFile[u"sender"_s].toString(), FSites[0].Guid);
  EXPECT_EQ(outFile[u"receiver"_s].toString(), FSites[static_cast<std::size_t>(copy)].Guid);
  EXPECT_EQ(outFile[u"bytes"_s].toInteger(), QFileInfo(sent).size());
  EXPECT_EQ(QStringList({number(outFile[u"startLogNo"_s]), number(outFile[u"endLogNo"_s])}),
            Primary()
                .Rows(u"SELECT LOCAL_BEGIN_SYNCCHANGELOGNO, LOCAL_END_SYNCCHANGELOGNO FROM "
                      u"SYNCEXPHISTORY ORDER BY SYNCEXPHISTORYNO DESC ROWS 1"_s)
                .value(0)
                .split(u'|'));
  // The inspector's reading of the file, by operation letter.
  const TBinaryRun inspect = FInspect.Run({u"--json"_s, sent});
  ASSERT_EQ(inspect.ExitCode, 0) << Text(inspect);
  QMap<QString, qint64> ops;
  for (const QJsonValue& record :
       QJsonDocument::fromJson(inspect.StandardOutput.toUtf8())[u"records"_s].toArray())
    ++ops[record[u"op"_s].toString()];
  const QJsonObject sentRecords = outFile[u"records"_s].toObject();
  EXPECT_EQ(sentRecords,
            (QJsonObject{{u"inserted"_s, ops.value(u"I"_s)},
                         {u"updated"_s, ops.value(u"U"_s)},
                         {u"deleted"_s, ops.value(u"D"_s) + ops.value(u"F"_s)},
                         {u"ignored"_s, 0},
                         {u"unresolved"_s, 0}}));
  EXPECT_EQ(sentRecords[u"inserted"_s].toInteger(), 2);

  const TBinaryRun in = In(copy);
  const QString inPath = onlyReport();
  EXPECT_EQ(test::RunReportSchemaProblems(inPath), QString());
  const QJsonObject inReport = test::ReadRunReport(inPath);
  EXPECT_EQ(inReport[u"operation"_s].toString(), u"IN"_s);
  EXPECT_EQ(inReport[u"identity"_s][u"guid"_s].toString(),
            FSites[static_cast<std::size_t>(copy)].Guid);
  // The exit code with the text of the entry that decided it.
  const QJsonObject exit = inReport[u"exit"_s].toObject();
  EXPECT_EQ(exit[u"msgNo"_s].toInt(), in.ExitCode) << Text(in);
  EXPECT_EQ(exit[u"status"_s].toInt(), in.ExitCode);
  if (in.ExitCode != 6) {
    EXPECT_TRUE(in.StandardOutput.contains(exit[u"text"_s].toString())) << Text(in);
  }
  EXPECT_EQ(inReport[u"unresolved"_s].toObject(),
            (QJsonObject{{u"before"_s, copyUnresolvedBefore.toInt()},
                         {u"after"_s, Site(copy).Rows(unresolvedSql).value(0).toInt()}}));
  const QJsonArray inFiles = inReport[u"files"_s].toArray();
  ASSERT_EQ(inFiles.size(), 1);
  const QJsonObject inFile = inFiles.first().toObject();
  EXPECT_EQ(inFile[u"direction"_s].toString(), u"in"_s);
  EXPECT_EQ(inFile[u"result"_s].toString(), u"applied"_s);
  for (const QString& same : {u"name"_s, u"sender"_s, u"receiver"_s, u"startLogNo"_s,
                              u"endLogNo"_s, u"bytes"_s})
    EXPECT_EQ(inFile[same], outFile[same]) << same.toStdString();
  const QJsonObject applied = inFile[u"records"_s].toObject();
  EXPECT_EQ(QStringList({number(applied[u"inserted"_s]), number(applied[u"updated"_s]),
                         number(applied[u"deleted"_s]), number(applied[u"ignored"_s]),
                         number(applied[u"unresolved"_s])})
                .join(u'|'),
            Site(copy)
                .Rows(u"SELECT LOCAL_INSERTS, LOCAL_MODIFIES, LOCAL_DELETES, LOCAL_IGNORES, "
                      u"LOCAL_UNRESOLVES FROM SYNCIMPHISTORY ORDER BY SYNCIMPHISTORYNO DESC ROWS 1"_s)
                .value(0));
  EXPECT_EQ(applied[u"unresolved"_s].toInteger(), 1);
  EXPECT_EQ(inReport[u"unresolved"_s][u"after"_s].toInteger(),
            inReport[u"unresolved"_s][u"before"_s].toInteger() + 1);
}

}  // namespace
}  // namespace qvpsync
