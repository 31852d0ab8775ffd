// Database information and its checks: the version comparison, every refusal on a small fixture
// variant, and the information read from an activated database.
#include <gtest/gtest.h>

#include "Databases/DatabaseInfo.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncInfo.h"
#include "base/Exception.h"
#include "log/SyncLog.h"
#include "support/Fakes.h"
#include "support/FirebirdFactoryTest.h"
#include "support/Printers.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// --- version comparison (no database)

struct TVersionCase {
  // Version and Minimum are the two texts passed to CompareVersions. Expected is nullopt where the
  // version cannot be compared.
  const char16_t* Version;
  const char16_t* Minimum;
  std::optional<TVersionOrder> Expected;
};

// Versions are split at dots, and each part is compared as a number; a missing part counts as 0,
// and surrounding spaces are ignored. For example, 117.2 against 117.10 compares 2 with 10 and
// gives Lower. An empty part, a sign or any non-digit gives nullopt. An empty version compares as
// Lower, not nullopt.
constexpr TVersionCase VersionCases[] = {
    {u"117", u"117", TVersionOrder::Equal},
    {u"118", u"117", TVersionOrder::Higher},
    {u"116", u"117", TVersionOrder::Lower},
    {u"1000", u"117", TVersionOrder::Higher},  // numbers, not texts
    {u"99", u"117", TVersionOrder::Lower},
    {u"117.1", u"117", TVersionOrder::Higher},  // a missing part counts as 0
    {u"117.0", u"117", TVersionOrder::Equal},
    {u"117", u"117.1", TVersionOrder::Lower},
    {u"116.9", u"117", TVersionOrder::Lower},
    {u"117.2", u"117.10", TVersionOrder::Lower},
    {u" 117 ", u"117", TVersionOrder::Equal},
    {u"", u"117", TVersionOrder::Lower},
    {u"117b", u"117", std::nullopt},
    {u"117..1", u"117", std::nullopt},
    {u"117.", u"117", std::nullopt},
    {u"-117", u"117", std::nullopt},
    {u"V117", u"117", std::nullopt},
};

// The trace names both texts, so a failing row can be identified.
TEST(CompareVersionsTest, ComparesPartByPartAsNumbers) {
  for (const TVersionCase& c : VersionCases) {
    SCOPED_TRACE(QString::fromUtf16(c.Version).toStdString() + " vs " +
                 QString::fromUtf16(c.Minimum).toStdString());
    EXPECT_EQ(CompareVersions(QString::fromUtf16(c.Version), QString::fromUtf16(c.Minimum)),
              c.Expected);
  }
}

// --- on fixture databases

// Connects to the test database through the data-module factory, as an operation does, and
// loads the database information.
class TDatabaseInfoDbTest : public TFirebirdFactoryTest {
protected:
  // FDebug and the GUID must be set before Open, because they are handed to the new database
  // object here. Every log message is collected in FMessages.
  void Open(const QString& myGuid = QString()) {
    FLog = FEnv.MakeLog();
    FLog->SetOnLogChange([this](TEventLevel, const QString& text) { FMessages.append(text); });
    MakeDB();
    FDB->SetLog(FLog.get());
    FDB->SetEnableDebugging(FDebug);
    FDB->SetMyGUID(myGuid);
    MakeFactory();
  }
  // RefreshInfo reads through the info data module within a transaction, so one is started when
  // none is open. It uses the connection's agency number.
  void Load() {
    if (!Conn().InTransaction())
      Conn().StartTransaction();
    FDB->RefreshInfo(FFactory->dmSyncInfo(), Conn().GetAgencyNo());
  }

  // FLog is released only after the base teardown, because the database object was given its raw
  // pointer.
  void TearDown() override {
    TFirebirdFactoryTest::TearDown();
    FLog.reset();
  }

  test::TLogTestEnvironment FEnv;
  std::unique_ptr<TSyncLog> FLog;
  QStringList FMessages;
  bool FDebug = false;
};

