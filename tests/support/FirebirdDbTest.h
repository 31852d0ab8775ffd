#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "Databases/Firebird/FbAttachment.h"

namespace qvpsync {

// Every row of a query on `attachment` in a transaction of its own, columns trimmed and joined by
// '|', null as "<null>".
QStringList QueryRowsOf(TFbAttachment& attachment, const QString& sql);
// Runs each statement as the CRM user AGENT1 (FB_AGENT1_PASSWORD, default agent1pw) in a
// transaction of its own, so the triggers log them as users' changes.
void ExecAsAgent(const QString& dbPath, const QStringList& statements);

// Gives each test its own fresh database on the Firebird server at 127.0.0.1:3050.
//
// A template database is built once per content (the files under fixtures/ and
// scripts/fixture.sh, plus the variant) and kept in $QVPSYNC_TEST_DB_DIR (default
// /tmp/qvpsync-test-dbs) for every later test process; an flock keeps parallel processes from
// building it twice. Each test gets a byte copy of the closed template file (a few milliseconds)
// and the copy is deleted in TearDown, whatever attachments the test left open.
//
// No server answering: the test is skipped, or fails when QVPSYNC_REQUIRE_FIREBIRD=1.
class TFirebirdDbTest : public ::testing::Test {
public:
  // FB_SYSDBA_PASSWORD, default masterkey.
  static QString SysdbaPassword();
  // Shared directory of templates and per-test copies.
  static QString TestDbDir();
  // Whether a server answers on 127.0.0.1:3050 (asked once per process).
  static bool ServerAnswers();

protected:
  void SetUp() override;
  void TearDown() override;

  // Variants of scripts/fixture.sh ("syncuser", "multiagency,syncuser"); "" for the plain CRM
  // database.
  virtual QString Variant() const { return QString(); }
  // Identifies the template's content; a new key builds a new template.
  virtual QByteArray TemplateKey() const;
  // Builds the template at `path` (a new file in a directory the server can write).
  // Default: scripts/fixture.sh create path variant. Failures go through gtest assertions.
  virtual void CreateTemplate(const QString& path) const;

  // The test's database file and the connection string for it.
  const QString& DbPath() const { return FDbPath; }
  // A further database for a test that needs several: a fresh copy of the plain fixture of
  // `variant` ("" for the plain CRM database), removed in TearDown like the test's own. Empty
  // (with a failure) when it cannot be made.
  QString NewDatabase(const QString& variant);
  QString ConnectionString() const { return QStringLiteral("localhost:") + FDbPath; }

  // A new attachment to the test's database. Password defaults to SysdbaPassword() for SYSDBA.
  TFbAttachment Connect(const QString& user = QStringLiteral("SYSDBA"),
                        const QString& password = QString(),
                        const QString& role = QStringLiteral("KORDO_USER")) const;
  // Runs one statement as SYSDBA in its own committed transaction (no named parameters).
  void ExecSql(const QString& sql);
  // First column of the first row of a query run as SYSDBA; throws when there is no row.
  std::int64_t QueryInt(const QString& sql);
  // Every row of a query run as SYSDBA, columns trimmed and joined by '|', null as "<null>".
  QStringList QueryRows(const QString& sql);
  // An unexported change-log row (a change of PROFILE row `recNo`) under number `logNo`,
  // committed on its own as a writer whose transaction ends late would.
  void CommitLateChangeLogRow(int logNo, int recNo);

private:
  QString TemplatePath();
  // The template of a content key, built by `create` when it does not exist yet.
  static QString TemplatePathOf(const QByteArray& key, const QString& variantName,
                                const std::function<void(const QString&)>& create);
  void DropAdmin() noexcept;

  QString FDbPath;
  QStringList FExtraPaths;
  std::unique_ptr<TFbAttachment> FAdmin;  // SYSDBA attachment of ExecSql/QueryInt
};

// Drops a database a test made at `path` on the local server (removes the file when the server
// cannot); nothing when there is no such file.
void DropTestDatabase(const QString& path);

// The same with an empty dialect-1 WIN1252 database (no CRM schema), for tests of the access
// layer itself.
class TFirebirdEmptyDbTest : public TFirebirdDbTest {
protected:
  QByteArray TemplateKey() const override;
  void CreateTemplate(const QString& path) const override;
};

}  // namespace qvpsync
