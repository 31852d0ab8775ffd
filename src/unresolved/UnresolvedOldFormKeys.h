#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "syncin/SyncInUnresolvedLog.h"
#include "unresolved/UnresolvedOldForms.h"

// What the unresolved processing takes from an entry of an older data form: the record's identity
// and, for an insert or update, the same record in the current data form, so that the entry can
// be retried like one written today.

namespace qvpsync {

class TSyncTableDef;
class TSyncTableDefList;

// The short name versions 75 and 86 gave a link column inside the names of its identity columns:
// the column name without its first "_LINKNO" and without underscores; when that is longer than
// 10 characters, its first three characters, every third one from the fourth on, and the
// exclusive-or of the low bytes of all its characters in decimal ("PROFILE_LINKNO" -> "PROFILE").
QString OldLinkColumnAlias(const QString& columnName);

// Renames the identity columns of linked rows in records of versions 75 and 86 ("<first letter of
// the table><2 * position + 1><alias>_CREATE_DBGUIDNO", position in the table list counted from
// 0) to the current names (the link column's prefix + "_CREATE_DBGUIDNO", likewise
// "_CREATE_RECNO1"). The numbering only fits a table list ordered by identity that lacks the
// tables added after those versions; the list is checked once, before the first rename.
class TOldFormNameTranslator {
public:
  explicit TOldFormNameTranslator(const TSyncTableDefList& allTables) : FAllTables(allTables) {}
  // Throws Exception "AllTables is not sorted by SyncTableIDNo should not exist." or
  // "SyncTableIDNo <n> should not exist." when the list does not fit, and when the table is not in
  // it.
  void Translate(const TSyncTableDef& table, TOldFormRecord& record);

private:
  void Validate();
  const TSyncTableDefList& FAllTables;
  bool FValidated = false;
};

// The identity of the record of an older entry, taken as from a received record: for a table with
// a generator CREATE_DBGUIDNO and CREATE_RECNO1..k; otherwise per key the linked table, the linked
// row's identity or the key value. Throws Exception naming the value that is missing.
TUnresolvedIdentity OldFormIdentity(const TSyncTableDef& table, const TOldFormRecord& record);

// The entry data in the current form (definition and data block) for an insert or update, with
// the record's values as they stand. std::nullopt when the table has columns whose data-block
// entries are composites or more-field category numbers: an older record holds this database's
// values for those, which the current form cannot carry.
std::optional<QByteArray> OldFormToCurrentData(const TSyncTableDef& table, const TOldFormRecord& record);

}  // namespace qvpsync