// Variant picks the fixture options, joined by commas. MyGUID is the GUID given to the database
// object, and MsgNo and Message are the expected refusal.
struct TLoadCase {
  const char* Name;
  const char* Variant;
  const char16_t* MyGUID;
  int MsgNo;                // 0: the database is accepted
  const char16_t* Message;  // "{EXE}" and "{PATH}" stand for the program's name and DbPath()
};

// The cases show the order of the checks: a database not enabled for sync is refused with 17 even
// when its version is also too old. A missing CONTACTEMAIL column is refused with 117, just as a
// missing ISACTIVE is.
const TLoadCase LoadCases[] = {
    {"accepted_not_activated", "", u"", 0, nullptr},
    {"accepted_activated_own_guid", "activated", u"{6F1C2A40-MAIN}", 0, nullptr},
    {"accepted_crm_117_1", "crm117dot1", u"", 0, nullptr},
    {"not_enabled", "syncdisabled", u"", 17, u"This database is not enabled for Synchronization."},
    {"not_enabled_before_versions", "syncdisabled,crm116", u"", 17,
     u"This database is not enabled for Synchronization."},
    {"schema_69", "syncver69", u"", 30,
     u"Your {EXE} is newer (70) than the database (69).  This database has a older Synchronization "
     u"version than your synchronization program!  Please update your database."},
    {"schema_71", "syncver71", u"", 30,
     u"Your {EXE} is older (70) than the database (71).  This database has a newer Synchronization "
     u"version than your synchronization program!  Please update your version."},
    {"crm_116", "crm116", u"", 108,
     u"The database you are trying to connect to is not compatible with your version of this "
     u"application.\r\r{EXE} requires minimum Quorvex Table Version \"117\"\r{PATH} is Table "
     u"Version \"116\"\r\rRun QVPUPD.EXE to match the version of the database to the version of "
     u"{EXE}"},
    {"crm_not_numeric", "crmnotnumeric", u"", 108,
     u"Unable to determine Quorvex minimum version.\r\r{EXE} requires minimum Quorvex Table "
     u"Version \"117\"\r{PATH} is Table Version \"117b\""},
    {"znw_116", "znw116", u"", 109,
     u"The database you are trying to connect to is not compatible with your version of this "
     u"application.\r\r{EXE} requires minimum ZNW Table Version \"117\"\r{PATH} is Table Version "
     u"\"116\"\r\rUpgrade ZNW correspondingly."},
    {"znw_not_numeric", "znwnotnumeric", u"", 109,
     u"Unable to determine ZNW minimum version.\r\r{EXE} requires minimum ZNW Table Version "
     u"\"117\"\r{PATH} is Table Version \"V117\""},
    {"fail_flag", "failflag", u"", 20,
     u"Database Fail Flag Set.\r\n\r\nFlag Set By: Step 12 failed: table PROFILE is locked\r\nFlag "
     u"Error Message: Restore the backup made before the upgrade"},
    {"other_identity", "activated", u"{6F1C2A40-BRANCH}", 26,
     u"My GUID does not match MYGUID Input parameter."},
    {"own_identity_inactive", "activated,ownidentityinactive", u"", 27,
     u"Unable To Identify Database.\r\nSync Activation may have failed or the database is "
     u"corrupt.\r\n\r\nPlease call Kordo support desk."},
    {"required_column_missing", "activated,noisactive", u"", 117,
     u"SYNCDBGUID is missing required fields.\r\n\r\nMissing Fields: ISACTIVE"},
    {"optional_column_missing", "activated,nocontactemail", u"", 117,
     u"SYNCDBGUID is missing required fields.\r\n\r\nMissing Fields: CONTACTEMAIL"},
    {"no_agency", "nullagency", u"{NO-AGENCY}", 29,
     u"Invalid AgencyNo retrived.  Please check your database"},
};

