/*
 * Tests the sync metadata loaded from the in-memory catalogue of MetaDataFixture.h: aliases and
 * link prefixes, the data derived per table shape, column type mapping, load errors, the Oracle
 * kind and ignore lists. It also covers changes made after a load and the checks on lists and
 * bindings. Most tests build SampleCatalogue or a one-table catalogue, load it with LoadMetaData,
 * and then query the table and field definitions. Failures are checked by the Exception message or
 * by the EDeveloperException type.
 */
#include <gtest/gtest.h>

#include "MetaDataFixture.h"
#include "base/Exception.h"
#include "schema/SyncMetadata.h"
#include "support/Printers.h"
#include "syncfile/SyncStreamConsts.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::LoadMetaData;
using testing::SampleCatalogue;
using testing::TMemoryCatalogue;

TEST(SyncMetaDataTest, ShortAliasAndLinkPrefix) {
  // The alias is checked as a fixed string; other expectations build on ShortFieldAlias rather
  // than repeating its text.
  EXPECT_EQ(ShortFieldAlias(u"PROFILE_LINKNO"_s), u"P14021"_s);
  TMemoryCatalogue c = SampleCatalogue();
  auto meta = LoadMetaData(c);
  // A lowercase name finds RESCARD, so table lookup ignores case.
  const TSyncTableDef* rescard = meta->FindSyncTable(u"rescard"_s);
  ASSERT_NE(rescard, nullptr);
  EXPECT_EQ(rescard->Prefix(), u"R5"_s);
  const TSyncField* link = rescard->FindField(u"PROFILE_LINKNO");
  ASSERT_TRUE(link->IsLinkedToAnotherSyncTable());
  // The link prefix is the table prefix "R5" followed by the column's short alias; ForeignAlias
  // adds "_" and the column name.
  EXPECT_EQ(link->LinkFieldPrefix(), u"R5P14021"_s);
  EXPECT_EQ(link->ForeignAlias(), u"R5P14021_PROFILE_LINKNO"_s);
  EXPECT_EQ(rescard->FindFieldByAlias(u"R5P14021_PROFILE_LINKNO"_s), link);
  EXPECT_EQ(rescard->FindFieldByAlias(u"TOTAL"_s), rescard->FindField(u"TOTAL"));
  // Only the foreign alias finds a link field; its plain column name does not.
  EXPECT_EQ(rescard->FindFieldByAlias(u"PROFILE_LINKNO"_s), nullptr);
  EXPECT_EQ(link->OnDeleteRule(), TSyncLinkDeleteRule::opldrCascade);
  EXPECT_TRUE(link->ConstraintIncludesAgency_LinkNo());
}

