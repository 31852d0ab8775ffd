/*
 * Fixture helpers for desktop tests that run against Firebird test databases. They open database
 * objects, run statements as the program or as an agent, activate the main database, add
 * identities, make copies for each test and open wizards. Every copy is recorded in FCopies and
 * dropped in TearDown before the base fixture's own tear-down runs.
 */
#include "DesktopSites.h"

#include <QFile>
#include <QTest>
#include <QUuid>

#include "desktop/SyncRefreshController.h"
#include "initialsync/SyncActivateController.h"
#include "initialsync/SyncActivateParams.h"
#include "support/ControllerRun.h"
#include "support/SyncSite.h"
#include "ui/SyncWizards.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync::test {

void TDesktopSitesTest::SetUp() {
  // The data directory is checked before the base set-up, so an unusable one stops the test first.
  ASSERT_TRUE(FDataDir.IsValid());
  TFirebirdDbTest::SetUp();
}

void TDesktopSitesTest::TearDown() {
  // TearDown runs whether or not the test passed, so every copy made by MakeCopy is dropped.
  for (const QString& path : FCopies)
    DropTestDatabase(path);
  TFirebirdDbTest::TearDown();
}

// An empty password or path falls back to SysdbaPassword and DbPath. The object hangs below the
// desktop's sync parent and does not use a cache file.
std::unique_ptr<TSyncIB> TDesktopSitesTest::NewDB(const QString& path, const QString& password) {
  auto db = CreateSync<TSyncIB>(&FDesk.SyncParent());
  db->SetUserName(u"SYSDBA"_s);
  db->SetPassword(password.isEmpty() ? SysdbaPassword() : password);
  db->SetDBPath(path.isEmpty() ? DbPath() : path);
  db->SetUseCacheFile(false);
  return db;
}

// Each call opens its own site for the given path and runs the statements through it.
void TDesktopSitesTest::AsProgram(const QString& path, const QStringList& statements) {
  TSyncSite site(path);
  site.AsProgram(statements);
}

void TDesktopSitesTest::AsAgent(const QString& path, const QStringList& statements) {
  TSyncSite site(path);
  site.AsAgent(statements);
}

QStringList TDesktopSitesTest::Rows(const QString& path, const QString& sql) {
  TSyncSite site(path);
  return site.Rows(sql);
}

void TDesktopSitesTest::Activate() {
  std::unique_ptr<TSyncIB> db = NewDB();
  auto params = CreateSync<TSyncActivateParams>(nullptr);
  params->SetDBTitle(u"Main"_s);
  TLogTestEnvironment env;
  const TControllerRun run = RunController<TSyncActivateController>(env, *params, *db);
  // Activation must end with error code 0; otherwise the collected messages are printed.
  ASSERT_EQ(run.ErrorCode, 0) << run.Messages.join(u'\n').toStdString();
}

void TDesktopSitesTest::AddIdentity(const QString& path, int guidNo, const QString& guid,
                                    const QString& title, bool primary) {
  // Values are placed into the SQL text with arg, so the guid and the title must not contain
  // single quotes.
  AsProgram(path, {u"INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID, DBTITLE, "
                   u"ISACTIVE, ISPRIMARY, ALLOWSYNCCC, ISQVO) VALUES (0, %1, '%2', '%3', 'Y', "
                   u"'%4', 'N', 'N')"_s.arg(QString::number(guidNo), guid, title,
                                            primary ? u"Y"_s : u"N"_s)});
}

QString TDesktopSitesTest::MakeCopy(int guidNo) {
  // A random UUID in the name keeps copies from repeated or parallel tests apart.
  const QString path =
      TestDbDir() + u"/t-copy-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".fdb"_s;
  EXPECT_TRUE(QFile::copy(DbPath(), path)) << path.toStdString();
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                  QFileDevice::ReadOther | QFileDevice::WriteOther);
  // The path is recorded before the generator is changed, so the copy is dropped in TearDown even
  // if that step fails.
  FCopies << path;
  // The generator is set in the copy only; the original database at DbPath keeps its value.
  TSyncSite(path).Exec(u"SET GENERATOR SYNCDBGUIDNO_PTR TO %1"_s.arg(guidNo));
  return path;
}

std::unique_ptr<TSyncIB> TDesktopSitesTest::OpenSite(const QString& path) {
  std::unique_ptr<TSyncIB> db = NewDB(path);
  db->SetSyncCheckValEnabled(false);  // CVOFF, as the command line's key sets it
  auto refresh = CreateSync<TSyncRefreshController>(&FDesk.SyncParent(), *db);
  // Refresh errors are raised rather than only logged, so a failing refresh stops the caller.
  refresh->SetRaiseOnError(true);
  refresh->Execute();
  return db;
}

std::unique_ptr<TfmSyncBaseBuilder> TDesktopSitesTest::OpenWizard(int kind, TSyncBaseDB& db) {
  std::unique_ptr<TfmSyncBaseBuilder> wizard = MakeWizardForm(kind, FDesk.Context(), db);
  wizard->show();
  // Waits until the window is exposed before handing the wizard to the test.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
  return wizard;
}

// Only builds a unique name in the test directory; no file is created there.
QString TDesktopSitesTest::MissingDatabasePath() const {
  return TestDbDir() + u"/t-missing-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) +
         u".fdb"_s;
}

}  // namespace qvpsync::test