// Failure output shows the case name instead of the struct's bytes.
void PrintTo(const TLoadCase& c, std::ostream* os) {
  *os << c.Name;
}

class TLoadDatabaseInfoTest : public TDatabaseInfoDbTest,
                              public ::testing::WithParamInterface<TLoadCase> {
protected:
  // The base fixture uses Variant to choose which fixture database it prepares.
  QString Variant() const override { return QString::fromLatin1(GetParam().Variant); }
};

TEST_P(TLoadDatabaseInfoTest, RefusesOrAccepts) {
  const TLoadCase& c = GetParam();
  Open(QString::fromUtf16(c.MyGUID));
  Conn().ConnectAsSYSDBA();
  // An accepted database reports sync enabled and schema version 70, and leaves error code 0 in
  // the log.
  if (c.MsgNo == 0) {
    EXPECT_NO_THROW(Load());
    EXPECT_TRUE(FDB->IsSyncEnabled());
    EXPECT_EQ(FDB->SyncVerNo(), 70);
    EXPECT_EQ(FLog->ErrorCode(), 0);
    return;
  }
  // The placeholders become the program's name and the path of the test database.
  const QString expected = QString::fromUtf16(c.Message)
                               .replace(u"{EXE}"_s, ProgramExeName())
                               .replace(u"{PATH}"_s, DbPath());
  try {
    Load();
    ADD_FAILURE() << "accepted";
  } catch (const ELogExceptionError& e) {
    EXPECT_EQ(e.MsgNo(), c.MsgNo);
    EXPECT_EQ(e.Message(), expected);
  }
  // Logged as a numbered error of the database object, which decides the exit code.
  EXPECT_EQ(FLog->ErrorCode(), c.MsgNo);
  // The refusal must also reach the log's cache file as a tab-separated line that holds
  // INTERBASEINFO and the message number.
  bool logged = false;
  for (const QString& line : test::ReadLines(FLog->CacheFileName()))
    logged = logged ||
             (line.contains(u"\tINTERBASEINFO\t"_s) && line.contains(u"\t%1\t"_s.arg(c.MsgNo)));
  EXPECT_TRUE(logged) << FLog->CacheFileName().toStdString();
}

// Each instance is named after its case, so a failure shows which variant it was.
INSTANTIATE_TEST_SUITE_P(Variants, TLoadDatabaseInfoTest, ::testing::ValuesIn(LoadCases),
                         [](const ::testing::TestParamInfo<TLoadCase>& param) {
                           return std::string(param.param.Name);
                         });

class TActivatedInfoTest : public TDatabaseInfoDbTest {
protected:
  QString Variant() const override { return u"activated"_s; }
};

