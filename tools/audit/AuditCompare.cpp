/*
 * Compares two databases table by table, matching rows by a text identity that does not depend on
 * either database's local keys. TIdentityResolver builds that identity for one database and
 * rewrites each link value as "TABLE(identity)" of the row it points at, caching one lookup index
 * per table column. TTableReader adds the rules for CONTROL, KORDO_SETTINGS and COLUMNFIELD
 * columns that hide keys inside text or blobs. ReadSide maps each side's rows from identity to
 * compared values, and CompareTable matches the two maps. CompareDatabases creates one resolver
 * per database for all tables, so its indexes last for the whole comparison.
 */
#include "AuditCompare.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLocale>
#include <QMap>
#include <algorithm>
#include <map>
#include <set>

#include "AuditDatabase.h"
#include "schema/SyncMetadata.h"
#include "syncfile/SyncCompositeEntries.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

const QString MoreFieldCat = u"MOREFIELDCAT"_s;
const QString ResCardMoreFieldCat = u"RESCARDMOREFIELDCAT"_s;

// Rows of these tables carry a global identity: those with a generator, and the two more-field
// category tables, whose rows travel by CREATE_RECNO1 though they have none.
bool HasIdentityColumns(const TSyncTableDef& def) {
  return def.UsesGenerator() || def.TableName() == MoreFieldCat ||
         def.TableName() == ResCardMoreFieldCat;
}

bool IsIdentityColumn(const QString& name) {
  // Any column whose name begins with CREATE_RECNO counts, so CREATE_RECNO1, CREATE_RECNO2 and so
  // on are all identity columns.
  return name == u"CREATE_DBGUIDNO"_s || name.startsWith(u"CREATE_RECNO"_s);
}

// Doubles use the shortest text that reads back to the same number, so 0.1 gives "0.1". Blobs of
// up to 32 bytes are shown in hex. Longer blobs show their size and the first 16 hex digits of
// their SHA-256, so two long blobs compare equal exactly when both of these match.
QString RawText(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Double:
      return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray: {
      const QByteArray bytes = value.toByteArray();
      if (bytes.size() <= 32)
        return u"0x"_s + QString::fromLatin1(bytes.toHex());
      return u"%1 bytes, sha256 %2"_s.arg(bytes.size())
          .arg(QString::fromLatin1(
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16)));
    }
    default:
      return value.toString();
  }
}

// Reads through the text form and trims spaces: " 57 " gives 57, while a null value or text such
// as "5.7" gives nullopt.
std::optional<int> AsInt(const QVariant& value) {
  if (!value.isValid())
    return std::nullopt;
  bool ok = false;
  const int number = value.toString().trimmed().toInt(&ok);
  return ok ? std::optional<int>(number) : std::nullopt;
}

// Turns the local keys of one database into global identities.
class TIdentityResolver {
public:
  // Keeps a reference only, so the database must outlive the resolver.
  explicit TIdentityResolver(TAuditDatabase& db) : FDB(db) {}

  TAuditDatabase& Database() const { return FDB; }

