// The check value (database row and value files) and the identity statements of the maintenance
// data module, on real fixture databases and a value folder of each test's own.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <functional>
#include <optional>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/SyncDBConnection.h"
#include "base/Exception.h"
#include "schema/dmMaintenance.h"
#include "support/FirebirdFactoryTest.h"
#include "support/LockedDirectory.h"
#include "support/Printers.h"
#include "support/ScopedDataDir.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString MyGuid = u"{6F1C2A40-MAIN}"_s;  // own identity of the "activated" fixture
// Both values have the shape the renewal test requires: a braced identifier, a dash and 17 digits.
// In the restore cases the database holds Value1 while the folder holds Value2's file.
const QString Value1 = u"{11111111-1111-1111-1111-111111111111}-20260101000000000"_s;
const QString Value2 = u"{22222222-2222-2222-2222-222222222222}-20260202000000000"_s;

class TMaintenanceTest : public TFirebirdSysdbaTest {
public:
  // The setting-up steps of the case tables.
  QString Path() const { return DbPath(); }
  // Writes the agency-0 settings row matched by (AGENCY_LINKNO, FIELDNO), updating it if it is
  // present. A different fieldNo adds a second row, and a different fieldName breaks the
  // number/name pair the check requires. The value always goes through the TEXT parameter rather
  // than into the SQL text.
  void SetDbValue(const QString& value, int fieldNo = 50,
                  const QString& fieldName = u"SYNCDBCHECKVAL"_s) {
    Exec(
        u"UPDATE OR INSERT INTO KORDO_SETTINGS (AGENCY_LINKNO, FIELDNO, FIELDNAME, "
        "FIELDSTRVALUE) VALUES (0, %1, '%2', :TEXT) MATCHING (AGENCY_LINKNO, FIELDNO)"_s.arg(
            QString::number(fieldNo), fieldName),
        value);
  }
  // A value file as another run (or another machine) left it.
  void WriteValueFile(const QString& value, const QString& path, const QString& guid = MyGuid) {
    // The file is named after the value and holds one INI section named after it, with the
    // database path and the owning identity. The guid argument lets a case plant a file that
    // belongs to another database.
    ASSERT_TRUE(QDir().mkpath(Folder()));
    QFile file(Folder() + u'/' + FileOf(value));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(u"[%1]\nPATH=%2\nMYSYNCGUID=%3\nCREATED=1/1/26 10:00:00\n"_s.arg(value, path, guid)
                   .toUtf8());
  }

protected:
  // Picks the fixture database whose identity is MyGuid, so files written with MyGuid pass the
  // identity comparison.
  QString Variant() const override { return u"activated"_s; }

  void SetUp() override {
    // The scoped data folder is checked before the database is set up, so a test stops early when
    // no folder could be made.
    ASSERT_TRUE(FDataDir.IsValid());
    TFirebirdSysdbaTest::SetUp();
  }

  TdmMaintenance& M() { return *dmMaintenance(*FFactory); }
  // The value folder the module uses below the scoped data folder. Expected messages and file
  // listings are built from this exact path.
  QString Folder() const { return FDataDir.Path() + u"/KORDO/SYNCCHECKVAL"_s; }
  QStringList ValueFiles() const {
    return QDir(Folder()).entryList({u"*.dat"_s}, QDir::Files, QDir::Name);
  }
  static QString FileOf(const QString& value) { return value + u".dat"_s; }

  // Commits the module's transaction and opens a new one at once, so later statements and module
  // calls still run inside an open transaction.
  void Commit() {
    FFactory->ConnectionDM().CommitTransaction();
    FFactory->ConnectionDM().StartTransaction();
  }
  // Undoes everything since the last commit, as a failed run would, then reopens a transaction for
  // the steps that follow.
  void Rollback() {
    FFactory->ConnectionDM().RollbackTransaction();
    FFactory->ConnectionDM().StartTransaction();
  }