// Derived data of the table shapes the system meets.
TEST(SyncMetaDataTest, DerivedDataPerTableShape) {
  TMemoryCatalogue c = SampleCatalogue();
  auto meta = LoadMetaData(c);

  {
    SCOPED_TRACE("identity-keyed with generator, self link");
    const TSyncTableDef& t = *meta->FindSyncTable(u"PROFILE"_s);
    EXPECT_TRUE(t.UsesGenerator());
    ASSERT_EQ(t.PrimaryKeyCount(), 1);
    EXPECT_EQ(t.PrimaryKey(0).FieldName(), u"PROFILENO"_s);
    // The position is 0-based, though the catalogue row gave 1.
    EXPECT_EQ(t.PrimaryKey(0).PrimaryKeyIndexPosition(), 0);
    const TSyncField& self = *t.FindField(u"PARENT_LINKNO");
    ASSERT_TRUE(self.IsLinkedToAnotherSyncTable());
    EXPECT_EQ(&self.LinkField()->Parent(), &t);
    EXPECT_EQ(self.LinkFieldPrefix(), u"P3"_s + ShortFieldAlias(u"PARENT_LINKNO"_s));
    EXPECT_FALSE(t.PrimaryKeysHaveForeignLinks());
    EXPECT_FALSE(t.NeedsExtraSCLJoinsForDeletes());
    // A nullable agency-scoped set-null link marks the referenced table.
    EXPECT_TRUE(t.DeleteRequiresManualSetNull());
    // The agency column is folded into the links and not kept as a field.
    EXPECT_EQ(t.FindField(u"AGENCY_LINKNO"), nullptr);
    // Identity-only unique index dropped, remembered in the flag.
    EXPECT_EQ(t.UniqueIndexes().Count(), 0);
    EXPECT_TRUE(t.VPKHasUniqueIndex());
  }
  {
    SCOPED_TRACE("two-column key linking to generator tables, no generator");
    const TSyncTableDef& t = *meta->FindSyncTable(u"PROFRESLINK"_s);
    EXPECT_FALSE(t.UsesGenerator());
    ASSERT_EQ(t.PrimaryKeyCount(), 2);
    EXPECT_EQ(t.PrimaryKey(0).FieldName(), u"RESCARD_LINKNO"_s);
    EXPECT_EQ(t.PrimaryKey(1).FieldName(), u"PROFILE_LINKNO"_s);
    EXPECT_EQ(t.PrimaryKey(1).PrimaryKeyIndexPosition(), 1);
    EXPECT_EQ(t.PrimaryKeysWithForeignLinksCount(), 2);
    EXPECT_EQ(t.FieldsWithForeignLinksCount(), 2);
    // PROFILE_LINKNO restricts: the change query needs the delete entries of the profile.
    EXPECT_TRUE(t.NeedsExtraSCLJoinsForDeletes());
    const TSyncKeyLayout layout = t.KeyLayout();
    EXPECT_FALSE(layout.UsesGenerator);
    // Both flags are true because both key columns link to tables with generators, RESCARD and
    // PROFILE.
    EXPECT_EQ(layout.KeyLinksToGeneratorTable, (QList<bool>{true, true}));
    const TSyncStreamTableDef def = t.ToStreamTableDef();
    EXPECT_EQ(def.PrimaryKeys, (QStringList{u"RESCARD_LINKNO"_s, u"PROFILE_LINKNO"_s}));
    // Each linked key column appears as the CREATE_ columns of its target under its link prefix,
    // in key order, followed by ROLE with size 10. The RESCARD part is built from ShortFieldAlias
    // minus its first three characters, so that alias is not hardcoded.
    EXPECT_EQ(def.FieldListText(),
              u"P7R14%1_CREATE_DBGUIDNO;3;0\r\nP7R14%1_CREATE_RECNO1;3;0\r\n"
              "P7P14021_CREATE_DBGUIDNO;3;0\r\nP7P14021_CREATE_RECNO1;3;0\r\nROLE;1;10"_s.arg(
                  ShortFieldAlias(u"RESCARD_LINKNO"_s).mid(3)));
  }
  {
    SCOPED_TRACE("no generator, more-field category");
    const TSyncTableDef& t = *meta->FindSyncTable(u"MOREFIELDCAT"_s);
    EXPECT_NE(t.IsFieldMoreFieldKey(u"MOREFIELDCATNO"_s), nullptr);
    const TSyncTableDef& user = *meta->FindSyncTable(u"PROFMOREFIELD"_s);
    EXPECT_NE(user.IsFieldMoreFieldKey(u"MOREFIELDCAT_LINKNO"_s), nullptr);
    EXPECT_EQ(user.IsFieldMoreFieldKey(u"PROFILE_LINKNO"_s), nullptr);
    ASSERT_EQ(user.UniqueIndexes().Count(), 1);
    EXPECT_EQ(user.UniqueIndexes().Item(0).Fields().size(), 2);
    EXPECT_TRUE(user.IsUniqueIndexAllowedTable());
    EXPECT_FALSE(user.VPKHasUniqueIndex());
  }
  {
    SCOPED_TRACE("link to a disabled table");
    const TSyncTableDef& t = *meta->FindSyncTable(u"SYNCDBGUID"_s);
    EXPECT_EQ(t.GeneratorName(), u"SYNCDBGUIDNO_GEN"_s);  // trimmed as read
    const TSyncField& f = *t.FindField(u"OLD_LINKNO");
    EXPECT_FALSE(f.IsLinkedToAnotherSyncTable());
    EXPECT_THROW((void)f.LinkFieldPrefix(), Exception);
    EXPECT_THROW((void)f.ForeignAlias(), Exception);
    // Eight tables are in the catalogue and one is disabled.
    EXPECT_EQ(meta->SyncTables().Count(), 7);
    EXPECT_EQ(meta->AllTables().Count(), 8);
    EXPECT_FALSE(meta->IsSyncableTable(u"OLDTABLE"_s));
  }
}

