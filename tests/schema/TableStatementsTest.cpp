/*
 * Checks the SQL text and buffer field lists that a sync table definition builds from catalogue
 * metadata. Each test fills an in-memory catalogue, either EdgeCatalogue or the fixture's sample,
 * and loads it with LoadMetaData. It then looks up a TSyncTableDef and compares the line lists
 * from its Build...SQLForTable methods line by line. MessageOf turns a thrown Exception into its
 * message, and Lines turns UTF-16 literals into a QStringList, so expectations can be written as
 * literal statements. Tests reuse one QStringList across builders because each builder replaces
 * the list's contents rather than appending, as the "left over" start value shows.
 */
#include <gtest/gtest.h>

#include "MetaDataFixture.h"
#include "schema/SyncMetadata.h"
#include "schema/TableStatements.h"
#include "support/Printers.h"
#include "syncfile/SyncStreamConsts.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// Runs f and returns the message of the Exception it throws, or a fixed text when it returns
// normally; exceptions of any other type pass through to the test.
template <class F>
QString MessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  // A fixed text instead of an empty string makes an unexpected success show up readably in the
  // failing EXPECT_EQ.
  return u"(no exception)"_s;
}

// PAIR: no generator, key A then B, identity columns for three keys. VERSION: the agency
// schedule table (no AGENCY_LINKNO). BRANCH: generator table with the primary's special rule.
testing::TMemoryCatalogue EdgeCatalogue() {
  testing::TMemoryCatalogue c;
  c.AddTable(40, u"PAIR"_s, QString());
  // B is added before A while the keys are A then B, so the expectations show that column lists
  // follow column order and key conditions follow key order.
  for (const char* name : {"B", "A"})
    c.AddColumn(u"PAIR"_s, QString::fromLatin1(name), 8, 4, false);
  c.AddColumn(u"PAIR"_s, u"NOTE"_s, 37, 10);
  // Four identity columns exist, but PAIR has two keys, so only CREATE_RECNO1 and CREATE_RECNO2
  // get values in the insert and CREATE_RECNO3 appears nowhere.
  for (const char* name : {"CREATE_DBGUIDNO", "CREATE_RECNO1", "CREATE_RECNO2", "CREATE_RECNO3"})
    c.AddColumn(u"PAIR"_s, QString::fromLatin1(name));
  c.AddColumn(u"PAIR"_s, u"SYNCMODDATETIME"_s, 35, 8);
  // Key position decides the mapping: A feeds CREATE_RECNO1 and the change log's LOCAL_RECNO1, and
  // B feeds CREATE_RECNO2 and LOCAL_RECNO2.
  c.AddKey(u"PAIR"_s, u"A"_s, 1);
  c.AddKey(u"PAIR"_s, u"B"_s, 2);

  c.AddTable(148, u"AGENCY_VERSCHEDULE"_s, QString());
  c.AddColumn(u"AGENCY_VERSCHEDULE"_s, u"VERSCHEDULENO"_s, 8, 4, false);
  c.AddColumn(u"AGENCY_VERSCHEDULE"_s, u"QVVERSION"_s, 37, 20);
  c.AddColumn(u"AGENCY_VERSCHEDULE"_s, u"CREATE_DBGUIDNO"_s);
  c.AddColumn(u"AGENCY_VERSCHEDULE"_s, u"CREATE_RECNO1"_s);
  c.AddKey(u"AGENCY_VERSCHEDULE"_s, u"VERSCHEDULENO"_s, 1);

  c.AddTable(20, u"BRANCH"_s, u"BRANCHNO_GEN"_s);
  c.AddColumn(u"BRANCH"_s, u"BRANCHNO"_s, 8, 4, false);
  c.AddColumn(u"BRANCH"_s, u"BRANCHNAME"_s, 37, 40);
  c.AddColumn(u"BRANCH"_s, u"CREATE_DBGUIDNO"_s);
  c.AddColumn(u"BRANCH"_s, u"CREATE_RECNO1"_s);
  c.AddColumn(u"BRANCH"_s, u"SYNCMODDATETIME"_s, 35, 8);
  c.AddKey(u"BRANCH"_s, u"BRANCHNO"_s, 1);

  // KEYSONLY holds only its key and identity columns, so an update has nothing to set and its
  // builder throws.
  c.AddTable(41, u"KEYSONLY"_s, QString());
  c.AddColumn(u"KEYSONLY"_s, u"K"_s, 8, 4, false);
  c.AddColumn(u"KEYSONLY"_s, u"CREATE_DBGUIDNO"_s);
  c.AddColumn(u"KEYSONLY"_s, u"CREATE_RECNO1"_s);
  c.AddKey(u"KEYSONLY"_s, u"K"_s, 1);
  return c;
}