  // Statements in the module's own transaction.
  void Exec(const QString& sql, const QString& text = QString()) {
    // Built from the module's own factory, so it runs in the module's transaction and the module
    // sees these rows without a commit. Only statements that have a :TEXT parameter take the text
    // argument.
    auto exec = FFactory->DataSetFactory().MakeDataSetWrapper(dstExec);
    exec->SetSQL({sql});
    if (TDSWParam* param = exec->Params().FindParam(u"TEXT"_s))
      param->SetAsString(text);
    exec->ExecSQL();
  }
  QStringList Column(const QString& sql) {
    auto query = FFactory->DataSetFactory().MakeDataSetWrapper(dstQuery);
    query->SetSQL({sql});
    query->Open();
    QStringList values;
    // Collects the first column of every row as text, in the query's own row order.
    for (; !query->Eof(); query->Next())
      values << query->Fields(0).AsString();
    return values;
  }
  QStringList DbValues() {
    return Column(
        u"SELECT FIELDSTRVALUE FROM KORDO_SETTINGS WHERE AGENCY_LINKNO=0 AND "
        "(FIELDNO=50 OR FIELDNAME='SYNCDBCHECKVAL')"_s);
  }
  void Reset() {
    // Clears both sides of the check for agency 0: every settings row that holds the value by
    // number or by name, and every value file. This lets each check case start from nothing.
    Exec(
        u"DELETE FROM KORDO_SETTINGS WHERE AGENCY_LINKNO=0 AND (FIELDNO=50 OR "
        "FIELDNAME='SYNCDBCHECKVAL')"_s);
    for (const QString& name : ValueFiles())
      QFile::remove(Folder() + u'/' + name);
  }

  // A renewal that the caller committed.
  TSyncCheckValRenewal Committed(const TSyncCheckValRenewal& renewal) {
    // Commits first and only then finishes the renewal. Finishing returns an empty string on
    // success, which is asserted here, and the renewal is passed back so its values can be
    // compared.
    Commit();
    EXPECT_EQ(TdmMaintenance::FinishSyncCheckValRenewal(renewal), QString());
    return renewal;
  }
  bool Check(QString& dbValue, QString& localValue) {
    return M().IsSyncCheckValOk(0, DbPath(), dbValue, localValue, MyGuid);
  }
  // Returns the message of an Exception thrown by the action, or an empty string when it returns
  // normally. Exceptions of other types are not caught here.
  QString ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Exception& e) {
      return e.Message();
    }
    return {};
  }

  TScopedDataDir FDataDir;
};

// When Error is set, only the message is compared. Ok and the two returned values are checked only
// for cases that expect no error.
struct TCheckCase {
  const char* Name;
  std::function<void(TMaintenanceTest&)> Setup;
  bool Ok;
  QString DbValue;
  QString LocalValue;
  QString Error;  // "%F" stands for the value folder
};

const QString PairError =
    u"KORDO_SETTINGS FIELDNO/FIELDNAME value(s) exist (FIELDNO=\"50\"; "
    "FIELDNAME=\"SYNCDBCHECKVAL\") exists, but not as a pair."_s;

const TCheckCase CheckCases[] = {
    {"no value, empty folder", [](TMaintenanceTest&) {}, true, u""_s, u""_s, u""_s},
    {"value and its file",
     [](TMaintenanceTest& t) {
       t.SetDbValue(Value1);
       // The path is written upper-cased while the check is given DbPath() as is, so matching a
       // path to a file must ignore case.
       t.WriteValueFile(Value1, t.Path().toUpper());
     },
     true, Value1, Value1, u""_s},
    // The database was restored: its value's file is gone, the newer value's file names its
    // path (found in that file's own section, whatever the case of the path).
    {"restored database",
     [](TMaintenanceTest& t) {
       t.SetDbValue(Value1);
       t.WriteValueFile(Value2, t.Path().toUpper());
     },
     false, Value1, Value2, u""_s},
    {"no database value, a file for this path",
     [](TMaintenanceTest& t) { t.WriteValueFile(Value2, t.Path()); }, false, u""_s, Value2, u""_s},
    {"only a file of another path",
     [](TMaintenanceTest& t) {
       t.SetDbValue(Value1);
       // A file that names another database path is not taken as this database's file, so no local
       // value is returned for it.
       t.WriteValueFile(Value2, u"LOCALHOST:/OTHER/DB.FDB"_s);
     },
     false, Value1, u""_s, u""_s},
    {"file of another identity",
     [](TMaintenanceTest& t) {
       t.SetDbValue(Value1);
       // The identity is given with spaces and in lower case. The expected message shows it
       // trimmed and upper-cased before the comparison with MyGuid fails.
       t.WriteValueFile(Value1, t.Path(), u" {other-db} "_s);
     },
     false, u""_s, u""_s,
     u"Invalid SYNCCHECKVAL file \"%F/"_s + Value1 +
         u".dat\".\r\nSYNCDBGUID values do not match.  (Database=\"{6F1C2A40-MAIN}\"; "
         "File=\"{OTHER-DB}\")"_s},
    {"FIELDNO 50 with another FIELDNAME",
     [](TMaintenanceTest& t) { t.SetDbValue(Value1, 50, u"SOMETHINGELSE"_s); }, false, u""_s, u""_s,
     PairError},
    // The pair row is there, but another row carries the name: refused whatever the row order.
    {"second row named SYNCDBCHECKVAL",
     [](TMaintenanceTest& t) {
       t.SetDbValue(Value1);
       // Row 51 gets the default field name, so two rows carry the value's name while row 50 still
       // forms the pair.
       t.SetDbValue(Value2, 51);
     },
     false, u""_s, u""_s, PairError},
    {"value that is a path", [](TMaintenanceTest& t) { t.SetDbValue(u"../../etc/x"_s); }, false,
     u""_s, u""_s,
     u"Invalid SYNCCHECKVAL value \"../../etc/x\": a check value consists of letters, digits "
     "and the characters {}-_ only."_s},
};

