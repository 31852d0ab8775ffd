#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

#include "schema/SyncMetaDataSource.h"
#include "schema/SyncMetadata.h"

namespace qvpsync::testing {

// Catalogue rows held in memory, written the way the catalogue statements return them. Lets the
// loader's rules be tested without a server; the round trip through a real database is tested
// with the database layer.
class TMemoryCatalogue : public ISyncCatalogueSource {
public:
  // Kept in the order the tables were added; GetAllSyncTableIDRows hands the list back in that
  // order.
  QList<TSyncTableIDRow> Tables;
  // Keyed by the table name exactly as passed to the Add helpers; QHash lookups are
  // case-sensitive.
  QHash<QString, QList<TCatalogueFieldRow>> Fields;
  QHash<QString, QList<TCatalogueConstraintRow>> Constraints;
  QHash<QString, QList<TCatalogueUniqueRow>> Uniques;
  // Returned as stored; the sample pads it with trailing blanks the way a fixed-width catalogue
  // column comes back.
  QString CharacterSet;

  // ENABLED is stored as "Y" or "N", and the last two members start empty. The returned reference
  // lets a test set those members, and it stays valid only until the next append to Tables.
  TSyncTableIDRow& AddTable(int id, const QString& name, const QString& generator,
                            bool enabled = true) {
    Tables.append(
        {id, name, generator, enabled ? QStringLiteral("Y") : QStringLiteral("N"), {}, {}});
    return Tables.last();
  }
  // IB type numbers: 8 integer, 37 varchar, 35 timestamp, 261 blob.
  void AddColumn(const QString& table, const QString& name, int typeNo = 8, int size = 4,
                 bool nullable = true, int scale = 0) {
    // The defaults give a nullable integer column of size 4 with no scale.
    TCatalogueFieldRow row;
    row.FieldName = name;
    // Stored as text, so a load error quotes it as written, e.g. FieldType="99".
    row.FieldType = QString::number(typeNo);
    row.FieldSize = size;
    // Negative for decimals: -2 means two decimal places, as BALANCE uses.
    row.FieldScale = scale;
    // A not-null column carries "1"; a nullable one leaves the flag as a null string.
    row.NullFlag = nullable ? QString() : QStringLiteral("1");
    Fields[table].append(row);
  }
  // Every key row of a table shares the name PK_<table>. The position is 1-based, and rows may be
  // added out of order, as PROFRESLINK does with position 2 before 1.
  void AddKey(const QString& table, const QString& column, int position) {
    Constraints[table].append({QStringLiteral("PRIMARY KEY"),
                               QStringLiteral("PK_") + table,
                               column,
                               position,
                               {},
                               {},
                               QStringLiteral("RESTRICT")});
  }
  // The constraint is named FK_<table>_<column>. With withAgency, a second row under the same name
  // at position 2 pairs AGENCY_LINKNO on both sides, which makes a two-column link.
  void AddLink(const QString& table, const QString& column, const QString& toTable,
               const QString& toColumn, const QString& rule = QStringLiteral("RESTRICT"),
               bool withAgency = false) {
    const QString name = QStringLiteral("FK_%1_%2").arg(table, column);
    Constraints[table].append(
        {QStringLiteral("FOREIGN KEY"), name, column, 1, toTable, toColumn, rule});
    if (withAgency)
      Constraints[table].append({QStringLiteral("FOREIGN KEY"), name,
                                 QStringLiteral("AGENCY_LINKNO"), 2, toTable,
                                 QStringLiteral("AGENCY_LINKNO"), rule});
  }
  // Each call adds one column row. Calls with the same index name build one multi-column index,
  // whose constraint name is the index name plus "_C".
  void AddUnique(const QString& table, const QString& index, const QString& column) {
    Uniques[table].append({index, index + QStringLiteral("_C"), column});
  }