  // "1/57" (CREATE_DBGUIDNO/CREATE_RECNO1..), "local 57" for such a row whose identity is
  // incomplete, "KEY=value, ..." for the other tables; "[agency n] " in front outside agency 0
  // when every agency is compared.
  QString Identity(const TSyncTableDef& def, const TAuditTableRows& rows, const TAuditRow& row,
                   int depth = 0) {
    // The prefix is added only when the table has AGENCY_LINKNO, the row is outside agency 0, and
    // the database was not opened for a single agency.
    QString text = rows.HasAgency && row.Agency != 0 && !FDB.Agency()
                       ? u"[agency %1] "_s.arg(row.Agency)
                       : QString();
    if (HasIdentityColumns(def)) {
      QStringList parts;
      const QVariant& guid = ValueOf(rows, row, u"CREATE_DBGUIDNO"_s);
      // The identity is complete only when CREATE_DBGUIDNO and every CREATE_RECNOn up to the key
      // count are non-null. For example, a table with two key columns gives "guid/recno1/recno2",
      // such as "1/57/3".
      bool complete = guid.isValid();
      parts.append(RawText(guid));
      for (qsizetype i = 0; i < def.PrimaryKeyCount(); ++i) {
        const QVariant& recNo = ValueOf(rows, row, u"CREATE_RECNO%1"_s.arg(i + 1));
        complete = complete && recNo.isValid();
        parts.append(RawText(recNo));
      }
      if (complete)
        return text + parts.join(u'/');
      // When any part is null, the row is named by its local key values after "local". Two such
      // rows match across the sides only when their local keys are equal.
      QStringList keys;
      for (const TSyncField* key : def.PrimaryKeys())
        keys.append(RawText(ValueOf(rows, row, key->FieldName())));
      return text + u"local "_s + keys.join(u'/');
    }
    // Each key column goes through FieldValue one level deeper, so a key that links to another
    // table is named by that row's identity, and so on recursively.
    QStringList parts;
    for (const TSyncField* key : def.PrimaryKeys()) {
      const TAuditValue value = FieldValue(*key, rows, row, depth + 1);
      parts.append(key->FieldName() + u'=' + value.value_or(u"null"_s));
    }
    return text + parts.join(u", "_s);
  }

  // A column's value with a link replaced by "TABLE(identity)" of the row it points at.
  TAuditValue FieldValue(const TSyncField& field, const TAuditTableRows& rows, const TAuditRow& row,
                         int depth = 0) {
    const QVariant& value = ValueOf(rows, row, field.FieldName());
    if (!value.isValid())
      return std::nullopt;
    // Each link followed raises the depth by one. Past depth 4 the raw value is used, which bounds
    // chains and cycles of key links.
    if (!field.IsLinkedToAnotherSyncTable() || depth > 4)
      return RawText(value);
    const TSyncField& target = *field.LinkField();
    // The lookup includes the agency only when the source table has an agency column and the
    // link's constraint includes it, because then the same key value can exist once per agency.
    const bool byAgency = rows.HasAgency && field.ConstraintIncludesAgency_LinkNo();
    return RowRef(target.Parent(), target.FieldName(), byAgency, row.Agency, RawText(value), depth);
  }

  // "TABLE(identity)" of the row whose single key is `key`.
  QString IdentityByKey(const QString& tableName, int agency, int key) {
    // A table with no key column or several key columns cannot be looked up by one number, so the
    // result falls back to "TABLE(key n)".
    const TSyncTableDef* def = FDB.MetaData().FindSyncTable(tableName);
    if (!def || def->PrimaryKeyCount() != 1)
      return u"%1(key %2)"_s.arg(tableName).arg(key);
    return RowRef(*def, def->PrimaryKey(0).FieldName(), true, agency, QString::number(key), 0);
  }

  // The more-fields category of number n as CONTROLNAME and COLUMNFIELD name it: by key n + 1 in
  // a database of several agencies, by position n among the agency's categories otherwise.
  QString MoreFieldsCategory(const QString& tableName, int agency, int n) {
    // In a multi-agency database, n = 0 means key 1. Otherwise n is a zero-based position with no
    // order column, so the agency's rows are ordered by key alone.
    if (FDB.IsMultiAgency())
      return IdentityByKey(tableName, agency, n + 1);
    return ByPosition(tableName, {}, agency, n);
  }

  // The marketing code at a position among the agency's codes ordered by category and number.
  QString MarketingCodeByPosition(int agency, int position) {
    // The position is zero-based, with rows sorted by CATEGORY_LINKNO and then by key.
    return ByPosition(u"MARKETINGCODE"_s, u"CATEGORY_LINKNO"_s, agency, position);
  }

private:
  // ByAgencyAndValue is keyed "agency|value". ByValue is keyed by value alone and keeps the first
  // row seen with that value.
  struct TIndex {
    QHash<QString, int> ByAgencyAndValue;
    QHash<QString, int> ByValue;
  };

