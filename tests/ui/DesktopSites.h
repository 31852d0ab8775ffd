#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "Databases/SyncIB.h"
#include "ui/fmSyncBaseBuilder.h"
#include "support/DesktopTestContext.h"
#include "support/FirebirdDbTest.h"
#include "support/ScopedDataDir.h"

namespace qvpsync::test {

// The desktop's tests on real databases: the test's database, brought into a state of the
// synchronization group, copies of it for the other sites, a private data folder (check values)
// and the desktop's context with scripted dialogs.
class TDesktopSitesTest : public TFirebirdDbTest {
protected:
  explicit TDesktopSitesTest(const QStringList& cmdLineKeys = {}) : FDesk(cmdLineKeys) {}
  void SetUp() override;
  void TearDown() override;

  // A database object for path (default: the test's database) as a login makes it: the desktop's
  // controller as parent, SYSDBA, no metadata cache.
  std::unique_ptr<TSyncIB> NewDB(const QString& path = QString(),
                                 const QString& password = QString());
  // Statements as the program's own changes (not logged by the triggers).
  void AsProgram(const QString& path, const QStringList& statements);
  // Statements of a CRM user (logged).
  void AsAgent(const QString& path, const QStringList& statements);
  QStringList Rows(const QString& path, const QString& sql);
  // Activates the test's database as the primary "MAIN" (identity 1) in this process.
  void Activate();
  // Adds an active identity to the database at path.
  void AddIdentity(const QString& path, int guidNo, const QString& guid, const QString& title,
                   bool primary);
  // A file copy of the test's database (closed) as the copy with identity guidNo; dropped in
  // TearDown.
  QString MakeCopy(int guidNo);
  // A path where no database exists (in a directory the server can reach).
  QString MissingDatabasePath() const;
  // The database object of a site as the main window hands it to a wizard: refreshed, without
  // the check value (CVOFF).
  std::unique_ptr<TSyncIB> OpenSite(const QString& path);
  // The wizard of a kind on the database, shown.
  std::unique_ptr<TfmSyncBaseBuilder> OpenWizard(int kind, TSyncBaseDB& db);

  TScopedDataDir FDataDir;
  TDesktopTestContext FDesk;
  QStringList FCopies;
};

}  // namespace qvpsync::test