TEST(SyncMetaDataTest, ColumnTypesAndScaledNumerics) {
  TMemoryCatalogue c = SampleCatalogue();
  auto meta = LoadMetaData(c);
  const TSyncTableDef& profile = *meta->FindSyncTable(u"PROFILE"_s);
  // Deviation: a scaled integer travels as currency, not as an integer.
  EXPECT_EQ(profile.FindField(u"BALANCE")->FieldType(), FieldType::ftCurrency);
  EXPECT_EQ(profile.FindField(u"BALANCE")->Scale(), 2);
  EXPECT_EQ(profile.FindField(u"PROFILENO")->FieldType(), FieldType::ftInteger);
  EXPECT_FALSE(profile.FindField(u"PROFILENO")->IsNullable());
  EXPECT_TRUE(profile.FindField(u"NAME")->IsNullable());
  EXPECT_EQ(profile.FindField(u"SYNCMODDATETIME")->FieldType(), FieldType::ftDateTime);
  EXPECT_TRUE(profile.ToStreamTableDef().FieldListText().contains(u"\r\nBALANCE;7;0\r\n"_s));
  const TSyncTableDef& rescard = *meta->FindSyncTable(u"RESCARD"_s);
  EXPECT_EQ(rescard.FindField(u"TOTAL")->FieldType(), FieldType::ftFloat);
  EXPECT_EQ(rescard.FindField(u"NOTES")->FieldType(), FieldType::ftMemo);

  struct TCase {
    const char* Name;
    int TypeNo;
    int Scale;
    std::int32_t Code;
  };
  // Scales down to four decimals stay currency; -6 has more decimals than currency carries and
  // becomes float. A double stays float whatever its scale.
  const TCase cases[] = {{"smallint scale 1", 7, -1, FieldType::ftCurrency},
                         {"integer scale 4", 8, -4, FieldType::ftCurrency},
                         {"integer scale 6", 8, -6, FieldType::ftFloat},
                         {"double with scale", 27, -2, FieldType::ftFloat},
                         {"plain integer", 8, 0, FieldType::ftInteger}};
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    // Each case gets a fresh one-table catalogue, so the cases cannot affect each other.
    TMemoryCatalogue one;
    one.AddTable(1, u"T"_s, u"G"_s);
    one.AddColumn(u"T"_s, u"V"_s, k.TypeNo, 4, true, k.Scale);
    EXPECT_EQ(LoadMetaData(one)->FindSyncTable(u"T"_s)->FindField(u"V")->FieldType(), k.Code);
  }
}

TEST(SyncMetaDataTest, LoadFailures) {
  struct TCase {
    const char* Name;
    std::function<void(TMemoryCatalogue&)> Change;
    QString Message;
  };
  // Each change breaks the valid base table T, which has columns A and B and key A.
  const QList<TCase> cases = {
      {"unknown type", [](TMemoryCatalogue& c) { c.AddColumn(u"T"_s, u"X"_s, 99); },
       u"Cannot read field.  Reason:  Unknown FieldType.  FieldType=\"99\""_s},
      {"NO ACTION on InterBase",
       [](TMemoryCatalogue& c) { c.AddLink(u"T"_s, u"B"_s, u"T"_s, u"A"_s, u"NO ACTION"_s); },
       u"On Delete Rule \"NO ACTION\" is unknown."_s},
      {"same key position", [](TMemoryCatalogue& c) { c.AddKey(u"T"_s, u"B"_s, 1); },
       u"Primary Keys have same position"_s},
      {"duplicate column", [](TMemoryCatalogue& c) { c.AddColumn(u"T"_s, u"a"_s); },
       u"Field Already Exists"_s},
      {"unique index column missing",
       [](TMemoryCatalogue& c) { c.AddUnique(u"T"_s, u"U"_s, u"NOPE"_s); },
       u"Cannot add to list.  Reason:  Field not found in table def"_s},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TMemoryCatalogue c;
    c.AddTable(1, u"T"_s, u"G"_s);
    c.AddColumn(u"T"_s, u"A"_s);
    c.AddColumn(u"T"_s, u"B"_s);
    c.AddKey(u"T"_s, u"A"_s, 1);
    k.Change(c);
    try {
      LoadMetaData(c);
      ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), k.Message);
    }
  }
  // With SyncVerNo 0, the load fails even on an empty catalogue.
  TMemoryCatalogue c;
  TSyncMetaDataDBInfo noVersion = testing::SampleDBInfo();
  noVersion.SyncVerNo = 0;
  try {
    LoadMetaData(c, noVersion);
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              u"Cannot load metadata.  QV/ZNW/Sync Version information cannot be found."_s);
  }
  // Blanks and lower case do not hide the agency column name, which a field constructor refuses.
  EXPECT_THROW(TSyncField(nullptr, u" agency_linkno "_s), Exception);
  // A field built without a parent throws the developer exception when its parent is asked for.
  EXPECT_THROW((void)TSyncField(nullptr, u"X"_s).Parent(), EDeveloperException);
}