// Keeps the given order, so expected statements compare line for line.
QStringList Lines(std::initializer_list<const char16_t*> lines) {
  QStringList list;
  for (const char16_t* line : lines)
    list.append(QString::fromUtf16(line));
  return list;
}

TEST(NameValueListTest, KeepsOrderAndRefusesNilAndDuplicates) {
  TNameValueList list;
  // The name " B " is stored trimmed, and the output keeps insertion order, B before A, not
  // alphabetical order.
  list.Add(u" B "_s, u":B"_s, 3);
  list.Add(u"A"_s, u"1"_s, 3);
  // The stale entry shows that GetNameValueOutput replaces the lists instead of appending to them.
  QStringList names{u"stale"_s};
  QStringList values;
  list.GetNameValueOutput(names, values);
  EXPECT_EQ(names, (QStringList{u"B"_s, u"A"_s}));
  EXPECT_EQ(values, (QStringList{u":B"_s, u"1"_s}));
  EXPECT_THROW(list.Add(nullptr), EDeveloperException);
  EXPECT_EQ(MessageOf([&] { list.Add(nullptr); }), u"Cannot add nil to TNameValueList"_s);
  // "b" is refused after "B", so the duplicate check ignores case; the message quotes the name as
  // passed.
  EXPECT_THROW(list.Add(u"b"_s, u":b"_s, 3), EDeveloperException);
  EXPECT_EQ(MessageOf([&] { list.Add(u"b"_s, u":b"_s, 3); }), u"b already exists in list"_s);
  // Neither refused Add changed the count.
  EXPECT_EQ(list.Count(), 2);
}