TEST_F(TMaintenanceTest, ChecksDatabaseValueAgainstTheValueFiles) {
  for (const TCheckCase& c : CheckCases) {
    SCOPED_TRACE(c.Name);
    // All cases share one database and one folder, so whatever the previous case left behind is
    // cleared first.
    Reset();
    c.Setup(*this);
    QString dbValue;
    QString localValue;
    bool ok = false;
    // ok starts false and stays false when the check throws, which is why it is compared only for
    // cases without an error.
    const QString error = ErrorOf([&] { ok = Check(dbValue, localValue); });
    // %F is swapped for the real folder, so the expected message can name the file's full path.
    EXPECT_EQ(error, QString(c.Error).replace(u"%F"_s, Folder()));
    if (!c.Error.isEmpty())
      continue;
    EXPECT_EQ(ok, c.Ok);
    EXPECT_EQ(dbValue, c.DbValue);
    EXPECT_EQ(localValue, c.LocalValue);
  }
}

TEST_F(TMaintenanceTest, RenewalKeepsDatabaseAndFolderInStep) {
  // The first value is inserted and committed. The pattern pins its form as an upper-case braced
  // identifier, a dash and 17 digits, and there is no earlier file to replace.
  const TSyncCheckValRenewal first = Committed(M().InsertNewSyncCheckVal(0, DbPath(), MyGuid));
  EXPECT_TRUE(
      QRegularExpression(u"^\\{[0-9A-F-]{36}\\}-\\d{17}$"_s).match(first.NewValue).hasMatch())
      << first.NewValue.toStdString();
  EXPECT_EQ(first.OldFile, QString());
  EXPECT_EQ(DbValues(), QStringList{first.NewValue});
  EXPECT_EQ(ValueFiles(), QStringList{FileOf(first.NewValue)});
  // The new file is read as INI: a section named after the value, holding the upper-cased path,
  // the upper-cased identity and a non-empty creation stamp.
  const QSettings ini(first.NewFile, QSettings::IniFormat);
  EXPECT_EQ(ini.value(first.NewValue + u"/PATH"_s).toString(), DbPath().toUpper());
  EXPECT_EQ(ini.value(first.NewValue + u"/MYSYNCGUID"_s).toString(), MyGuid.toUpper());
  EXPECT_FALSE(ini.value(first.NewValue + u"/CREATED"_s).toString().isEmpty());

  // A run: the new file is in place before the commit, the previous one goes after it.
  const TSyncCheckValRenewal second = M().UpdateSyncCheckVal(0, DbPath(), MyGuid);
  EXPECT_EQ(second.OldFile, first.NewFile);
  // Before the commit, the old and the new file both exist, so the database value has a file
  // whichever way the commit goes.
  EXPECT_EQ(ValueFiles().size(), 2);
  Committed(second);
  EXPECT_EQ(DbValues(), QStringList{second.NewValue});
  EXPECT_EQ(ValueFiles(), QStringList{FileOf(second.NewValue)});

  // A run whose commit failed: the database keeps its value, and that value keeps its file.
  const TSyncCheckValRenewal failed = M().UpdateSyncCheckVal(0, DbPath(), MyGuid);
  Rollback();
  // The rollback keeps the database on the second value. Abandoning the renewal then removes the
  // new file but not the old one, so the check still passes afterwards.
  TdmMaintenance::AbandonSyncCheckValRenewal(failed);
  EXPECT_EQ(DbValues(), QStringList{second.NewValue});
  EXPECT_EQ(ValueFiles(), QStringList{FileOf(second.NewValue)});
  QString dbValue;
  QString localValue;
  EXPECT_TRUE(Check(dbValue, localValue));

  // Checks come before any write.
  EXPECT_EQ(ErrorOf([&] { M().InsertNewSyncCheckVal(0, u"  "_s, MyGuid); }),
            u"Database path cannot be blank"_s);
  // The blank path was refused before any row or file was written, so both sides still hold the
  // second value.
  EXPECT_EQ(DbValues(), QStringList{second.NewValue});
  EXPECT_EQ(ValueFiles(), QStringList{FileOf(second.NewValue)});
}

