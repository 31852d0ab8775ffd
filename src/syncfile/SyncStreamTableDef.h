#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// What a sync stream carries of a table: its definition in the table-definition section, and the
// little a reader must know to take a key block apart. The sync metadata fills these from its own
// table definitions; nothing here reads the database.

namespace qvpsync {

// Special rules of a Sync Out field list entry: the column's data-block entry is one of the
// composites of SyncCompositeEntries.h instead of one typed value. A rule named after a more-field
// key column ("MOREFIELDCATNO", "RESCARDMOREFIELDCATNO") changes the value, not the layout.
namespace SpecialRule {
inline constexpr char16_t ControlName[] = u"CONTROLNAME";
inline constexpr char16_t ControlNumeric[] = u"CONTROLNUMERIC";
inline constexpr char16_t ControlBlob[] = u"CONTROLBLOB";
inline constexpr char16_t KordoSettingsString[] = u"KORDOSETTINGSSTRING";
inline constexpr char16_t ColumnField[] = u"COLUMNFIELD";
}  // namespace SpecialRule

// One line of a table definition's field list: "NAME;TYPE;SIZE".
struct TSyncStreamField {
  QString FieldName;
  std::int32_t FieldType = 0;
  std::int32_t FieldSize = 0;  // declared length for string columns, 0 otherwise
  QString SpecialRuleName;     // not in the stream: derived by AssignSpecialRules or by Sync Out
  bool operator==(const TSyncStreamField&) const = default;
};

// One entry of the table-definition section.
struct TSyncStreamTableDef {
  QString TableName;
  QStringList PrimaryKeys;  // key field names in key order, 0 to 3 of them
  QList<TSyncStreamField> Fields;

  // The field list as one text: "NAME;TYPE;SIZE" lines joined by CR LF, no break after the last.
  QString FieldListText() const;
  // Index of the field of that name (exact), or -1.
  qsizetype IndexOfField(QStringView name) const;

  bool operator==(const TSyncStreamTableDef&) const = default;
};

// Parses a field-list text. Returns std::nullopt and sets `problem` when a line is not
// "NAME;TYPE;SIZE" with decimal numbers; an empty text is an empty list.
std::optional<QList<TSyncStreamField>> ParseFieldListText(const QString& text, QString& problem);

// Gives the fields of a table the rules that change their data-block layout: CONTROL's
// CONTROLNAME, *NUMERICVALUE* and BLOBVALUE, KORDO_SETTINGS' *FIELDSTRVALUE*, every field of
// COLUMNFIELD. Rules already set on other fields are kept.
void AssignSpecialRules(TSyncStreamTableDef& table);

// How a key block of a table is laid out. A table whose rows are numbered by a generator is keyed
// by global identity: CREATE_DBGUIDNO then one CREATE_RECNO per key field. Any other table gives
// per key field two Integers when the field links to a table with a generator, else one.
struct TSyncKeyLayout {
  bool UsesGenerator = false;
  QList<bool> KeyLinksToGeneratorTable;  // one per key field, in key order

  qsizetype KeyCount() const noexcept { return KeyLinksToGeneratorTable.size(); }
  // The Integers after the modification time (CREATE_DBGUIDNO included for identity keys).
  qsizetype IntegerCount() const noexcept;
};

// The layout of a key block as far as a table definition shows it: identity-keyed when the field
// list holds CREATE_DBGUIDNO (tables without a generator never export it). std::nullopt when the
// definition is not identity-keyed: the links of its keys are known to the metadata only.
std::optional<TSyncKeyLayout> GuessKeyLayout(const TSyncStreamTableDef& table);

}  // namespace qvpsync