  static const QVariant& ValueOf(const TAuditTableRows& rows, const TAuditRow& row,
                                 const QString& column) {
    // A missing column yields a reference to this static invalid value, which stays valid after
    // the call returns.
    static const QVariant null;
    const int index = rows.ColumnIndex(column);
    return index < 0 ? null : row.Values[static_cast<std::size_t>(index)];
  }

  QString RowRef(const TSyncTableDef& def, const QString& column, bool byAgency, int agency,
                 const QString& value, int depth) {
    const TAuditTableRows& rows = FDB.Rows(def.TableName());
    const TIndex& index = IndexOf(def.TableName(), column, rows);
    const QHash<QString, int>& hash = byAgency ? index.ByAgencyAndValue : index.ByValue;
    // The key must have the same "agency|value" form that IndexOf builds, e.g. agency 2 and value
    // 57 give "2|57".
    const auto found = hash.constFind(byAgency ? u"%1|%2"_s.arg(agency).arg(value) : value);
    if (found == hash.cend())
      return u"%1(missing %2=%3)"_s.arg(def.TableName(), column, value);
    const TAuditRow& target = rows.Rows[static_cast<std::size_t>(*found)];
    // The target's own identity is built at the same depth, so its key links continue the depth
    // count.
    return def.TableName() + u'(' + Identity(def, rows, target, depth) + u')';
  }

  const TIndex& IndexOf(const QString& tableName, const QString& column,
                        const TAuditTableRows& rows) {
    // Indexes are cached per "TABLE.COLUMN", so each column is scanned once per database.
    const QString name = tableName + u'.' + column;
    auto found = FIndexes.find(name);
    if (found != FIndexes.end())
      return found->second;
    TIndex index;
    const int columnIndex = rows.ColumnIndex(column);
    // If the column is absent, the index stays empty and every lookup through it reports missing.
    for (std::size_t i = 0; columnIndex >= 0 && i < rows.Rows.size(); ++i) {
      const QVariant& value = rows.Rows[i].Values[static_cast<std::size_t>(columnIndex)];
      if (!value.isValid())
        continue;
      const QString text = RawText(value);
      // If a value repeats within one agency, insert overwrites it here, so the last row wins.
      // ByValue below keeps the first row instead.
      index.ByAgencyAndValue.insert(u"%1|%2"_s.arg(rows.Rows[i].Agency).arg(text),
                                    static_cast<int>(i));
      if (!index.ByValue.contains(text))
        index.ByValue.insert(text, static_cast<int>(i));
    }
    // std::map keeps references to its elements valid across later emplace calls. RowRef relies on
    // this, because it holds the returned index while Identity may build further indexes.
    return FIndexes.emplace(name, std::move(index)).first->second;
  }

  QString ByPosition(const QString& tableName, const QString& orderColumn, int agency,
                     int position) {
    const TSyncTableDef* def = FDB.MetaData().FindSyncTable(tableName);
    if (!def || def->PrimaryKeyCount() != 1)
      return u"%1(position %2)"_s.arg(tableName).arg(position);
    const TAuditTableRows& rows = FDB.Rows(tableName);
    const int keyIndex = rows.ColumnIndex(def->PrimaryKey(0).FieldName());
    const int orderIndex = orderColumn.isEmpty() ? -1 : rows.ColumnIndex(orderColumn);
    // Each element is ((order value, key), row index), so sorting orders rows by the order column
    // and then by key.
    std::vector<std::pair<std::pair<int, int>, std::size_t>> ordered;
    for (std::size_t i = 0; i < rows.Rows.size(); ++i) {
      const TAuditRow& row = rows.Rows[i];
      const std::optional<int> key =
          keyIndex < 0 ? std::nullopt : AsInt(row.Values[static_cast<std::size_t>(keyIndex)]);
      // Rows of other agencies and rows without an integer key are skipped, so positions count
      // only the agency's keyed rows.
      if (row.Agency != agency || !key)
        continue;
      // A null or non-integer order value sorts as 0.
      const int order =
          orderIndex < 0 ? 0 : AsInt(row.Values[static_cast<std::size_t>(orderIndex)]).value_or(0);
      ordered.push_back({{order, *key}, i});
    }
    std::sort(ordered.begin(), ordered.end());
    // A negative position or one past the end gives "TABLE(missing position n)".
    if (position < 0 || static_cast<std::size_t>(position) >= ordered.size())
      return u"%1(missing position %2)"_s.arg(tableName).arg(position);
    const TAuditRow& row = rows.Rows[ordered[static_cast<std::size_t>(position)].second];
    return tableName + u'(' + Identity(*def, rows, row) + u')';
  }