TEST_F(TActivatedInfoTest, ReadsWhatTheDatabaseHolds) {
  Open();
  Conn().ConnectAsSYSDBA();
  Load();
  // The load logs the database path before it reads anything.
  EXPECT_TRUE(FMessages.contains(u"Getting Database Information (Path=%1)"_s.arg(DbPath())));

  EXPECT_TRUE(FDB->IsSyncEnabled());
  EXPECT_EQ(FDB->QVPVersionNo(), u"117"_s);
  EXPECT_EQ(FDB->QVPMinorVersionNo(), u"3"_s);
  EXPECT_EQ(FDB->ZNWVersion(), u"117"_s);
  EXPECT_EQ(FDB->ZNWMinorVersion(), u"2"_s);
  EXPECT_EQ(FDB->QVBVersionNo(), u"117"_s);
  EXPECT_EQ(FDB->QVOVersionNo(), u"117"_s);
  EXPECT_EQ(FDB->SyncVerNo(), 70);
  EXPECT_EQ(FDB->SyncVerDate().date(), QDate(2021, 7, 29));
  EXPECT_TRUE(FDB->InterfaceIDDefaultValid());
  EXPECT_TRUE(FDB->KordoCipherActive());
  EXPECT_EQ(FDB->KordoCipherTest(), u"A7F3C2"_s);
  EXPECT_EQ(FDB->AgencyNo(), 0);
  EXPECT_FALSE(FDB->IsMultiAgencyDB());

  // Identities: all three rows by number; own row 1 taken out of the active list.
  ASSERT_EQ(FDB->GuidList().Count(), 3);
  ASSERT_TRUE(FDB->IsSyncActivated());
  const TSyncGuidItem& mine = *FDB->MyGUIDInfo();
  EXPECT_EQ(mine.GuidNo(), 1);
  EXPECT_EQ(mine.Guid(), u"{6F1C2A40-MAIN}"_s);
  EXPECT_EQ(mine.Alias(), u"Head Office"_s);
  EXPECT_TRUE(mine.IsPrimary());
  EXPECT_TRUE(mine.AllowCC());
  EXPECT_TRUE(FDB->AllowCC());
  EXPECT_EQ(mine.ContactName(), u"Ann Head"_s);
  EXPECT_EQ(mine.ContactEmail(), u"ann@example.com"_s);
  // The own row reports -1 here, while the copy below reports 41.
  EXPECT_EQ(mine.LastKnownUpLogFromDB(), -1);
  ASSERT_EQ(FDB->ActiveGUIDList().size(), 1u);
  const TSyncGuidItem& copy = *FDB->ActiveGUIDList().front();
  EXPECT_EQ(copy.GuidNo(), 2);
  EXPECT_FALSE(copy.IsPrimary());
  EXPECT_FALSE(copy.AllowCC());
  EXPECT_FALSE(copy.IsQVO());                  // 'U': not known to be one
  EXPECT_EQ(copy.LastKnownUpLogFromDB(), 41);  // the newest import with an end number
  const TSyncGuidItem& closed = FDB->GuidList().Guids(2);
  EXPECT_EQ(closed.GuidNo(), 3);
  EXPECT_FALSE(closed.IsActive());
  EXPECT_TRUE(closed.IsQVO());
  EXPECT_TRUE(closed.ContactEmail().isEmpty());

  // The interface-ID formats 3 and 4 cannot be synchronized; a refresh reads the change.
  for (int format : {4, 3, 2}) {
    // Each format is committed before Load, which starts a new transaction and so reads the
    // change. Of 4, 3 and 2, only format 2 is valid.
    ExecSql(u"UPDATE NEWPROFDEFAULT SET IFIDFORMATIDX=%1 WHERE AGENCY_LINKNO=0"_s.arg(format));
    Conn().CommitTransaction();
    Load();
    EXPECT_EQ(FDB->InterfaceIDDefaultValid(), format == 2) << format;
    EXPECT_EQ(FFactory->dmSyncInfo()->InterfaceIDDefault(), format);
  }
}

// On a database that is not activated, the own number is 0 and there is no own row or GUID list.
// AllowCC is still true, and the cipher test text is still read even though the cipher is off.
TEST_F(TDatabaseInfoDbTest, NotActivatedDatabase) {
  Open();
  Conn().ConnectAsSYSDBA();
  Load();
  const TdmSyncInfo& info = *FFactory->dmSyncInfo();
  EXPECT_EQ(info.MySyncGuidNo(), 0);
  EXPECT_FALSE(info.IsSyncActivated());
  EXPECT_TRUE(info.UpdateFailFlag().isEmpty());
  EXPECT_EQ(info.InterfaceIDDefault(), 1);
  EXPECT_FALSE(FDB->IsSyncActivated());
  EXPECT_EQ(FDB->MyGUIDInfo(), nullptr);
  EXPECT_TRUE(FDB->AllowCC());
  EXPECT_EQ(FDB->GuidList().Count(), 0);
  EXPECT_FALSE(FDB->KordoCipherActive());
  EXPECT_EQ(FDB->KordoCipherTest(), u"A7F3C2"_s);

  // Cleared again when the next load fails.
  EXPECT_THROW(FDB->RefreshInfo(FFactory->dmSyncInfo(), std::nullopt), ELogExceptionError);
  EXPECT_FALSE(FDB->IsSyncEnabled());
  EXPECT_EQ(FDB->SyncVerNo(), -1);
  EXPECT_TRUE(FDB->QVPVersionNo().isEmpty());
}

