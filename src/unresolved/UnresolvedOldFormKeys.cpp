/*
 * Maps records of the older UNRESOLVEDDATA form onto what the current unresolved processing needs.
 * OldLinkColumnAlias rebuilds the short link-column name that versions 75 and 86 put inside
 * identity column names. TOldFormNameTranslator combines that alias with the table's position in
 * the shared table list to rename those columns to today's link prefixes. OldFormIdentity then
 * reads the record's identity from the prefixed columns, and OldFormToCurrentData re-encodes the
 * columns as a current definition plus data block. For records of 75 and 86, Translate therefore
 * comes before the other two.
 */
#include "unresolved/UnresolvedOldFormKeys.h"

#include <map>

#include <QBuffer>

#include "base/Exception.h"
#include "schema/SyncMetadata.h"
#include "schema/TableStatements.h"
#include "syncfile/SyncRecordBlocks.h"
#include "syncfile/SyncStreamTableDef.h"
#include "syncfile/SyncStreamWriter.h"
#include "syncin/UnresolvedData.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

QString Num(qint64 value) { return QString::number(value); }

const QString GuidSuffix = u"_CREATE_DBGUIDNO"_s;
const QString RecNoSuffix = u"_CREATE_RECNO1"_s;

// Returns the column's integer, or nullopt when the column is absent, null or not of stream code 3
// (the integer code per TOldFormColumn). Callers therefore treat a null value as missing.
std::optional<int> IntOf(const TOldFormRecord& record, const QString& name) {
  const qsizetype i = record.IndexOf(name);
  if (i < 0)
    return std::nullopt;
  const TSyncValue& value = record.Columns.at(i).Value;
  if (value.IsNull() || value.Code() != 3)
    return std::nullopt;
  return value.AsInteger();
}

}  // namespace

QString OldLinkColumnAlias(const QString& columnName) {
  QString name = columnName;
  // "_LINKNO" is seven characters long; only its first occurrence, found case-insensitively, is
  // removed.
  const qsizetype at = name.indexOf(u"_LINKNO"_s, 0, Qt::CaseInsensitive);
  if (at >= 0)
    name.remove(at, 7);
  name.remove(u'_');
  if (name.size() <= 10)
    return name;
  // Worked: "CONTACT_PERSON_LINKNO" becomes "CONTACTPERSON" (13 characters). That gives "CON" plus
  // the characters at 3, 6, 9 and 12 ("TTRN"). The XOR of the 13 low bytes is 85, so the alias is
  // "CONTTRN85".
  QString alias = name.left(3);
  for (qsizetype i = 3; i < name.size(); i += 3) alias += name.at(i);
  unsigned x = 0;
  for (const QChar c : name) x ^= c.unicode() & 0xFFu;
  return alias + Num(x);
}

void TOldFormNameTranslator::Validate() {
  // SyncTableIDNo values that must not appear. They are checked together with the ordering, so a
  // list the numbering cannot fit throws instead of producing wrong names.
  static constexpr int Later[] = {5, 11, 12, 16, 18, 162, 163};
  for (qsizetype i = 0; i < FAllTables.Count(); ++i) {
    const int id = FAllTables.Item(i).SyncTableIDNo();
    if (i > 0 && FAllTables.Item(i - 1).SyncTableIDNo() > id)
      throw Exception(u"AllTables is not sorted by SyncTableIDNo should not exist."_s);
    for (const int later : Later)
      if (id == later)
        throw Exception(u"SyncTableIDNo "_s + Num(id) + u" should not exist."_s);
  }
  FValidated = true;
}

void TOldFormNameTranslator::Translate(const TSyncTableDef& table, TOldFormRecord& record) {
  // Records with no column carrying either suffix are left untouched and never trigger validation
  // of the table list.
  bool any = false;
  for (const TOldFormColumn& column : record.Columns)
    any = any || column.Name.contains(GuidSuffix, Qt::CaseInsensitive) ||
          column.Name.contains(RecNoSuffix, Qt::CaseInsensitive);
  if (!any)
    return;
  if (!FValidated)
    Validate();
  qsizetype position = -1;
  // The position is found by object identity, so the table must be the very definition held in
  // FAllTables, not an equal copy.
  for (qsizetype i = 0; i < FAllTables.Count() && position < 0; ++i)
    if (&FAllTables.Item(i) == &table)
      position = i;
  if (position < 0)
    throw Exception(u"Table %1 is not among the synchronized tables."_s.arg(table.TableName()));
  // Example: a table named "Customer" at position 2 gets the old prefix "C5".
  const QString oldPrefix = table.TableName().left(1) + Num(position * 2 + 1);
  // Old name (upper case) -> current name; the first link column of an alias wins.
  std::map<QString, QString> renames;
  for (qsizetype i = 0; i < table.Count(); ++i) {
    const TSyncField& field = table.Field(i);
    if (!field.LinkField())
      continue;
    // Keys are upper-cased and compared with the upper-cased column name, so matching ignores
    // case. The new name uses the link field's prefix as it stands.
    const QString old = (oldPrefix + OldLinkColumnAlias(field.FieldName())).toUpper();
    renames.emplace(old + GuidSuffix, field.LinkFieldPrefix() + GuidSuffix);
    renames.emplace(old + RecNoSuffix, field.LinkFieldPrefix() + RecNoSuffix);
  }
  for (TOldFormColumn& column : record.Columns) {
    const auto found = renames.find(column.Name.toUpper());
    if (found != renames.end())
      column.Name = found->second;
  }
}