  TAuditDatabase& FDB;
  std::map<QString, TIndex> FIndexes;
};

// The values of one table's rows on one side, with the rules of the columns that hide local keys
// in text, numbers or blobs.
class TTableReader {
public:
  // FRows refers to the database's cached rows, which stay at the same address for later Rows
  // calls.
  TTableReader(TIdentityResolver& resolver, const TSyncTableDef& def)
      : FResolver(resolver), FDef(def), FRows(resolver.Database().Rows(def.TableName())) {}

  const TAuditTableRows& Rows() const { return FRows; }
  std::optional<int> Agency() const { return FResolver.Database().Agency(); }

  QString Identity(const TAuditRow& row) { return FResolver.Identity(FDef, FRows, row); }

  TAuditValue Value(const TAuditRow& row, const QString& column) {
    // A column that the definition lacks, or that was not selected, reads as null.
    const TSyncField* field = FDef.FindField(column);
    const int index = FRows.ColumnIndex(column);
    if (!field || index < 0)
      return std::nullopt;
    const QVariant& raw = row.Values[static_cast<std::size_t>(index)];
    const QString& table = FDef.TableName();
    if (table == u"CONTROL"_s) {
      if (column == u"CONTROLNAME"_s)
        return ControlName(row, raw);
      // Columns containing NUMERICVALUE hold a key of the table that ControlTarget names. Only
      // positive integers are resolved; other values fall through to the general handling.
      if (column.contains(u"NUMERICVALUE"_s) && raw.isValid()) {
        const QString target = ControlTarget(row);
        const std::optional<int> key = AsInt(raw);
        if (!target.isEmpty() && key && *key > 0)
          return FResolver.IdentityByKey(target, row.Agency, *key);
      }
      // A blob holds one key per line and is rewritten line by line in ControlBlob.
      if (column == u"BLOBVALUE"_s && raw.isValid() && !ControlTarget(row).isEmpty())
        return ControlBlob(row, raw.toByteArray());
    } else if (table == u"KORDO_SETTINGS"_s && column.contains(u"FIELDSTRVALUE"_s) &&
               raw.isValid() && IsKordoSettingsVendorRow(Text(row, u"FIELDNAME"_s))) {
      // On vendor rows, FIELDSTRVALUE holds a PROFILE key, which is resolved for the row's agency.
      // Text that is not an integer falls through to FieldValue.
      if (const std::optional<int> key = AsInt(raw))
        return FResolver.IdentityByKey(u"PROFILE"_s, row.Agency, *key);
    } else if (table == u"COLUMNFIELD"_s && column == u"TABLENAME"_s && raw.isValid()) {
      // A TABLENAME made of the more-fields prefix and a number keeps the prefix, and the number
      // is replaced by the MOREFIELDCAT category it denotes.
      const QString prefix = QString::fromUtf16(ColumnFieldMoreFieldsTable);
      const QString text = raw.toString();
      if (text.startsWith(prefix)) {
        if (const std::optional<int> n = AsInt(text.mid(prefix.size())))
          return prefix + FResolver.MoreFieldsCategory(MoreFieldCat, row.Agency, *n);
      }
    }
    // Every other column, and every special case whose conditions fail, uses the general link
    // handling.
    return FResolver.FieldValue(*field, FRows, row);
  }

private:
  std::optional<QString> Text(const TAuditRow& row, const QString& column) const {
    const int index = FRows.ColumnIndex(column);
    // Gives nullopt both when the column was not read and when its value is null.
    if (index < 0 || !row.Values[static_cast<std::size_t>(index)].isValid())
      return std::nullopt;
    return row.Values[static_cast<std::size_t>(index)].toString();
  }