// A table without generator is identified by database 1 and its keys: the insert stamps that
// identity from the key parameters, the change query and the buffer leave the identity out of the
// select list, and update and delete go by key with the time condition.
TEST(TableStatementsTest, TableWithoutGeneratorUsesItsKeys) {
  testing::TMemoryCatalogue c = EdgeCatalogue();
  auto meta = testing::LoadMetaData(c);
  const TSyncTableDef& pair = *meta->FindSyncTable(u"PAIR"_s);
  // Starting with a line in the list shows that the builder discards earlier contents.
  QStringList sql{u"left over"_s};

  // The identity is stamped as the literal 1 for CREATE_DBGUIDNO, then :A and :B in key order;
  // AGENCY_LINKNO comes last although the catalogue defines no such column.
  pair.BuildInsertSQLForTable(sql);
  EXPECT_EQ(sql, Lines({u"INSERT INTO PAIR",
                        u"(",
                        u"B,",
                        u"A,",
                        u"NOTE,",
                        u"CREATE_DBGUIDNO,",
                        u"CREATE_RECNO1,",
                        u"CREATE_RECNO2,",
                        u"SYNCMODDATETIME,",
                        u"AGENCY_LINKNO",
                        u")",
                        u"VALUES",
                        u"(",
                        u":B,",
                        u":A,",
                        u":NOTE,",
                        u"1,",
                        u":A,",
                        u":B,",
                        u":SYNCMODDATETIME,",
                        u":AGENCY_LINKNO",
                        u")"}));

  // With false then true, the row is found by agency, the time condition and the keys in key
  // order; keys and identity columns stay out of the SET list.
  pair.BuildUpdateSQLForTable(sql, false, true);
  EXPECT_EQ(sql, Lines({u"UPDATE PAIR SET", u"NOTE=:NOTE,", u"SYNCMODDATETIME=:SYNCMODDATETIME",
                        u"WHERE", u"AGENCY_LINKNO=:AGENCY_LINKNO",
                        u"AND (SYNCMODDATETIME<=:SYNCMODDATETIME OR SYNCMODDATETIME IS NULL)",
                        u"AND A=:A", u"AND B=:B"}));
  // With true then false, the row is found by the identity columns instead, again only two record
  // numbers for two keys, and no time condition is added.
  pair.BuildUpdateSQLForTable(sql, true, false);
  EXPECT_EQ(
      sql, Lines({u"UPDATE PAIR SET", u"NOTE=:NOTE,", u"SYNCMODDATETIME=:SYNCMODDATETIME", u"WHERE",
                  u"AGENCY_LINKNO=:AGENCY_LINKNO", u"AND CREATE_DBGUIDNO=:CREATE_DBGUIDNO",
                  u"AND CREATE_RECNO1=:CREATE_RECNO1", u"AND CREATE_RECNO2=:CREATE_RECNO2"}));

  // Delete with false matches the same way as the keyed update, time condition included.
  pair.BuildDeleteSQLForTable(sql, false);
  EXPECT_EQ(sql, Lines({u"DELETE FROM PAIR", u"WHERE", u"AGENCY_LINKNO=:AGENCY_LINKNO",
                        u"AND (SYNCMODDATETIME<=:SYNCMODDATETIME OR SYNCMODDATETIME IS NULL)",
                        u"AND A=:A", u"AND B=:B"}));

  // The change-log columns come first, then the table's columns under alias P40 from table id 40,
  // without identity columns; the LEFT JOIN still returns change-log rows whose table row no
  // longer exists, and rows are ordered by local keys, then change number.
  pair.BuildSelectSQLForTableUsingVPK(sql);
  EXPECT_EQ(sql, Lines({u"SELECT",
                        u"SCL.SYNCCHANGELOGNO SCL_SYNCCHANGELOGNO,",
                        u"SCL.LOCAL_RECNO1 SCL_LOCAL_RECNO1,",
                        u"SCL.LOCAL_RECNO2 SCL_LOCAL_RECNO2,",
                        u"SCL.LOGACTION SCL_LOGACTION,",
                        u"SCL.SOURCE_DBGUIDNO SCL_SOURCE_DBGUIDNO,",
                        u"SCL.SYNCMODDATETIME SCL_SYNCMODDATETIME,",
                        u"P40.B B,",
                        u"P40.A A,",
                        u"P40.NOTE NOTE,",
                        u"P40.SYNCMODDATETIME SYNCMODDATETIME,",
                        u"P40.AGENCY_LINKNO AGENCY_LINKNO",
                        u"FROM",
                        u"SYNCCHANGELOG SCL",
                        u"LEFT JOIN PAIR P40 ON",
                        u"SCL.AGENCY_LINKNO=P40.AGENCY_LINKNO",
                        u"AND SCL.LOCAL_RECNO1=P40.A",
                        u"AND SCL.LOCAL_RECNO2=P40.B",
                        u"WHERE",
                        u"SCL.AGENCY_LINKNO=:AGENCY_LINKNO",
                        u"AND SCL.SYNCCHANGELOGNO >=:SYNCCHANGELOGNO",
                        u"AND SCL.SYNCTABLEID_LINKNO+0=40",
                        u"AND SCL.PROCESSED+0<>0",
                        u"ORDER BY",
                        u"SCL.LOCAL_RECNO1,",
                        u"SCL.LOCAL_RECNO2,",
                        u"SCL.SYNCCHANGELOGNO"}));
}

// The agency schedule has no agency column: it is replaced as a whole.
TEST(TableStatementsTest, AgencyScheduleHasNoAgencyAndNoWherePart) {
  testing::TMemoryCatalogue c = EdgeCatalogue();
  auto meta = testing::LoadMetaData(c);
  const TSyncTableDef& table = *meta->FindSyncTable(u"AGENCY_VERSCHEDULE"_s);
  QStringList sql;

  table.BuildInsertSQLForTable(sql);
  // PAIR's insert adds AGENCY_LINKNO even without such a column; this table's insert must not.
  EXPECT_FALSE(sql.join(u'\n').contains(u"AGENCY_LINKNO"_s)) << sql.join(u'\n').toStdString();
  table.BuildUpdateSQLForTable(sql, false, true);
  // No WHERE part follows, so the update writes every row.
  EXPECT_EQ(sql, Lines({u"UPDATE AGENCY_VERSCHEDULE SET", u"QVVERSION=:QVVERSION"}));
  table.BuildDeleteSQLForTable(sql, false);
  // Likewise the delete empties the whole table.
  EXPECT_EQ(sql, Lines({u"DELETE FROM AGENCY_VERSCHEDULE"}));

  table.BuildSelectSQLForTableUsingVPK(sql);
  const qsizetype from = sql.indexOf(u"FROM"_s);
  ASSERT_GT(from, 0);
  EXPECT_EQ(sql[from - 1], u"A148.QVVERSION QVVERSION"_s);  // no AGENCY_LINKNO of the row
  // A change-log row without a local key joins every row: the table as a whole.
  EXPECT_EQ(sql.mid(from + 2, 3),
            Lines({u"LEFT JOIN AGENCY_VERSCHEDULE A148 ON", u"1=1",
                   u"AND (SCL.LOCAL_RECNO1 IS NULL OR SCL.LOCAL_RECNO1=A148.VERSCHEDULENO)"}));
  // Only the change number orders the rows, although the table has a key.
  EXPECT_EQ(sql.mid(sql.size() - 2), Lines({u"ORDER BY", u"SCL.SYNCCHANGELOGNO"}));
}

