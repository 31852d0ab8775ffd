/*
 * Firebird tests for the SQL built for each sync table, with metadata read from the fixture
 * database's catalogue through TCatalogueFromFb. One test prepares every statement of every table,
 * another compares the statements of selected tables with a golden file, and the rest execute them
 * against rows written by an agent login or by the test. Query, Exec and InsertReturning wrap
 * TFbStatement for that data. LoadMetaData needs an open transaction, and every test works inside
 * its own attachment and transaction.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "schema/SyncMetadata.h"
#include "schema/TableStatements.h"
#include "support/CatalogueFromFb.h"
#include "support/FirebirdDbTest.h"
#include "support/Printers.h"
#include "support/SourceDir.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// An unset or empty variable gives the fallback, since qEnvironmentVariable returns an empty
// string for an unset name.
QString PasswordFromEnv(const char* name, const QString& fallback) {
  const QString password = qEnvironmentVariable(name);
  return password.isEmpty() ? fallback : password;
}

// The fixture database with the SYNCUSER login; metadata read from its catalogue.
class TableStatementsFbTest : public TFirebirdDbTest {
protected:
  QString Variant() const override { return u"syncuser"_s; }

  // Both logins pass the same third argument to Connect, so they differ only in user and password.
  TFbAttachment ConnectSyncUser() const {
    return Connect(u"SYNCUSER"_s, PasswordFromEnv("FB_SYNCUSER_PASSWORD", SysdbaPassword()),
                   u"KORDO_USER"_s);
  }
  // The login whose changes the change-log test expects the triggers to record.
  TFbAttachment ConnectAgent() const {
    return Connect(u"AGENT1"_s, PasswordFromEnv("FB_AGENT1_PASSWORD", u"agent1pw"_s),
                   u"KORDO_USER"_s);
  }

  // The version values are fixed; only isPrimary varies, for the BRANCH cases. The catalogue is a
  // local, so it is detached before returning and the metadata keeps no pointer to it.
  static std::unique_ptr<TSyncMetaData> LoadMetaData(TFbTransaction& transaction,
                                                     bool isPrimary = false) {
    TCatalogueFromFb catalogue(transaction);
    TSyncMetaDataDBInfo info;
    info.DatabaseTypeName = u"IB"_s;
    info.QVPVersionNo = u"117"_s;
    info.QVPMinorVersionNo = u"3"_s;
    info.ZNWVersion = u"117"_s;
    info.ZNWMinorVersion = u"2"_s;
    info.SyncVerNo = 70;
    info.IsPrimary = isPrimary;
    auto meta = CreateSyncMetaData(nullptr, info.DatabaseTypeName);
    meta->SetDatabaseInfo(info);
    meta->SetdmMetaData(&catalogue);
    meta->LoadFromDatabase();
    meta->SetdmMetaData(nullptr);
    return meta;
  }
};

using TRow = std::map<QString, QVariant>;

// Each fetched row becomes a map keyed by column alias, so a column the select lacks makes at()
// throw and count() return 0; the change-log test checks both.
std::vector<TRow> Query(TFbTransaction& transaction, const QStringList& sql, const TRow& params) {
  TFbStatement query(transaction, sql.join(u'\n'));
  for (const auto& [name, value] : params)
    query.SetParam(name, value);
  query.Open();
  std::vector<TRow> rows;
  while (query.Fetch()) {
    TRow row;
    for (int i = 0; i < query.ColumnCount(); ++i)
      row[query.Column(i).Alias] = query.AsVariant(i);
    rows.push_back(row);
  }
  return rows;
}

// The tests compare the result with 1 or 0 rows changed.
std::int64_t Exec(TFbTransaction& transaction, const QString& sql, const TRow& params = {}) {
  TFbStatement statement(transaction, sql);
  for (const auto& [name, value] : params)
    statement.SetParam(name, value);
  return statement.Execute();
}

// Reads the first output value after execution, here the PROFILENO from RETURNING.
int InsertReturning(TFbTransaction& transaction, const QString& sql) {
  TFbStatement statement(transaction, sql);
  statement.Execute();
  return statement.AsInteger(0);
}

// The statements Sync Out and Sync In build for a table, by kind, as each side uses them.
std::vector<std::pair<QString, std::function<void(QStringList&)>>> StatementKinds(
    const TSyncTableDef& table) {
  // The lambdas hold the table by reference, so the list must not outlive it; six fixed kinds come
  // first, then one per unique index.
  std::vector<std::pair<QString, std::function<void(QStringList&)>>> kinds{
      {u"change query"_s, [&](QStringList& sql) { table.BuildSelectSQLForTableUsingVPK(sql); }},
      {u"insert"_s, [&](QStringList& sql) { table.BuildInsertSQLForTable(sql); }},
      {u"update by identity"_s,
       [&](QStringList& sql) { table.BuildUpdateSQLForTable(sql, true, true); }},
      {u"update by key"_s,
       [&](QStringList& sql) { table.BuildUpdateSQLForTable(sql, false, true); }},
      {u"delete by identity"_s, [&](QStringList& sql) { table.BuildDeleteSQLForTable(sql, true); }},
      {u"delete by key"_s, [&](QStringList& sql) { table.BuildDeleteSQLForTable(sql, false); }},
  };
  for (qsizetype i = 0; i < table.UniqueIndexes().Count(); ++i) {
    const QString name = table.UniqueIndexes().Item(i).IndexName();
    // name is captured by value because it is a loop local.
    kinds.emplace_back(u"unique index "_s + name, [&table, name](QStringList& sql) {
      table.BuildUniqueIndexSQLForTable(sql, name);
    });
  }
  return kinds;
}

TEST_F(TableStatementsFbTest, EveryStatementOfEveryTablePreparesAsSyncUser) {
  TFbAttachment db = ConnectSyncUser();
  TFbTransaction transaction(db);
  auto meta = LoadMetaData(transaction);
  ASSERT_GE(meta->SyncTables().Count(), 25);
  int prepared = 0;
  for (qsizetype t = 0; t < meta->SyncTables().Count(); ++t) {
    const TSyncTableDef& table = meta->SyncTables().Item(t);
    for (const auto& [kind, build] : StatementKinds(table)) {
      QStringList sql;
      try {
        build(sql);
        // Building the statement is the prepare step this test counts; nothing is executed.
        TFbStatement statement(transaction, sql.join(u'\n'));
        ++prepared;
      } catch (const std::exception& e) {
        // The failure names table, kind and SQL, and the loop goes on to the remaining statements.
        ADD_FAILURE() << table.TableName().toStdString() << " / " << kind.toStdString() << ": "
                      << e.what() << "\n"
                      << sql.join(u'\n').toStdString();
      }
    }
  }
  // 25 tables times the six fixed kinds gives 150; index statements only add to that.
  EXPECT_GE(prepared, 25 * 6);
}

// A few representative tables: every column type and a self link (PROFILE), a link to a
// generator table (RESCARD), a key made of links (PROFILEPASSENGER), a category without
// generator (MOREFIELDCAT), the branch rule (BRANCH) and the agency schedule.
TEST_F(TableStatementsFbTest, StatementsOfRepresentativeTablesMatchGolden) {
  TFbAttachment db = ConnectSyncUser();
  TFbTransaction transaction(db);
  auto meta = LoadMetaData(transaction);
  QStringList out;
  for (const char16_t* name : {u"PROFILE", u"RESCARD", u"PROFILEPASSENGER", u"MOREFIELDCAT",
                               u"BRANCH", u"AGENCY_VERSCHEDULE"}) {
    const TSyncTableDef* table = meta->FindSyncTable(QString::fromUtf16(name));
    ASSERT_NE(table, nullptr);
    // Tables with a generator are written by identity, the others by key.
    const bool byVPK = table->UsesGenerator();
    const auto section = [&](const QString& title, const QStringList& lines) {
      out.append(u"-- %1: %2"_s.arg(table->TableName(), title));
      out += lines;
      out.append(QString());
    };
    QStringList sql;
    table->BuildSelectSQLForTableUsingVPK(sql);
    section(u"change query"_s, sql);
    table->BuildInsertSQLForTable(sql);
    section(u"insert"_s, sql);
    table->BuildUpdateSQLForTable(sql, byVPK, true);
    section(byVPK ? u"update by identity"_s : u"update by key"_s, sql);
    table->BuildDeleteSQLForTable(sql, byVPK);
    section(byVPK ? u"delete by identity"_s : u"delete by key"_s, sql);
    for (qsizetype i = 0; i < table->UniqueIndexes().Count(); ++i) {
      const QString index = table->UniqueIndexes().Item(i).IndexName();
      table->BuildUniqueIndexSQLForTable(sql, index);
      section(u"unique index "_s + index, sql);
    }
    // Buffer fields are dumped as name;type;size lines.
    TBufFieldDefs buffer;
    table->BuildBufDatasetForTable(buffer);
    QStringList fields;
    for (const TBufFieldDef& def : buffer)
      fields.append(u"%1;%2;%3"_s.arg(def.FieldName, QString::number(def.FieldType),
                                      QString::number(def.Size)));
    section(u"buffer fields"_s, fields);
  }
  const QString text = out.join(u'\n');

  const QString path = testing::SourceDir() + u"/fixtures/golden/schema/table-statements.sql"_s;
  QFile file(path);
  // With QVPSYNC_UPDATE_GOLDEN=1 the file is rewritten from the actual text and nothing is
  // compared.
  if (qEnvironmentVariableIntValue("QVPSYNC_UPDATE_GOLDEN") == 1) {
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return;
  }
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QStringList golden = QString::fromUtf8(file.readAll()).split(u'\n');
  const QStringList actual = text.split(u'\n');
  // Counts equal leading lines, so the failure shows the first differing line, 1-based, with
  // "(end)" for the shorter side.
  qsizetype line = 0;
  while (line < actual.size() && line < golden.size() && actual[line] == golden[line])
    ++line;
  if (line < actual.size() || line < golden.size()) {
    ADD_FAILURE() << "first difference at line " << line + 1
                  << "\n  golden: " << (line < golden.size() ? golden[line].toStdString() : "(end)")
                  << "\n  actual: "
                  << (line < actual.size() ? actual[line].toStdString() : "(end)");
  }
}

// A user's changes are logged by the triggers; the change query returns them per record in log
// order, with the identities of linked rows, also of linked rows deleted meanwhile.
TEST_F(TableStatementsFbTest, ChangeQueryReturnsUsersChangesWithLinkedIdentities) {
  ExecSql(u"SET GENERATOR SYNCDBGUIDNO_PTR TO 1"_s);  // activated: own number 1
  int alpha = 0;
  int beta = 0;
  {
    TFbAttachment agent = ConnectAgent();
    TFbTransaction transaction(agent);
    alpha = InsertReturning(
        transaction, u"INSERT INTO PROFILE (LASTNAME) VALUES ('Alpha') RETURNING PROFILENO"_s);
    beta = InsertReturning(transaction,
                           u"INSERT INTO PROFILE (LASTNAME) VALUES ('Beta') RETURNING PROFILENO"_s);
    Exec(transaction, u"UPDATE PROFILE SET FIRSTNAME='Ann' WHERE PROFILENO=:NO"_s,
         {{u"NO"_s, alpha}});
    Exec(transaction,
         u"INSERT INTO PROFILEPASSENGER (PROFILE_LINKNO, PASSENGER_LINKNO, RELATIONSHIP) "
         u"VALUES (:A, :B, 'SPOUSE')"_s,
         {{u"A"_s, alpha}, {u"B"_s, beta}});
    Exec(transaction, u"INSERT INTO RESCARD (PROFILE_LINKNO, DESTINATION) VALUES (:A, 'Rome')"_s,
         {{u"A"_s, alpha}});
    transaction.Commit();
    // The link is deleted before Beta, in a second committed transaction, so the log holds the
    // inserts and the update before both deletes.
    TFbTransaction second(agent);
    Exec(second, u"DELETE FROM PROFILEPASSENGER WHERE PROFILE_LINKNO=:A AND PASSENGER_LINKNO=:B"_s,
         {{u"A"_s, alpha}, {u"B"_s, beta}});
    Exec(second, u"DELETE FROM PROFILE WHERE PROFILENO=:B"_s, {{u"B"_s, beta}});
    second.Commit();
  }

  TFbAttachment db = ConnectSyncUser();
  TFbTransaction transaction(db);
  auto meta = LoadMetaData(transaction);
  const TRow params{{u"AGENCY_LINKNO"_s, 0}, {u"SYNCCHANGELOGNO"_s, 0}};
  QStringList profileSql;
  meta->FindSyncTable(u"PROFILE"_s)->BuildSelectSQLForTableUsingVPK(profileSql);
  // Rows not yet taken by a Sync Out run (PROCESSED 0) are not selected.
  EXPECT_TRUE(Query(transaction, profileSql, params).empty());
  // Setting every unprocessed entry to -1 makes the same query return them.
  Exec(transaction, u"UPDATE SYNCCHANGELOG SET PROCESSED=-1 WHERE PROCESSED=0"_s);

  const std::vector<TRow> profiles = Query(transaction, profileSql, params);
  // Alpha insert, Alpha update, Beta insert, Beta delete: grouped by record, then in log order.
  ASSERT_EQ(profiles.size(), 4u);
  const std::pair<int, const char*> expectedProfiles[] = {
      {alpha, "I"}, {alpha, "U"}, {beta, "I"}, {beta, "D"}};
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    SCOPED_TRACE(i);
    const TRow& row = profiles[i];
    // The create identity carries the own number 1 set by the generator at the start.
    EXPECT_EQ(row.at(u"SCL_CREATE_DBGUIDNO"_s).toInt(), 1);
    EXPECT_EQ(row.at(u"SCL_CREATE_RECNO1"_s).toInt(), expectedProfiles[i].first);
    EXPECT_EQ(row.at(u"SCL_LOCAL_RECNO1"_s).toInt(), expectedProfiles[i].first);
    EXPECT_EQ(row.at(u"SCL_LOGACTION"_s).toString(),
              QString::fromLatin1(expectedProfiles[i].second));
    EXPECT_TRUE(row.at(u"SCL_SOURCE_DBGUIDNO"_s).isNull());
    // The current row joins while it exists: Alpha with its data, Beta is gone.
    EXPECT_EQ(row.at(u"AGENCY_LINKNO"_s).isNull(), expectedProfiles[i].first == beta);
    if (expectedProfiles[i].first == alpha) {
      EXPECT_EQ(row.at(u"FIRSTNAME"_s).toString(), u"Ann"_s);
    }
  }
  // Alpha's insert entry has the lower log number, confirming log order within a record.
  EXPECT_LT(profiles[0].at(u"SCL_SYNCCHANGELOGNO"_s).toInt(),
            profiles[1].at(u"SCL_SYNCCHANGELOGNO"_s).toInt());

  QStringList sql;
  const TSyncTableDef& rescard = *meta->FindSyncTable(u"RESCARD"_s);
  // The link column itself is replaced by prefixed identity columns of the linked row, so
  // PROFILE_LINKNO is absent from the result.
  const QString rp = rescard.FindField(u"PROFILE_LINKNO")->LinkFieldPrefix();
  rescard.BuildSelectSQLForTableUsingVPK(sql);
  const std::vector<TRow> cards = Query(transaction, sql, params);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].at(u"SCL_LOGACTION"_s).toString(), u"I"_s);
  EXPECT_EQ(cards[0].at(rp + u"_AGENCY_LINKNO"_s).toInt(), 0);
  EXPECT_EQ(cards[0].at(rp + u"_CREATE_DBGUIDNO"_s).toInt(), 1);
  EXPECT_EQ(cards[0].at(rp + u"_CREATE_RECNO1"_s).toInt(), alpha);
  EXPECT_EQ(cards[0].at(u"DESTINATION"_s).toString(), u"Rome"_s);
  EXPECT_EQ(cards[0].count(u"PROFILE_LINKNO"_s), 0u);

  // The passenger link was deleted and so was Beta: Beta's identity comes from its delete entry.
  const TSyncTableDef& passenger = *meta->FindSyncTable(u"PROFILEPASSENGER"_s);
  // The rows below read D_-prefixed columns, so the test requires this flag first.
  ASSERT_TRUE(passenger.NeedsExtraSCLJoinsForDeletes());
  const QString pp = passenger.FindField(u"PROFILE_LINKNO")->LinkFieldPrefix();
  const QString bp = passenger.FindField(u"PASSENGER_LINKNO")->LinkFieldPrefix();
  passenger.BuildSelectSQLForTableUsingVPK(sql);
  const std::vector<TRow> links = Query(transaction, sql, params);
  ASSERT_EQ(links.size(), 2u);
  for (std::size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(i);
    const TRow& row = links[i];
    EXPECT_EQ(row.at(u"SCL_LOGACTION"_s).toString(), i == 0 ? u"I"_s : u"D"_s);
    EXPECT_EQ(row.at(u"SCL_LOCAL_RECNO1"_s).toInt(), alpha);
    EXPECT_EQ(row.at(u"SCL_LOCAL_RECNO2"_s).toInt(), beta);
    EXPECT_EQ(row.count(u"SCL_CREATE_DBGUIDNO"_s), 0u);
    // The link row no longer exists, so the current-row join gives nothing.
    EXPECT_TRUE(row.at(u"AGENCY_LINKNO"_s).isNull());
    EXPECT_EQ(row.at(pp + u"_CREATE_DBGUIDNO"_s).toInt(), 1);
    EXPECT_EQ(row.at(pp + u"_CREATE_RECNO1"_s).toInt(), alpha);
    // Beta is gone, so its identity is null through the current join but comes from the D_
    // columns; Alpha was not deleted, so its D_ columns are null.
    EXPECT_TRUE(row.at(bp + u"_CREATE_RECNO1"_s).isNull());
    EXPECT_TRUE(row.at(u"D_"_s + pp + u"_CREATE_RECNO1"_s).isNull());
    EXPECT_EQ(row.at(u"D_"_s + bp + u"_AGENCY_LINKNO"_s).toInt(), 0);
    EXPECT_EQ(row.at(u"D_"_s + bp + u"_CREATE_DBGUIDNO"_s).toInt(), 1);
    EXPECT_EQ(row.at(u"D_"_s + bp + u"_CREATE_RECNO1"_s).toInt(), beta);
  }
}

// The update by identity keeps a newer row; BRANCH follows the primary's rule.
TEST_F(TableStatementsFbTest, UpdateByIdentityAppliesOnlyWhenNotOlder) {
  struct TCase {
    const char* Name;
    const char16_t* Table;
    const char16_t* NameColumn;
    int RecNo;
    bool IsPrimary;
    int IncomingSecs;  // incoming time minus stored time
    bool Applies;
  };
  // For PROFILE the update applies when the incoming time is not older: -1 second is refused, 0
  // applies. BRANCH reverses that: refused when newer in the primary, applied when older in a
  // copy.
  const TCase cases[] = {
      {"older", u"PROFILE", u"LASTNAME", 77, false, -60, false},
      {"older by a second", u"PROFILE", u"LASTNAME", 77, true, -1, false},
      {"equal", u"PROFILE", u"LASTNAME", 77, false, 0, true},
      {"newer", u"PROFILE", u"LASTNAME", 77, true, 60, true},
      {"branch, newer, in the primary", u"BRANCH", u"BRANCHNAME", 78, true, 60, false},
      {"branch, older, in a copy", u"BRANCH", u"BRANCHNAME", 78, false, -60, true},
  };
  TFbAttachment db = ConnectSyncUser();
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    // The rollback also lets every case reuse the row number 9001 and the identity (2, RecNo).
    TFbTransaction transaction(db);  // rolled back after each case
    // Reloaded per case because IsPrimary is part of the database info.
    auto meta = LoadMetaData(transaction, tc.IsPrimary);
    const QString tableName = QString::fromUtf16(tc.Table);
    const QString nameColumn = QString::fromUtf16(tc.NameColumn);
    // Written by the program itself: neither stamped nor logged by the triggers.
    Exec(transaction,
         u"INSERT INTO %1 (AGENCY_LINKNO, %1NO, %2, CREATE_DBGUIDNO, CREATE_RECNO1, "
         u"SYNCMODDATETIME) VALUES (0, 9001, 'Old', 2, :R, '2024-05-01 10:00:00')"_s.arg(
             tableName, nameColumn),
         {{u"R"_s, tc.RecNo}});
    const QStringList select{u"SELECT %1, SYNCMODDATETIME FROM %2"_s.arg(nameColumn, tableName),
                             u"WHERE CREATE_DBGUIDNO=2 AND CREATE_RECNO1=:R"_s};
    // The stored time is read back, so the incoming one is built from exactly what the database
    // holds, e.g. stored plus 60 seconds.
    const QDateTime stored = Query(transaction, select, {{u"R"_s, tc.RecNo}})
                                 .at(0)
                                 .at(u"SYNCMODDATETIME"_s)
                                 .toDateTime();
    ASSERT_TRUE(stored.isValid());

    QStringList sql;
    meta->FindSyncTable(tableName)->BuildUpdateSQLForTable(sql, true, true);
    TFbStatement update(transaction, sql.join(u'\n'));
    // After clearing, only the parameters set below get values.
    update.ClearParams();
    update.SetParam(u"AGENCY_LINKNO"_s, 0);
    update.SetParam(u"CREATE_DBGUIDNO"_s, 2);
    update.SetParam(u"CREATE_RECNO1"_s, tc.RecNo);
    update.SetParam(u"SYNCMODDATETIME"_s, stored.addSecs(tc.IncomingSecs));
    update.SetParam(nameColumn, u"New"_s);
    // 1 when the row was changed, 0 when the time rule refused it.
    EXPECT_EQ(update.Execute(), tc.Applies ? 1 : 0);
    const TRow after = Query(transaction, select, {{u"R"_s, tc.RecNo}}).at(0);
    EXPECT_EQ(after.at(nameColumn).toString(), tc.Applies ? u"New"_s : u"Old"_s);
  }
}

// A row of a table without generator gets the identity (1, keys) from the insert.
TEST_F(TableStatementsFbTest, InsertStampsIdentityOfTableWithoutGenerator) {
  TFbAttachment db = ConnectSyncUser();
  TFbTransaction transaction(db);
  auto meta = LoadMetaData(transaction);
  // The two profiles exist first, so the passenger row links to real rows 501 and 502.
  Exec(transaction, u"INSERT INTO PROFILE (AGENCY_LINKNO, PROFILENO) VALUES (0, 501)"_s);
  Exec(transaction, u"INSERT INTO PROFILE (AGENCY_LINKNO, PROFILENO) VALUES (0, 502)"_s);
  QStringList sql;
  meta->FindSyncTable(u"PROFILEPASSENGER"_s)->BuildInsertSQLForTable(sql);
  TFbStatement insert(transaction, sql.join(u'\n'));
  insert.ClearParams();
  insert.SetParam(u"AGENCY_LINKNO"_s, 0);
  insert.SetParam(u"PROFILE_LINKNO"_s, 501);
  insert.SetParam(u"PASSENGER_LINKNO"_s, 502);
  insert.SetParam(u"RELATIONSHIP"_s, u"CHILD"_s);
  EXPECT_EQ(insert.Execute(), 1);
  const TRow row = Query(transaction,
                         {u"SELECT CREATE_DBGUIDNO, CREATE_RECNO1, CREATE_RECNO2 FROM "
                          u"PROFILEPASSENGER WHERE PROFILE_LINKNO=501"_s},
                         {})
                       .at(0);
  // The expected identity is 1 followed by the two link keys, 501 and 502.
  EXPECT_EQ(row.at(u"CREATE_DBGUIDNO"_s).toInt(), 1);
  EXPECT_EQ(row.at(u"CREATE_RECNO1"_s).toInt(), 501);
  EXPECT_EQ(row.at(u"CREATE_RECNO2"_s).toInt(), 502);
}

}  // namespace
}  // namespace qvpsync