TEST(SyncMetaDataTest, OracleKind) {
  TMemoryCatalogue c;
  c.CharacterSet = u"AL32UTF8"_s;
  c.AddTable(1, u"T"_s, u"S"_s);
  // Oracle rows name types in text of either case. A nullable flag of "N" means not null, and
  // NUMBER with scale 2 becomes float.
  c.Fields[u"T"_s] = {{u"A"_s, u"NUMBER"_s, 0, 22, 0, false, u"N"_s},
                      {u"B"_s, u"number"_s, 0, 22, 2, false, u"Y"_s},
                      {u"C"_s, u"NCLOB"_s, 0, 0, 0, false, u"Y"_s}};
  c.Constraints[u"T"_s] = {{u"P"_s, u"PK"_s, u"A"_s, 1, {}, {}, {}},
                           {u"R"_s, u"FK"_s, u"B"_s, 1, u"T"_s, u"A"_s, u"no action"_s}};
  TSyncMetaDataDBInfo info = testing::SampleDBInfo();
  info.DatabaseTypeName = u"Oracle"_s;
  auto meta = LoadMetaData(c, info);
  EXPECT_EQ(meta->EncodingType(), u"UTF-8"_s);
  const TSyncTableDef& t = *meta->FindSyncTable(u"T"_s);
  EXPECT_EQ(t.FindField(u"A")->FieldType(), FieldType::ftInteger);
  EXPECT_FALSE(t.FindField(u"A")->IsNullable());
  EXPECT_EQ(t.FindField(u"B")->FieldType(), FieldType::ftFloat);
  EXPECT_EQ(t.FindField(u"C")->FieldType(), FieldType::ftWideMemo);
  EXPECT_EQ(t.FindField(u"B")->OnDeleteRule(), TSyncLinkDeleteRule::opldrRestrict);
  EXPECT_EQ(t.PrimaryKey(0).FieldName(), u"A"_s);
}