  // An empty result means the row does not reference a table, which disables the NUMERICVALUE and
  // BLOBVALUE rewriting.
  QString ControlTarget(const TAuditRow& row) const {
    const std::optional<QString> id = Text(row, u"CONTROLID"_s);
    return ControlReferencedTable(Text(row, u"CONTROLNAME"_s),
                                  id ? AsInt(QVariant(*id)) : std::nullopt);
  }

  TAuditValue ControlName(const TAuditRow& row, const QVariant& raw) {
    if (!raw.isValid())
      return std::nullopt;
    const TControlNameParts parts = ParseControlNameValue(raw.toString());
    // Names without a kind, or ones the parser could not resolve, are compared as they stand.
    if (parts.Kind.isEmpty() || !parts.Resolved)
      return raw.toString();
    // First is a MARKETINGCATEGORY key. Second is one-based, so Second 1 means position 0, the
    // agency's first code. The trailing number is kept unchanged.
    if (parts.Kind == QStringView(ControlKindMarketingList))
      return u"%1.%2.%3;%4"_s.arg(
          parts.Kind, FResolver.IdentityByKey(u"MARKETINGCATEGORY"_s, row.Agency, parts.First),
          FResolver.MarketingCodeByPosition(row.Agency, parts.Second - 1),
          QString::number(parts.TrailingNumber));
    // For this kind, First is a QVPLOOKUPITEM key.
    if (parts.Kind == QStringView(ControlKindCcColor))
      return parts.Kind + u'.' +
             FResolver.IdentityByKey(u"QVPLOOKUPITEM"_s, row.Agency, parts.First);
    // Every remaining kind names a more-fields category. The resCard kind counts among
    // RESCARDMOREFIELDCAT and all other kinds among MOREFIELDCAT.
    const QString categories = parts.Kind == QStringView(ControlKindMfResCardMoreFields)
                                   ? ResCardMoreFieldCat
                                   : MoreFieldCat;
    return parts.Kind + u'.' + FResolver.MoreFieldsCategory(categories, row.Agency, parts.First);
  }

  // Lines "caption<TAB>key": the keys become identities of the referenced rows.
  QString ControlBlob(const TAuditRow& row, const QByteArray& bytes) {
    const QString target = ControlTarget(row);
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    for (QString& line : lines) {
      const qsizetype tab = line.indexOf(u'\t');
      // A line without a tab is kept unchanged.
      if (tab < 0)
        continue;
      // The CR of a CRLF line ending is left out of the key and added back afterwards, e.g.
      // "Red\t12\r" gives key text "12".
      const bool cr = line.endsWith(u'\r');
      const QString keyText = line.mid(tab + 1, line.size() - tab - 1 - (cr ? 1 : 0));
      // Key text that is not an integer is kept as it is.
      const std::optional<int> key = AsInt(QVariant(keyText));
      line = line.left(tab + 1) +
             (key ? FResolver.IdentityByKey(target, row.Agency, *key) : keyText) +
             (cr ? u"\r"_s : QString());
    }
    return lines.join(u'\n');
  }

  TIdentityResolver& FResolver;
  const TSyncTableDef& FDef;
  const TAuditTableRows& FRows;
};