TEST_F(TMaintenanceTest, RestoredDatabaseFailsUntilRepaired) {
  const TSyncCheckValRenewal before = Committed(M().InsertNewSyncCheckVal(0, DbPath(), MyGuid));
  const TSyncCheckValRenewal last = Committed(M().UpdateSyncCheckVal(0, DbPath(), MyGuid));
  // After two committed runs, putting the first value back into the database gives the state a
  // restore from a backup taken between them would leave.
  SetDbValue(before.NewValue);  // the backup made before the last run is restored

  QString dbValue;
  QString localValue;
  EXPECT_FALSE(Check(dbValue, localValue));
  EXPECT_EQ(dbValue, before.NewValue);
  EXPECT_EQ(localValue, last.NewValue);
  // An update refuses to run while the two sides differ. Its message lists the local value, the
  // database value and the path, separated by CR LF.
  EXPECT_EQ(ErrorOf([&] { M().UpdateSyncCheckVal(0, DbPath(), MyGuid); }),
            u"SYNCCHECKVAL mismatch between local value and the database.\r\nLocal Value: "_s +
                last.NewValue + u"\r\nDatabase Value: "_s + before.NewValue +
                u"\r\nDatabase Path: "_s + DbPath());

  // Repair renews the value despite the mismatch and replaces the last run's file, leaving exactly
  // one file, for the new value.
  const TSyncCheckValRenewal repaired = Committed(M().RepairSyncCheckVal(0, DbPath(), MyGuid));
  EXPECT_EQ(repaired.OldFile, last.NewFile);
  EXPECT_TRUE(Check(dbValue, localValue));
  EXPECT_EQ(dbValue, repaired.NewValue);
  EXPECT_EQ(ValueFiles(), QStringList{FileOf(repaired.NewValue)});
}

// A check value that contains a path is never turned into a file name: the file placed where that
// value would resolve is left intact, and no file appears in the value folder.
TEST_F(TMaintenanceTest, ValueThatIsAPathTouchesNoFileOutsideTheFolder) {
  // "../../etc/x" below the value folder is <data>/etc/x.dat.
  ASSERT_TRUE(QDir().mkpath(FDataDir.Path() + u"/etc"_s));
  const QString outside = FDataDir.Path() + u"/etc/x.dat"_s;
  const QByteArray content = "[../../etc/x]\nPATH=/ELSEWHERE\nMYSYNCGUID={6F1C2A40-MAIN}\n";
  {
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  SetDbValue(u"../../etc/x"_s);
  Commit();

  EXPECT_TRUE(ErrorOf([&] {
                M().UpdateSyncCheckVal(0, DbPath(), MyGuid);
              }).startsWith(u"Invalid SYNCCHECKVAL value \"../../etc/x\""_s));
  // The refused update changed neither the settings row nor the folder.
  EXPECT_EQ(DbValues(), QStringList{u"../../etc/x"_s});
  EXPECT_TRUE(ValueFiles().isEmpty());

  // A run with the check switched off replaces the value.
  const TSyncCheckValRenewal repaired = Committed(M().RepairSyncCheckVal(0, DbPath(), MyGuid));
  // The bad value has no file that repair could replace, so OldFile stays empty.
  EXPECT_EQ(repaired.OldFile, QString());
  QString dbValue;
  QString localValue;
  EXPECT_TRUE(Check(dbValue, localValue));
  QFile file(outside);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), content);
  // Below the data folder there is only the value folder's tree and the planted directory, so
  // nothing was written anywhere else.
  EXPECT_EQ(QDir(FDataDir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{u"KORDO"_s, u"etc"_s}));
}