TUnresolvedIdentity OldFormIdentity(const TSyncTableDef& table, const TOldFormRecord& record) {
  TUnresolvedIdentity id;
  id.TableId = table.SyncTableIDNo();
  // At most three key values are carried; further primary-key columns are ignored.
  id.KeyCount = int(std::min<qsizetype>(table.PrimaryKeyCount(), 3));
  const auto need = [&](const std::optional<int>& value, const QString& name) {
    if (!value)
      throw Exception(u"The older entry data of table %1 has no value for %2."_s.arg(table.TableName(), name));
    return *value;
  };
  if (table.UsesGenerator()) {
    id.CreateDbGuidNo = need(IntOf(record, u"CREATE_DBGUIDNO"_s), u"CREATE_DBGUIDNO"_s);
    for (int i = 0; i < id.KeyCount; ++i) {
      const QString name = u"CREATE_RECNO"_s + Num(i + 1);
      id.CreateRecNo[i] = need(IntOf(record, name), name);
    }
    return id;
  }
  // Without a generator, a missing CREATE_DBGUIDNO defaults to 1 and each CREATE_RECNOi stays
  // optional.
  id.CreateDbGuidNo = IntOf(record, u"CREATE_DBGUIDNO"_s).value_or(1);
  for (int i = 0; i < id.KeyCount; ++i) {
    const TSyncField& key = table.PrimaryKey(i);
    const QString recNoName = u"CREATE_RECNO"_s + Num(i + 1);
    id.CreateRecNo[i] = IntOf(record, recNoName);
    if (key.LinkField()) {
      id.LinkTableId[i] = key.LinkField()->Parent().SyncTableIDNo();
      const QString prefix = key.LinkFieldPrefix();
      // A key linking to a generator table must name the linked row by its prefixed identity
      // columns. Any other link key prefers its own value and falls back to the prefixed
      // CREATE_RECNO1.
      if (LinkedGeneratorTable(key)) {
        id.LinkNo[i] = need(IntOf(record, prefix + RecNoSuffix), prefix + RecNoSuffix);
        id.LinkGuidNo[i] = need(IntOf(record, prefix + GuidSuffix), prefix + GuidSuffix);
      } else {
        const std::optional<int> own = IntOf(record, key.FieldName());
        id.LinkNo[i] = own ? *own : need(IntOf(record, prefix + RecNoSuffix), prefix + RecNoSuffix);
      }
    } else {
      const std::optional<int> own = IntOf(record, key.FieldName());
      // A plain key takes its own value, else falls back to CREATE_RECNOi, which must then be
      // present.
      id.LinkNo[i] = own ? *own : need(id.CreateRecNo[i], recNoName);
    }
  }
  return id;
}

std::optional<QByteArray> OldFormToCurrentData(const TSyncTableDef& table, const TOldFormRecord& record) {
  TSyncStreamTableDef def;
  def.TableName = table.TableName();
  for (const TSyncField* key : table.PrimaryKeys()) def.PrimaryKeys.append(key->FieldName());
  TSyncDataBlock block;
  for (const TOldFormColumn& column : record.Columns) {
    // Columns enter the definition and the block in record order, so field i of the definition
    // describes value i of the block.
    def.Fields.append({column.Name, column.FieldType, column.Size, {}});
    block.append(column.Value);
  }
  AssignSpecialRules(def);
  // A column that has a special rule after AssignSpecialRules, or that is a more-field key of the
  // table, makes the record unconvertible.
  for (const TSyncStreamField& field : def.Fields)
    if (!field.SpecialRuleName.isEmpty() || table.IsFieldMoreFieldKey(field.FieldName))
      return std::nullopt;
  const QByteArray data = EncodeDataBlock(def, block);
  QByteArray definition;
  QBuffer buffer(&definition);
  buffer.open(QIODevice::WriteOnly);
  TSyncStreamWriter writer(&buffer);
  // The definition goes into an in-memory buffer as the key count, each key name, then the field
  // list text.
  writer.WriteInteger(std::int32_t(def.PrimaryKeys.size()));
  for (const QString& key : def.PrimaryKeys) writer.WriteString(key);
  writer.WriteString(def.FieldListText());
  buffer.close();
  // Memo bytes of the older versions are 8-bit texts of the database's code page.
  return WriteUnresolvedData(u"windows-1252"_s, &definition, data);
}

}  // namespace qvpsync