// The columns of a table compared on both sides: synchronized on both, not part of the identity.
QStringList ComparedColumns(const TSyncTableDef& first, const TSyncTableDef& second,
                            const QStringList& ignoredColumns, QStringList& notes) {
  // Columns keep the first definition's field order, which ReadSide and CompareTable use as value
  // positions.
  QStringList columns;
  // Key columns are local keys (identity tables) or part of the identity (the others); the
  // identity columns are the identity, or in the other tables a copy of local keys.
  auto skipped = [](const TSyncField& field) {
    return !field.IsAllowed() || field.IsPrimaryKey() || IsIdentityColumn(field.FieldName());
  };
  for (qsizetype i = 0; i < first.Count(); ++i) {
    const TSyncField& field = first.Field(i);
    const TSyncField* other = second.FindField(field.FieldName());
    if (!other) {
      notes.append(u"column %1 exists only in DB1"_s.arg(field.FieldName()));
      continue;
    }
    // Matching is case-sensitive against the bare column name or "TABLE.COLUMN".
    const bool ignored = ignoredColumns.contains(field.FieldName()) ||
                         ignoredColumns.contains(first.TableName() + u'.' + field.FieldName());
    // A column skipped on either side is left out of the comparison.
    if (!ignored && !skipped(field) && !skipped(*other))
      columns.append(field.FieldName());
  }
  for (qsizetype i = 0; i < second.Count(); ++i) {
    if (!first.FindField(second.Field(i).FieldName()))
      notes.append(u"column %1 exists only in DB2"_s.arg(second.Field(i).FieldName()));
  }
  return columns;
}

// Whether a row is one that is never synchronized (IGNOREFIELDS record numbers, and the
// IGNOREENCRYPTFIELDS ones unless both databases exchange card data).
bool IsNeverSynchronized(const TSyncTableDef& def, const TAuditTableRows& rows,
                         const TAuditRow& row, bool bothAllowCC) {
  // Ignore lists are checked by a single integer key, so tables with several key columns never
  // drop rows here.
  if (def.PrimaryKeyCount() != 1)
    return false;
  const int index = rows.ColumnIndex(def.PrimaryKey(0).FieldName());
  const std::optional<int> key =
      index < 0 ? std::nullopt : AsInt(row.Values[static_cast<std::size_t>(index)]);
  if (!key)
    return false;
  return def.IsIgnoreRecord(*key) || (!bothAllowCC && def.IsIgnoreEncryptRecord(*key));
}

using TSideRows = QMap<QString, std::vector<TAuditValue>>;

TSideRows ReadSide(TTableReader& reader, const TSyncTableDef& def, const TSyncTableDef& otherDef,
                   const QStringList& columns, bool bothAllowCC, QStringList& notes,
                   const QString& side) {
  TSideRows result;
  const std::optional<int> agency = reader.Agency();
  for (const TAuditRow& row : reader.Rows().Rows) {
    // Rows are filtered only when the database was opened for one agency and the table has
    // AGENCY_LINKNO.
    if (agency && reader.Rows().HasAgency && row.Agency != *agency)
      continue;
    // Both definitions are checked, so a row that either side never synchronizes is dropped from
    // both sides alike.
    if (IsNeverSynchronized(def, reader.Rows(), row, bothAllowCC) ||
        IsNeverSynchronized(otherDef, reader.Rows(), row, bothAllowCC))
      continue;
    QString identity = reader.Identity(row);
    // Later holders of the same identity get " #2", " #3" and so on, e.g. "1/57 #2", so that none
    // is lost. The first holder keeps the plain identity.
    if (result.contains(identity)) {
      notes.append(u"identity %1 is held by more than one row in %2"_s.arg(identity, side));
      int copy = 2;
      while (result.contains(u"%1 #%2"_s.arg(identity).arg(copy)))
        ++copy;
      identity = u"%1 #%2"_s.arg(identity).arg(copy);
    }
    std::vector<TAuditValue> values;
    values.reserve(static_cast<std::size_t>(columns.size()));
    for (const QString& column : columns)
      values.push_back(reader.Value(row, column));
    // QMap keeps identities sorted, which is what makes OnlyInFirst and OnlyInSecond sorted.
    result.insert(identity, std::move(values));
  }
  return result;
}