// Failed is the start of the expected message for each way the folder or its parent can be denied.
struct TFolderCase {
  const char* Name;
  const char16_t* LockedDir;  // below the data folder; made, then locked
  bool Searchable;            // false: mode 0600 (only an ordinary user is refused by it)
  const char16_t* Failed;
};

const TFolderCase FolderCases[] = {
    {"parent read-only", u"/KORDO", true, u"Unable to create/read directory"},
    {"folder not searchable", u"/KORDO/SYNCCHECKVAL", false, u"Unable to read directory"},
    {"folder read-only", u"/KORDO/SYNCCHECKVAL", true, u"Unable to write files to directory"},
};

TEST_F(TMaintenanceTest, FolderWithoutRightsIsNamed) {
  for (const TFolderCase& c : FolderCases) {
    SCOPED_TRACE(c.Name);
    const QString locked = FDataDir.Path() + QString::fromUtf16(c.LockedDir);
    ASSERT_TRUE(QDir().mkpath(locked));
    std::optional<test::TLockedDirectory> lock;
    QString reason = u"Permission denied"_s;
    // A searchable directory is locked through TLockedDirectory, and its denial text forms the end
    // of the message. Where no lock can be taken, the case is marked failed and the loop moves on
    // to the other cases.
    if (c.Searchable) {
      lock.emplace(locked);
      if (!lock->IsLocked()) {
        ADD_FAILURE() << "cannot lock a directory against changes here";
        continue;
      }
      reason = lock->DenialText();
    } else if (geteuid() == 0) {
      continue;  // root searches any folder
    } else {
      // Owner read and write without execute leaves the directory listable but not enterable for
      // an ordinary user.
      ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner));
    }
    EXPECT_EQ(ErrorOf([&] { M().SyncCheckValDirectory(); }),
              QString::fromUtf16(c.Failed) + u" \""_s + Folder() +
                  u"\"\r\nPlease make sure the account running Sync has sufficent rights.\r\n\r\n"
                  "Error Message: "_s +
                  reason);
    // The lock and the mode are undone before the tree is deleted, because removal needs write and
    // search rights on it. Each case then starts with no folder at all.
    lock.reset();
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(FDataDir.Path() + u"/KORDO"_s).removeRecursively();
  }
  // With the rights back the folder is made and proven, and no test file stays.
  EXPECT_EQ(M().SyncCheckValDirectory(), Folder());
  EXPECT_TRUE(QDir(Folder()).isEmpty());
}

TEST_F(TMaintenanceTest, IdentityStatements) {
  Exec(
      u"INSERT INTO SYNCUNRESOLVEDLOG (SYNCUNRESOLVEDLOGNO, AGENCY_LINKNO, "
      "ACTIONSOURCE_GUID_LINKNO, STATUS) VALUES (1, 0, 2, 'A')"_s);
  Exec(
      u"INSERT INTO SYNCUNRESOLVEDLOG (SYNCUNRESOLVEDLOGNO, AGENCY_LINKNO, "
      "ACTIONSOURCE_GUID_LINKNO, STATUS) VALUES (2, 0, 3, 'A')"_s);
  const auto column = [this](const char16_t* name) {
    return Column(u"SELECT %1 FROM SYNCDBGUID WHERE AGENCY_LINKNO=0 ORDER BY SYNCDBGUIDNO"_s.arg(
        QString::fromUtf16(name)));
  };

  // The call returns true only when a row changed, so repeating it on the same number returns
  // false.
  EXPECT_FALSE(M().UpdateGUIDIsQVO(0, 1));  // already 'N'
  EXPECT_TRUE(M().UpdateGUIDIsQVO(0, 2));
  EXPECT_FALSE(M().UpdateGUIDIsQVO(0, 2));
  EXPECT_EQ(column(u"ISQVO"), (QStringList{u"N"_s, u"N"_s, u"Y"_s}));

  M().UpdateAllActiveIsQVOToUnknown(0);  // only the active copy: not the primary, not 3
  EXPECT_EQ(column(u"ISQVO"), (QStringList{u"N"_s, u"U"_s, u"Y"_s}));

  // Deactivation returns false for a number with no row. Deactivating 2 also sets the
  // unresolved-log row whose source link is 2 to 'R', while the row linked to 3 keeps 'A'.
  EXPECT_TRUE(M().DeactivateGUID(0, 2));
  EXPECT_FALSE(M().DeactivateGUID(0, 9));
  EXPECT_EQ(column(u"ISACTIVE"), (QStringList{u"Y"_s, u"N"_s, u"N"_s}));
  EXPECT_EQ(Column(u"SELECT STATUS FROM SYNCUNRESOLVEDLOG ORDER BY SYNCUNRESOLVEDLOGNO"_s),
            (QStringList{u"R"_s, u"A"_s}));

  EXPECT_EQ(Column(u"SELECT COUNT(*) FROM AGENCY_VERSCHEDULE"_s), QStringList{u"1"_s});
  // The fixture holds one schedule row. Clearing it for agency 0 leaves the table empty.
  M().ClearAGENCY_VERSCHEDULE(0);
  EXPECT_EQ(Column(u"SELECT COUNT(*) FROM AGENCY_VERSCHEDULE"_s), QStringList{u"0"_s});
}