// IGNOREFIELDS and IGNOREENCRYPTFIELDS in both loads.
TEST(SyncMetaDataTest, IgnoreLists) {
  struct TCase {
    const char* Name;
    const char* Text;
    bool DefineTables;
    QStringList Columns;
    QList<std::int32_t> Records;
  };
  // Entries are trimmed and matched to columns without case. A number is recorded once, and
  // unknown names and an empty trailing entry are dropped.
  const TCase cases[] = {
      {"comma alone", "CARDNO,CVV", true, {u"CARDNO"_s, u"CVV"_s}, {}},
      // Deviation: entries are trimmed, so the blank does not hide CVV.
      {"comma and blank", "cardno, cvv", true, {u"CARDNO"_s, u"CVV"_s}, {}},
      {"number twice", "CARDNO,47, 47,NOSUCH", true, {u"CARDNO"_s}, {47}},
      {"light load creates columns", "CARDNO, CVV,47", false, {u"CARDNO"_s, u"CVV"_s}, {47}},
      {"trailing comma", "CVV,", true, {u"CVV"_s}, {}},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TMemoryCatalogue c;
    c.AddTable(1, u"T"_s, u"G"_s).IgnoreFields = QString::fromUtf8(k.Text);
    c.AddColumn(u"T"_s, u"CARDNO"_s, 37, 20);
    c.AddColumn(u"T"_s, u"CVV"_s, 37, 4);
    c.AddColumn(u"T"_s, u"OTHER"_s, 37, 4);
    auto meta = LoadMetaData(c, testing::SampleDBInfo(), k.DefineTables);
    const TSyncTableDef& t = *meta->FindSyncTable(u"T"_s);
    QStringList columns;
    for (qsizetype i = 0; i < t.IgnoreFieldCount(); ++i)
      columns.append(t.IgnoreField(i).FieldName());
    EXPECT_EQ(columns, k.Columns);
    QList<std::int32_t> records;
    for (qsizetype i = 0; i < t.IgnoreRecordCount(); ++i)
      records.append(t.IgnoreRecordNo(i));
    EXPECT_EQ(records, k.Records);
    // A column on the ignore list is reported as not allowed.
    EXPECT_EQ(t.FindField(u"CVV")->IsAllowed(), !k.Columns.contains(u"CVV"_s));
  }
}

TEST(SyncMetaDataTest, IgnoreEncryptColumnsFollowAllowCC) {
  TMemoryCatalogue c = SampleCatalogue();
  TSyncMetaDataDBInfo info = testing::SampleDBInfo();
  // With AllowCC off, the encrypt-ignore columns are not allowed. Setting the info again with
  // AllowCC on changes IsAllowed on the same field objects without a reload.
  info.AllowCC = false;
  auto meta = LoadMetaData(c, info);
  const TSyncTableDef& t = *meta->FindSyncTable(u"PROFILE"_s);
  EXPECT_EQ(t.IgnoreEncryptFieldCount(), 2);
  EXPECT_FALSE(t.FindField(u"CVV")->IsAllowed());
  info.AllowCC = true;
  meta->SetDatabaseInfo(info);
  EXPECT_TRUE(t.FindField(u"CVV")->IsAllowed());
}

TEST(SyncMetaDataTest, ChangingAColumnRefreshesTheTable) {
  TMemoryCatalogue c = SampleCatalogue();
  auto meta = LoadMetaData(c);
  TSyncTableDef& t = *meta->FindSyncTable(u"PROFRESLINK"_s);
  // Marking a column as a key re-sorts the table's keys: position 0 puts ROLE first of three.
  // Asking for a position another key already holds throws.
  t.FindField(u"ROLE")->SetIsPrimaryKey(true);
  t.FindField(u"ROLE")->SetPrimaryKeyPosition(0);
  ASSERT_EQ(t.PrimaryKeyCount(), 3);
  EXPECT_EQ(t.PrimaryKey(0).FieldName(), u"ROLE"_s);
  EXPECT_THROW(t.FindField(u"ROLE")->SetPrimaryKeyPosition(2), Exception);
}

TEST(SyncMetaDataTest, ListsRefuseDuplicates) {
  TSyncTableDefList list(true);
  list.Add(new TSyncTableDef(nullptr, u"A"_s));
  // Names in the list compare without case, and a null entry is refused.
  EXPECT_THROW(list.Add(new TSyncTableDef(nullptr, u"a"_s)), EDeveloperException);
  EXPECT_THROW(list.Add(nullptr), EDeveloperException);
}

TEST(SyncMetaDataTest, SyncInTableBindsOnce) {
  TSyncTableDef t(nullptr, u"T"_s);
  // The pointers serve only as distinct addresses. Binding the same pointer again is accepted;
  // binding a different one throws with the message checked below.
  auto* a = reinterpret_cast<TSyncInTable*>(&t);
  auto* b = reinterpret_cast<TSyncInTable*>(&a);
  t.SetSyncInTable(a);
  t.SetSyncInTable(a);
  try {
    t.SetSyncInTable(b);
    ADD_FAILURE();
  } catch (const EDeveloperException& e) {
    EXPECT_EQ(e.Message(), u"TSyncTableDef.SyncInTable cannot be set by multiple objects."_s);
  }
}

}  // namespace
}  // namespace qvpsync