// Deviation: a read that fails falls back to its default as before (here: no schema version, so
// the database counts as older), but the server's own reason is in the log under debugging.
TEST_F(TDatabaseInfoDbTest, AFailedReadLeavesTheServersReasonInTheDebugLog) {
  // After this revoke, the SYNCUSER connection can no longer read SYNCVERTABLE, as the server's
  // reason checked below shows.
  ExecSql(u"REVOKE SELECT ON SYNCVERTABLE FROM KORDO_USER"_s);
  FDebug = true;
  Open();
  Conn().ConnectAsSYSDBA();  // makes sure the SYNCUSER login exists
  Conn().ConnectAsSYNCUSER();
  try {
    Load();
    ADD_FAILURE() << "accepted";
  } catch (const ELogExceptionError& e) {
    // The unread schema version stays -1, so the version check reports the database as older than
    // 70, under number 30.
    EXPECT_EQ(e.MsgNo(), 30);
    EXPECT_TRUE(e.Message().contains(u"than the database (-1)"_s)) << e.what();
  }
  // With debugging on, the log holds both the read failure and the server's own permission
  // message.
  const QString all = FMessages.join(u'\n');
  EXPECT_TRUE(all.contains(u"Synchronization schema version could not be read: "_s))
      << all.toStdString();
  EXPECT_TRUE(
      all.contains(u"no permission for SELECT access to TABLE SYNCVERTABLE"_s, Qt::CaseInsensitive))
      << all.toStdString();
}

class TMultiAgencyInfoTest : public TDatabaseInfoDbTest {
protected:
  QString Variant() const override { return u"multiagency"_s; }
};

// Agency 2 points to its own row 2 through SYNCDBGUIDNO_PTR. The agency-1 row with the same number
// is not read, and S2, as the own row, leaves only S1 in the active list. The cipher test text
// read here, C92E15, differs from agency 0's.
TEST_F(TMultiAgencyInfoTest, ReadsTheAgencysOwnNumberAndSettings) {
  ExecSql(u"UPDATE AGENCY SET SYNCDBGUIDNO_PTR=2 WHERE AGENCYNO=2"_s);
  ExecSql(
      u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID, ISACTIVE, ISPRIMARY) "
      u"VALUES (2, 1, 'S1', 'Y', 'Y')"_s);
  ExecSql(
      u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID, ISACTIVE, ISPRIMARY) "
      u"VALUES (2, 2, 'S2', 'Y', 'N')"_s);
  ExecSql(
      u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID, ISACTIVE, ISPRIMARY) "
      u"VALUES (1, 2, 'N2', 'Y', 'N')"_s);
  Open(u"S2"_s);
  Conn().ConnectAsSYSDBA();
  Load();
  EXPECT_EQ(FDB->AgencyNo(), 2);
  EXPECT_TRUE(FDB->IsMultiAgencyDB());
  EXPECT_EQ(FFactory->dmSyncInfo()->MySyncGuidNo(), 2);
  ASSERT_TRUE(FDB->IsSyncActivated());
  EXPECT_EQ(FDB->MyGUIDInfo()->Guid(), u"S2"_s);
  EXPECT_EQ(FDB->GuidList().Count(), 2);  // agency 2 only
  ASSERT_EQ(FDB->ActiveGUIDList().size(), 1u);
  EXPECT_EQ(FDB->ActiveGUIDList().front()->Guid(), u"S1"_s);
  EXPECT_EQ(FDB->KordoCipherTest(), u"C92E15"_s);
}

}  // namespace
}  // namespace qvpsync