TAuditTableResult CompareTable(TIdentityResolver& first, TIdentityResolver& second,
                               const TSyncTableDef& firstDef, const TSyncTableDef& secondDef,
                               const QStringList& ignoredColumns) {
  TAuditTableResult result;
  result.Table = firstDef.TableName();
  const QStringList columns = ComparedColumns(firstDef, secondDef, ignoredColumns, result.Notes);
  // Encrypted card records are compared only when both databases allow card data.
  const bool bothAllowCC = first.Database().AllowCC() && second.Database().AllowCC();
  TTableReader firstReader(first, firstDef);
  TTableReader secondReader(second, secondDef);
  const TSideRows a =
      ReadSide(firstReader, firstDef, secondDef, columns, bothAllowCC, result.Notes, u"DB1"_s);
  const TSideRows b =
      ReadSide(secondReader, secondDef, firstDef, columns, bothAllowCC, result.Notes, u"DB2"_s);
  // The counts come after filtering and include the suffixed duplicates.
  result.FirstRows = a.size();
  result.SecondRows = b.size();
  for (auto it = a.cbegin(); it != a.cend(); ++it) {
    const auto other = b.constFind(it.key());
    if (other == b.cend()) {
      result.OnlyInFirst.append(it.key());
      continue;
    }
    TAuditRowDiff diff{it.key(), {}};
    for (qsizetype i = 0; i < columns.size(); ++i) {
      // Values are paired by position, since both sides were read with the same column list.
      const TAuditValue& x = it.value()[static_cast<std::size_t>(i)];
      const TAuditValue& y = other.value()[static_cast<std::size_t>(i)];
      // A null value differs from any string value.
      if (x != y)
        diff.Columns.push_back({columns[i], x, y});
    }
    if (!diff.Columns.empty())
      result.Differing.push_back(std::move(diff));
  }
  // Identities present in both maps were already handled above, so only those missing from a are
  // collected here.
  for (auto it = b.cbegin(); it != b.cend(); ++it) {
    if (!a.contains(it.key()))
      result.OnlyInSecond.append(it.key());
  }
  return result;
}

}  // namespace

bool TAuditResult::InStep() const {
  // An empty table list counts as in step.
  return std::all_of(Tables.begin(), Tables.end(),
                     [](const TAuditTableResult& t) { return t.InStep(); });
}

qsizetype TAuditResult::TablesOutOfStep() const {
  return std::count_if(Tables.begin(), Tables.end(),
                       [](const TAuditTableResult& t) { return !t.InStep(); });
}

TAuditResult CompareDatabases(TAuditDatabase& first, TAuditDatabase& second,
                              const QStringList& ignoredColumns) {
  TAuditResult result;
  result.FirstPath = first.DBPath();
  result.SecondPath = second.DBPath();
  const TSyncMetaData& firstMeta = first.MetaData();
  const TSyncMetaData& secondMeta = second.MetaData();
  QStringList names;
  for (qsizetype i = 0; i < firstMeta.SyncTables().Count(); ++i)
    names.append(firstMeta.SyncTables().Item(i).TableName());
  // The first database's tables are put in dependency order. Tables that only the second database
  // synchronizes are appended after them in their own order.
  firstMeta.OrderTableListByDependancy(names);
  for (qsizetype i = 0; i < secondMeta.SyncTables().Count(); ++i) {
    const QString& name = secondMeta.SyncTables().Item(i).TableName();
    if (!names.contains(name))
      names.append(name);
  }
  TIdentityResolver firstResolver(first);
  TIdentityResolver secondResolver(second);
  for (const QString& name : names) {
    const TSyncTableDef* a = firstMeta.FindSyncTable(name);
    const TSyncTableDef* b = secondMeta.FindSyncTable(name);
    // A table synchronized on one side only gets a note and no row comparison, which puts it out
    // of step.
    if (!a || !b) {
      TAuditTableResult missing;
      missing.Table = name;
      missing.Notes.append(u"table is synchronized only in %1"_s.arg(a ? u"DB1"_s : u"DB2"_s));
      result.Tables.push_back(std::move(missing));
      continue;
    }
    result.Tables.push_back(CompareTable(firstResolver, secondResolver, *a, *b, ignoredColumns));
  }
  return result;
}

}  // namespace qvpsync