TEST(TableStatementsTest, TablesWithoutColumnsToWriteFail) {
  testing::TMemoryCatalogue c = EdgeCatalogue();
  auto meta = testing::LoadMetaData(c);
  QStringList sql;
  EXPECT_EQ(MessageOf([&] {
              meta->FindSyncTable(u"KEYSONLY"_s)->BuildUpdateSQLForTable(sql, false, true);
            }),
            u"Table \"KEYSONLY\" has no fields for Update Statement."_s);
  // A definition built directly with no fields fails at the insert, naming its table.
  TSyncTableDef empty(nullptr, u"AGENCY_VERSCHEDULE"_s);
  EXPECT_EQ(MessageOf([&] { empty.BuildInsertSQLForTable(sql); }),
            u"Table \"AGENCY_VERSCHEDULE\" has no fields for Insert Statement."_s);
}

// BRANCH rows are never overwritten in the primary and always in a copy; other tables keep the
// newer row. A delete by identity has no time condition.
TEST(TableStatementsTest, ModificationTimeCondition) {
  struct TCase {
    const char* Name;
    const char16_t* Table;
    bool IsPrimary;
    const char16_t* Condition;
  };
  // "AND 1=2" makes the whole condition false for every row, and "1=1 OR" makes it true for every
  // row, even one with a newer SYNCMODDATETIME.
  const TCase cases[] = {
      {"branch in the primary", u"BRANCH", true,
       u"AND 1=2 AND (SYNCMODDATETIME<=:SYNCMODDATETIME OR SYNCMODDATETIME IS NULL)"},
      {"branch in a copy", u"BRANCH", false,
       u"AND (1=1 OR SYNCMODDATETIME<=:SYNCMODDATETIME OR SYNCMODDATETIME IS NULL)"},
      {"other table in the primary", u"PAIR", true,
       u"AND (SYNCMODDATETIME<=:SYNCMODDATETIME OR SYNCMODDATETIME IS NULL)"},
  };
  testing::TMemoryCatalogue c = EdgeCatalogue();
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    // IsPrimary is part of the database info given to LoadMetaData, so each case loads its own
    // metadata.
    TSyncMetaDataDBInfo info = testing::SampleDBInfo();
    info.IsPrimary = tc.IsPrimary;
    auto meta = testing::LoadMetaData(c, info);
    const TSyncTableDef& table = *meta->FindSyncTable(QString::fromUtf16(tc.Table));
    QStringList sql;
    // The condition is a single line, as the expectation checks.
    table.AddSyncModDateTimeCondition(sql);
    EXPECT_EQ(sql, Lines({tc.Condition}));
    // UsesGenerator picks identity matching for BRANCH and key matching for PAIR; in both, the
    // condition must come right after the agency line.
    table.BuildUpdateSQLForTable(sql, table.UsesGenerator(), true);
    EXPECT_EQ(sql[sql.indexOf(u"AGENCY_LINKNO=:AGENCY_LINKNO"_s) + 1],
              QString::fromUtf16(tc.Condition));
  }
  auto meta = testing::LoadMetaData(c);
  QStringList sql;
  // Metadata loaded with the default sample database info; deleting by identity leaves out even
  // BRANCH's special condition.
  meta->FindSyncTable(u"BRANCH"_s)->BuildDeleteSQLForTable(sql, true);
  EXPECT_EQ(sql,
            Lines({u"DELETE FROM BRANCH", u"WHERE", u"AGENCY_LINKNO=:AGENCY_LINKNO",
                   u"AND CREATE_DBGUIDNO=:CREATE_DBGUIDNO", u"AND CREATE_RECNO1=:CREATE_RECNO1"}));
}

