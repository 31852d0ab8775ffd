#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace qvpsync {

class TSyncTableDef;

// One entry of a table's Sync Out field list: a column of the change query that goes into the
// table's data blocks, with its stream type, size, position in the query and special rule.
struct TSyncOutField {
  QString FFieldName;
  std::int32_t FFieldType = 0;
  std::int32_t FFieldSize = 0;
  int FDataSetIndex = -1;
  QString FSpecialRuleName;
  bool operator==(const TSyncOutField&) const = default;
};

// The field list of a table from the change query's column names, in column order: a column that
// starts with "SCL_" or names no identity is kept when the table has a field of that alias, or
// of that name when the field is not replaced by a linked identity (with the field's type and
// size); an identity column (CREATE_DBGUIDNO, CREATE_RECNOn, also of a linked
// row) is kept as an Integer of size 0. Then the special rules: CONTROL's four value columns in
// the order CONTROLNAME, CONTROLID, NUMERICVALUE, BLOBVALUE with their rules, KORDO_SETTINGS'
// FIELDSTRVALUE, every COLUMNFIELD column, the key of the two more-fields category tables, and in
// every table the columns that link to one of those tables.
//
// Throws EDeveloperException when CONTROL lacks one of its four value columns, and Exception
// "<table>'s primary key count is not 1." for a category table with another key count.
QList<TSyncOutField> BuildSyncOutFieldList(const TSyncTableDef& table,
                                           const QStringList& columnNames);

}  // namespace qvpsync