// Runs the same helpers on the fixture in which several agencies share one database.
class TMaintenanceMultiAgencyTest : public TMaintenanceTest {
protected:
  QString Variant() const override { return u"multiagency"_s; }
};

// The agencies of a centralized database share its path, each with its own identity: each keeps
// its own value and file, and neither takes the other's file for its own, with the check on, when
// repairing, and after one of them was restored.
TEST_F(TMaintenanceMultiAgencyTest, EachAgencyHasAValueOfItsOwn) {
  const QString north = u"{NORTH}"_s;
  const QString south = u"{SOUTH}"_s;
  const TSyncCheckValRenewal northValue = Committed(M().InsertNewSyncCheckVal(1, DbPath(), north));
  QString dbValue;
  QString localValue;
  // Agency 2 starts with no value and no file, so its check passes with no local value until
  // repair gives it one.
  EXPECT_TRUE(M().IsSyncCheckValOk(2, DbPath(), dbValue, localValue, south));
  EXPECT_EQ(localValue, QString());
  const TSyncCheckValRenewal southRepaired = Committed(M().RepairSyncCheckVal(2, DbPath(), south));
  // Repairing an agency that has no value has no file to replace.
  EXPECT_EQ(southRepaired.OldFile, QString());
  const TSyncCheckValRenewal southValue = Committed(M().UpdateSyncCheckVal(2, DbPath(), south));
  EXPECT_TRUE(M().IsSyncCheckValOk(1, DbPath(), dbValue, localValue, north));
  EXPECT_EQ(localValue, northValue.NewValue);
  // Each agency has one file in the shared folder. The pair is sorted to match the listing's name
  // order.
  QStringList both{FileOf(northValue.NewValue), FileOf(southValue.NewValue)};
  both.sort();
  EXPECT_EQ(ValueFiles(), both);

  // Agency 1 restored from a backup that carried an older value: its own file tells.
  Exec(u"UPDATE KORDO_SETTINGS SET FIELDSTRVALUE=:TEXT WHERE AGENCY_LINKNO=1 AND FIELDNO=50"_s,
       Value1);
  // Only agency 1's row is changed and its own file still names the later value, so its check
  // fails while agency 2's still passes.
  EXPECT_FALSE(M().IsSyncCheckValOk(1, DbPath(), dbValue, localValue, north));
  EXPECT_EQ(localValue, northValue.NewValue);
  EXPECT_TRUE(M().IsSyncCheckValOk(2, DbPath(), dbValue, localValue, south));
}

TEST_F(TMaintenanceMultiAgencyTest, IdentityStatementsOfAnAgency) {
  // On the multi-agency database, clearing for an agency is refused and the table keeps its row.
  EXPECT_EQ(ErrorOf([&] { M().ClearAGENCY_VERSCHEDULE(1); }),
            u"AGENCY_VERSCHEDULE cannot be cleared on a centralized database."_s);
  EXPECT_EQ(Column(u"SELECT COUNT(*) FROM AGENCY_VERSCHEDULE"_s), QStringList{u"1"_s});

  // A row for agency 1, showing that the flag update is matched by agency as well as by number.
  Exec(
      u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID, ISACTIVE, ISPRIMARY, "
      "ISQVO) VALUES (1, 5, '{NORTH}', 'Y', 'N', 'N')"_s);
  EXPECT_TRUE(M().UpdateGUIDIsQVO(1, 5));
  EXPECT_FALSE(M().UpdateGUIDIsQVO(1, 5));
  EXPECT_EQ(Column(u"SELECT ISQVO FROM SYNCDBGUID WHERE AGENCY_LINKNO=1 AND SYNCDBGUIDNO=5"_s),
            QStringList{u"Y"_s});
}

}  // namespace
}  // namespace qvpsync