// Ignored and computed columns, and card-data columns where the database may not hold them,
// appear in no statement and no buffer field.
TEST(TableStatementsTest, ExcludedColumnsAppearNowhere) {
  testing::TMemoryCatalogue c = testing::SampleCatalogue();
  c.AddColumn(u"PROFILE"_s, u"SECRETNOTE"_s, 37, 10);
  c.Tables[0].IgnoreFields = u"SECRETNOTE"_s;
  c.AddColumn(u"PROFILE"_s, u"FULLNAME"_s, 37, 100);
  // last() is the FULLNAME column just added, so only that column is marked computed.
  c.Fields[u"PROFILE"_s].last().IsComputed = true;
  // CARDNO and CVV must appear in the combined text exactly when AllowCC is true, and the other
  // exclusions hold either way.
  for (bool allowCC : {false, true}) {
    SCOPED_TRACE(allowCC ? "card data allowed" : "card data not allowed");
    TSyncMetaDataDBInfo info = testing::SampleDBInfo();
    info.AllowCC = allowCC;
    auto meta = testing::LoadMetaData(c, info);
    const TSyncTableDef& profile = *meta->FindSyncTable(u"PROFILE"_s);
    QStringList all;
    QStringList sql;
    profile.BuildSelectSQLForTableUsingVPK(sql);
    // Each builder replaces sql, so every result is copied into all before the next call.
    all += sql;
    profile.BuildInsertSQLForTable(sql);
    all += sql;
    profile.BuildUpdateSQLForTable(sql, true, true);
    all += sql;
    TBufFieldDefs buffer;
    profile.BuildBufDatasetForTable(buffer);
    for (const TBufFieldDef& def : buffer)
      all.append(def.FieldName);
    const QString text = all.join(u'\n');
    EXPECT_FALSE(text.contains(u"SECRETNOTE"_s));
    EXPECT_FALSE(text.contains(u"FULLNAME"_s));
    EXPECT_EQ(text.contains(u"CARDNO"_s), allowCC);
    EXPECT_EQ(text.contains(u"CVV"_s), allowCC);
    // A positive match guards the negative checks from passing on an empty text; FULLNAME is
    // absent, so this NAME must come from another column.
    EXPECT_TRUE(text.contains(u"NAME"_s));
  }
}

// The more-field categories have no generator but carry a global identity in the change log.
TEST(TableStatementsTest, MoreFieldCategorySelectsIdentityButOrdersByLocalKey) {
  testing::TMemoryCatalogue c = testing::SampleCatalogue();
  auto meta = testing::LoadMetaData(c);
  QStringList sql;
  meta->FindSyncTable(u"MOREFIELDCAT"_s)->BuildSelectSQLForTableUsingVPK(sql);
  // The change log's CREATE_DBGUIDNO and CREATE_RECNO1 come right after the change number, before
  // LOCAL_RECNO1; PAIR's change-log columns carry no identity.
  EXPECT_EQ(sql.mid(1, 4), Lines({u"SCL.SYNCCHANGELOGNO SCL_SYNCCHANGELOGNO,",
                                  u"SCL.CREATE_DBGUIDNO SCL_CREATE_DBGUIDNO,",
                                  u"SCL.CREATE_RECNO1 SCL_CREATE_RECNO1,",
                                  u"SCL.LOCAL_RECNO1 SCL_LOCAL_RECNO1,"}));
  // Ordering still goes by the local key, not by the identity.
  EXPECT_EQ(sql.mid(sql.size() - 3),
            Lines({u"ORDER BY", u"SCL.LOCAL_RECNO1,", u"SCL.SYNCCHANGELOGNO"}));
}