  // Each override returns a copy, so a load cannot change the stored rows.
  QList<TSyncTableIDRow> GetAllSyncTableIDRows() override { return Tables; }
  // A table without rows yields an empty list, because QHash::value returns a default-constructed
  // value for a missing key.
  QList<TCatalogueFieldRow> GetFieldRows(const QString& t) override { return Fields.value(t); }
  QList<TCatalogueConstraintRow> GetConstraintRows(const QString& t) override {
    return Constraints.value(t);
  }
  QList<TCatalogueUniqueRow> GetUniqueConstraintRows(const QString& t) override {
    return Uniques.value(t);
  }
  QString GetDatabaseCharacterSet() override { return CharacterSet; }
};

// SyncVerNo must be nonzero: LoadFailures shows that a zero version makes the load fail. The
// cipher test value is off here.
inline TSyncMetaDataDBInfo SampleDBInfo() {
  TSyncMetaDataDBInfo info;
  info.DatabaseTypeName = QStringLiteral("IB");
  info.QVPVersionNo = QStringLiteral("612");
  info.QVPMinorVersionNo = QStringLiteral("3");
  info.ZNWVersion = QStringLiteral("88");
  info.ZNWMinorVersion = QString();
  info.SyncVerNo = 12;
  info.HasCipherTest = false;
  return info;
}

// A metadata of the InterBase kind bound to a catalogue, not loaded yet.
inline std::unique_ptr<TSyncMetaData> NewMetaData(ISyncCatalogueSource& catalogue,
                                                  const TSyncMetaDataDBInfo& info = SampleDBInfo(),
                                                  bool defineTables = true) {
  // The type name in the info chooses the metadata kind, so callers switch to the Oracle kind by
  // changing DatabaseTypeName alone.
  auto meta = CreateSyncMetaData(nullptr, info.DatabaseTypeName);
  meta->SetDatabaseInfo(info);
  meta->SetdmMetaData(&catalogue);
  // Passing false gives the light load that IgnoreLists runs; it still resolves ignored columns.
  meta->SetDefineTables(defineTables);
  return meta;
}

inline std::unique_ptr<TSyncMetaData> LoadMetaData(ISyncCatalogueSource& catalogue,
                                                   const TSyncMetaDataDBInfo& info = SampleDBInfo(),
                                                   bool defineTables = true) {
  auto meta = NewMetaData(catalogue, info, defineTables);
  // Throws Exception with the loader's message when a catalogue row breaks a rule; LoadFailures
  // checks those messages.
  meta->LoadFromDatabase();
  return meta;
}

// A small CRM-like schema: identity-keyed tables with generators, a two-column key linking to
// generator tables, tables without generator, a self link, unique indexes and exclusions.
inline TMemoryCatalogue SampleCatalogue() {
  TMemoryCatalogue c;
  // Padded with blanks so that the encoding lookup must cope with trailing spaces.
  c.CharacterSet = QStringLiteral("WIN1252                        ");
  // The table id becomes part of the prefix: PROFILE 3 gives "P3", RESCARD 5 gives "R5" and
  // PROFRESLINK 7 gives "P7" in the schema tests.
  c.AddTable(3, QStringLiteral("PROFILE"), QStringLiteral("PROFILENO_GEN"));
  c.AddColumn(QStringLiteral("PROFILE"), QStringLiteral("PROFILENO"), 8, 4, false);
  c.AddColumn(QStringLiteral("PROFILE"), QStringLiteral("NAME"), 37, 60);
  c.AddColumn(QStringLiteral("PROFILE"), QStringLiteral("PARENT_LINKNO"));
  c.AddColumn(QStringLiteral("PROFILE"), QStringLiteral("CARDNO"), 37, 20);
  c.AddColumn(QStringLiteral("PROFILE"), QStringLiteral("CVV"), 37, 4);
  // An integer with scale -2, which the tests expect as currency with Scale 2.
  c.AddColumn(QStringLiteral("PROFILE"), QStringLiteral("BALANCE"), 8, 4, true, -2);
  // Not null, and the tests expect the loaded table to hold no AGENCY_LINKNO field.
  c.AddColumn(QStringLiteral("PROFILE"), QStringLiteral("AGENCY_LINKNO"), 8, 4, false);
  c.AddColumn(QStringLiteral("PROFILE"), QStringLiteral("CREATE_DBGUIDNO"));
  c.AddColumn(QStringLiteral("PROFILE"), QStringLiteral("CREATE_RECNO1"));
  c.AddColumn(QStringLiteral("PROFILE"), QStringLiteral("SYNCMODDATETIME"), 35, 8);
  c.AddKey(QStringLiteral("PROFILE"), QStringLiteral("PROFILENO"), 1);
  // A nullable self link with SET NULL and the agency column, which makes
  // DeleteRequiresManualSetNull true on PROFILE.
  c.AddLink(QStringLiteral("PROFILE"), QStringLiteral("PARENT_LINKNO"), QStringLiteral("PROFILE"),
            QStringLiteral("PROFILENO"), QStringLiteral("SET NULL"), true);
  // The three rows make up one index over identity columns only. The tests expect it dropped from
  // UniqueIndexes, with VPKHasUniqueIndex set instead.
  c.AddUnique(QStringLiteral("PROFILE"), QStringLiteral("PROFILE_VPK"),
              QStringLiteral("AGENCY_LINKNO"));
  c.AddUnique(QStringLiteral("PROFILE"), QStringLiteral("PROFILE_VPK"),
              QStringLiteral("CREATE_DBGUIDNO"));
  c.AddUnique(QStringLiteral("PROFILE"), QStringLiteral("PROFILE_VPK"),
              QStringLiteral("CREATE_RECNO1"));
  // Tables.last() is PROFILE only because no other table has been added since; this must stay
  // ahead of the next AddTable.
  c.Tables.last().IgnoreEncryptFields = QStringLiteral("CARDNO, CVV");

  c.AddTable(5, QStringLiteral("RESCARD"), QStringLiteral("RESCARDNO_GEN"));
  c.AddColumn(QStringLiteral("RESCARD"), QStringLiteral("RESCARDNO"), 8, 4, false);
  c.AddColumn(QStringLiteral("RESCARD"), QStringLiteral("PROFILE_LINKNO"));
  // Type 27, which the tests expect as ftFloat.
  c.AddColumn(QStringLiteral("RESCARD"), QStringLiteral("TOTAL"), 27, 8);
  c.AddColumn(QStringLiteral("RESCARD"), QStringLiteral("NOTES"), 261, 8);
  // Targets NOTES, the column just added; blob type 261 with SubType 1 is expected as ftMemo.
  c.Fields[QStringLiteral("RESCARD")].last().SubType = 1;
  c.AddKey(QStringLiteral("RESCARD"), QStringLiteral("RESCARDNO"), 1);
  c.AddLink(QStringLiteral("RESCARD"), QStringLiteral("PROFILE_LINKNO"), QStringLiteral("PROFILE"),
            QStringLiteral("PROFILENO"), QStringLiteral("CASCADE"), true);

  c.AddTable(7, QStringLiteral("PROFRESLINK"), QString());
  c.AddColumn(QStringLiteral("PROFRESLINK"), QStringLiteral("RESCARD_LINKNO"), 8, 4, false);
  c.AddColumn(QStringLiteral("PROFRESLINK"), QStringLiteral("PROFILE_LINKNO"), 8, 4, false);
  c.AddColumn(QStringLiteral("PROFRESLINK"), QStringLiteral("ROLE"), 37, 10);
  c.AddColumn(QStringLiteral("PROFRESLINK"), QStringLiteral("CREATE_DBGUIDNO"));
  c.AddColumn(QStringLiteral("PROFRESLINK"), QStringLiteral("CREATE_RECNO1"));
  c.AddColumn(QStringLiteral("PROFRESLINK"), QStringLiteral("CREATE_RECNO2"));
  // Key positions are added as 2 and then 1; the tests expect PrimaryKey(0) to be RESCARD_LINKNO,
  // so the loader orders keys by position rather than by row order.
  c.AddKey(QStringLiteral("PROFRESLINK"), QStringLiteral("PROFILE_LINKNO"), 2);
  c.AddKey(QStringLiteral("PROFRESLINK"), QStringLiteral("RESCARD_LINKNO"), 1);
  c.AddLink(QStringLiteral("PROFRESLINK"), QStringLiteral("RESCARD_LINKNO"),
            QStringLiteral("RESCARD"), QStringLiteral("RESCARDNO"), QStringLiteral("CASCADE"),
            true);
  // A RESTRICT link to PROFILE, which makes NeedsExtraSCLJoinsForDeletes true for this table.
  c.AddLink(QStringLiteral("PROFRESLINK"), QStringLiteral("PROFILE_LINKNO"),
            QStringLiteral("PROFILE"), QStringLiteral("PROFILENO"), QStringLiteral("RESTRICT"),
            true);

  c.AddTable(9, QStringLiteral("MOREFIELDCAT"), QString());
  c.AddColumn(QStringLiteral("MOREFIELDCAT"), QStringLiteral("MOREFIELDCATNO"), 8, 4, false);
  c.AddColumn(QStringLiteral("MOREFIELDCAT"), QStringLiteral("CAPTION"), 37, 40);
  c.AddKey(QStringLiteral("MOREFIELDCAT"), QStringLiteral("MOREFIELDCATNO"), 1);

  c.AddTable(11, QStringLiteral("PROFMOREFIELD"), QStringLiteral("PROFMOREFIELDNO_GEN"));
  c.AddColumn(QStringLiteral("PROFMOREFIELD"), QStringLiteral("PROFMOREFIELDNO"), 8, 4, false);
  c.AddColumn(QStringLiteral("PROFMOREFIELD"), QStringLiteral("PROFILE_LINKNO"));
  c.AddColumn(QStringLiteral("PROFMOREFIELD"), QStringLiteral("MOREFIELDCAT_LINKNO"));
  c.AddColumn(QStringLiteral("PROFMOREFIELD"), QStringLiteral("VALUE"), 37, 80);
  c.AddKey(QStringLiteral("PROFMOREFIELD"), QStringLiteral("PROFMOREFIELDNO"), 1);
  c.AddLink(QStringLiteral("PROFMOREFIELD"), QStringLiteral("PROFILE_LINKNO"),
            QStringLiteral("PROFILE"), QStringLiteral("PROFILENO"), QStringLiteral("CASCADE"),
            true);
  // Uses the default RESTRICT rule and no agency column.
  c.AddLink(QStringLiteral("PROFMOREFIELD"), QStringLiteral("MOREFIELDCAT_LINKNO"),
            QStringLiteral("MOREFIELDCAT"), QStringLiteral("MOREFIELDCATNO"));
  // A two-column index over link columns, which the tests expect to be kept as one index of two
  // fields.
  c.AddUnique(QStringLiteral("PROFMOREFIELD"), QStringLiteral("PROFMF_UNQ"),
              QStringLiteral("PROFILE_LINKNO"));
  c.AddUnique(QStringLiteral("PROFMOREFIELD"), QStringLiteral("PROFMF_UNQ"),
              QStringLiteral("MOREFIELDCAT_LINKNO"));

  c.AddTable(20, QStringLiteral("KORDO_SETTINGS"), QString());
  c.AddColumn(QStringLiteral("KORDO_SETTINGS"), QStringLiteral("FIELDNO"), 8, 4, false);
  c.AddColumn(QStringLiteral("KORDO_SETTINGS"), QStringLiteral("FIELDSTRVALUE"), 37, 2048);
  c.AddKey(QStringLiteral("KORDO_SETTINGS"), QStringLiteral("FIELDNO"), 1);
  // The number 49 appears twice; IgnoreLists shows that a repeated number is recorded once.
  c.Tables.last().IgnoreFields = QStringLiteral("49,47,49");

  // Disabled: counted in AllTables (8) but not in SyncTables (7), and not syncable.
  c.AddTable(30, QStringLiteral("OLDTABLE"), QString(), false);
  c.AddColumn(QStringLiteral("OLDTABLE"), QStringLiteral("OLDNO"), 8, 4, false);
  c.AddKey(QStringLiteral("OLDTABLE"), QStringLiteral("OLDNO"), 1);

  // The generator name has a trailing blank, and the tests expect GeneratorName trimmed.
  c.AddTable(130, QStringLiteral("SYNCDBGUID"), QStringLiteral("SYNCDBGUIDNO_GEN "));
  c.AddColumn(QStringLiteral("SYNCDBGUID"), QStringLiteral("SYNCDBGUIDNO"), 8, 4, false);
  c.AddColumn(QStringLiteral("SYNCDBGUID"), QStringLiteral("OLD_LINKNO"));
  c.AddKey(QStringLiteral("SYNCDBGUID"), QStringLiteral("SYNCDBGUIDNO"), 1);
  // Links to the disabled table, so the tests expect this field not linked, with its prefix and
  // alias getters throwing.
  c.AddLink(QStringLiteral("SYNCDBGUID"), QStringLiteral("OLD_LINKNO"), QStringLiteral("OLDTABLE"),
            QStringLiteral("OLDNO"));
  return c;
}

}  // namespace qvpsync::testing