// The links of a table to generator tables become the linked rows' identities; a key made of
// such links gets joins to the delete entries of the linked rows.
TEST(TableStatementsTest, LinksAreReplacedByLinkedIdentities) {
  testing::TMemoryCatalogue c = testing::SampleCatalogue();
  auto meta = testing::LoadMetaData(c);
  QStringList sql;
  meta->FindSyncTable(u"RESCARD"_s)->BuildSelectSQLForTableUsingVPK(sql);
  // The link is selected as the linked PROFILE row's CREATE_RECNO1 through the joined alias.
  EXPECT_TRUE(sql.contains(u"R5P14021.CREATE_RECNO1 R5P14021_CREATE_RECNO1,"_s));
  // The leading space matches only a selected column, so join conditions such as
  // "R5.PROFILE_LINKNO=" can still appear.
  EXPECT_FALSE(sql.join(u'\n').contains(u" PROFILE_LINKNO"_s));
  // The linked row is joined by the link value and by the same agency.
  EXPECT_TRUE(sql.contains(
      u"LEFT JOIN PROFILE R5P14021 ON R5.PROFILE_LINKNO=R5P14021.PROFILENO AND R5.AGENCY_LINKNO=R5P14021.AGENCY_LINKNO"_s));

  // PROFRESLINK: key RESCARD_LINKNO (cascade) then PROFILE_LINKNO (restrict).
  const TSyncTableDef& link = *meta->FindSyncTable(u"PROFRESLINK"_s);
  // The joins checked below exist only when this is true, so the test stops here if it is not.
  ASSERT_TRUE(link.NeedsExtraSCLJoinsForDeletes());
  link.BuildSelectSQLForTableUsingVPK(sql);
  // The aliases are read from the fields, so the expectations do not hard-code them.
  const QString rescard = link.FindField(u"RESCARD_LINKNO")->LinkFieldPrefix();
  const QString profile = link.FindField(u"PROFILE_LINKNO")->LinkFieldPrefix();
  EXPECT_TRUE(sql.contains(
      u"LEFT JOIN RESCARD %1 ON SCL.LOCAL_RECNO1=%1.RESCARDNO AND SCL.AGENCY_LINKNO=%1.AGENCY_LINKNO"_s
          .arg(rescard)));
  // PROFILE_LINKNO is the second key, so its delete entries are matched through SCL.LOCAL_RECNO2;
  // only 'D' and 'F' entries at or after the requested change number count.
  EXPECT_TRUE(sql.contains(
      u"LEFT JOIN SYNCCHANGELOG D_%1 ON D_%1.LOCAL_RECNO1=SCL.LOCAL_RECNO2 AND D_%1.SYNCTABLEID_LINKNO=3 AND D_%1.LOGACTION IN ('D','F') AND D_%1.AGENCY_LINKNO=SCL.AGENCY_LINKNO AND D_%1.SYNCCHANGELOGNO+0 >=:SYNCCHANGELOGNO"_s
          .arg(profile)));
  // No trailing comma, so this is the last selected item; the RESCARD one below has one.
  EXPECT_TRUE(sql.contains(u"D_%1.CREATE_RECNO1 D_%1_CREATE_RECNO1"_s.arg(profile)));
  EXPECT_TRUE(sql.contains(u"D_%1.CREATE_RECNO1 D_%1_CREATE_RECNO1,"_s.arg(rescard)));

  TBufFieldDefs buffer;
  // Links become two identity fields per linked table, in key order, then the plain columns, then
  // the table's own identity with one record number per key.
  link.BuildBufDatasetForTable(buffer);
  QStringList names;
  for (const TBufFieldDef& def : buffer)
    names.append(def.FieldName);
  EXPECT_EQ(names,
            (QStringList{rescard + u"_CREATE_DBGUIDNO"_s, rescard + u"_CREATE_RECNO1"_s,
                         profile + u"_CREATE_DBGUIDNO"_s, profile + u"_CREATE_RECNO1"_s, u"ROLE"_s,
                         u"CREATE_DBGUIDNO"_s, u"CREATE_RECNO1"_s, u"CREATE_RECNO2"_s}));
}

TEST(TableStatementsTest, UniqueIndexLookup) {
  testing::TMemoryCatalogue c = testing::SampleCatalogue();
  auto meta = testing::LoadMetaData(c);
  const TSyncTableDef& table = *meta->FindSyncTable(u"PROFMOREFIELD"_s);
  QStringList sql;
  // The select returns the key, the identity and SYNCMODDATETIME, and filters by agency plus the
  // index's columns.
  table.BuildUniqueIndexSQLForTable(sql, u"PROFMF_UNQ"_s);
  EXPECT_EQ(sql, Lines({u"SELECT", u"PROFMOREFIELDNO,", u"CREATE_RECNO1,", u"SYNCMODDATETIME,",
                        u"CREATE_DBGUIDNO", u"FROM PROFMOREFIELD", u"WHERE",
                        u"AGENCY_LINKNO=:AGENCY_LINKNO", u"AND PROFILE_LINKNO=:PROFILE_LINKNO",
                        u"AND MOREFIELDCAT_LINKNO=:MOREFIELDCAT_LINKNO"}));
  // An unknown index name throws with the table and index names.
  EXPECT_EQ(MessageOf([&] { table.BuildUniqueIndexSQLForTable(sql, u"NOPE"_s); }),
            u"Table \"PROFMOREFIELD\" does not contain a unique index by the name \"NOPE\""_s);
}

TEST(TableStatementsTest, BufferFieldsByType) {
  struct TCase {
    std::int32_t Code;
    std::int32_t Size;
    std::int32_t BufType;
    std::int32_t BufSize;
  };
  // Sizes are kept only for strings, where 0 becomes 1; Boolean becomes a one-character string,
  // small integers widen to Integer, Date and Time to DateTime, Graphic to Blob, and the memo
  // kinds to Memo.
  const TCase cases[] = {
      {FieldType::ftString, 40, FieldType::ftString, 40},
      {FieldType::ftString, 0, FieldType::ftString, 1},
      {FieldType::ftSmallint, 0, FieldType::ftInteger, 0},
      {FieldType::ftInteger, 4, FieldType::ftInteger, 0},
      {FieldType::ftWord, 0, FieldType::ftInteger, 0},
      {FieldType::ftBoolean, 0, FieldType::ftString, 1},
      {FieldType::ftFloat, 8, FieldType::ftFloat, 0},
      {FieldType::ftCurrency, 4, FieldType::ftCurrency, 0},  // scaled integer column
      {FieldType::ftDate, 0, FieldType::ftDateTime, 0},
      {FieldType::ftTime, 0, FieldType::ftDateTime, 0},
      {FieldType::ftDateTime, 8, FieldType::ftDateTime, 0},
      {FieldType::ftBlob, 8, FieldType::ftBlob, 0},
      {FieldType::ftGraphic, 0, FieldType::ftBlob, 0},
      {FieldType::ftMemo, 8, FieldType::ftMemo, 0},
      {FieldType::ftFmtMemo, 0, FieldType::ftMemo, 0},
      {FieldType::ftWideMemo, 0, FieldType::ftMemo, 0},
  };
  TSyncTableDef table(nullptr, u"T"_s);
  TBufFieldDefs expected;
  for (const TCase& tc : cases) {
    // Code and size together keep every name unique, since ftString appears twice with different
    // sizes, and make each trace readable.
    auto field = std::make_unique<TSyncField>(&table, u"F%1_%2"_s.arg(tc.Code).arg(tc.Size));
    field->SetFieldType(tc.Code);
    field->SetSize(tc.Size);
    expected.append({field->FieldName(), tc.BufType, tc.BufSize});
    table.Add(std::move(field));
  }
  // The "OLD" entry shows that the builder replaces the buffer's contents.
  TBufFieldDefs buffer{{u"OLD"_s, 1, 1}};
  table.BuildBufDatasetForTable(buffer);
  ASSERT_EQ(buffer.size(), expected.size());
  for (qsizetype i = 0; i < buffer.size(); ++i) {
    SCOPED_TRACE(expected[i].FieldName.toStdString());
    EXPECT_EQ(buffer[i].FieldType, expected[i].FieldType);
    EXPECT_EQ(buffer[i].Size, expected[i].Size);
  }

  // ftFMTBcd has no mapping, so the builder throws with the table, the field and the numeric type
  // code.
  auto odd = std::make_unique<TSyncField>(&table, u"ODD"_s);
  odd->SetFieldType(FieldType::ftFMTBcd);
  table.Add(std::move(odd));
  EXPECT_EQ(
      MessageOf([&] { table.BuildBufDatasetForTable(buffer); }),
      u"Cannot add normal field.  Reason:  Unknown FieldType.  TableName=\"T\"  FieldName=\"ODD\"  FieldType=\"37\""_s);
}

}  // namespace
}  // namespace qvpsync
