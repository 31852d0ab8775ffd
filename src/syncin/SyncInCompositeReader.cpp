/*
 * Turns each received data block into local values before a row is applied. LoadRecord walks the
 * block's entries in file order. It turns the CONTROL, KORDO_SETTINGS and COLUMNFIELD composite
 * entries into plain values through KeyByIdentity, which finds the local key for a sender's
 * CREATE_DBGUIDNO and CREATE_RECNO1 pair, and it passes texts and memos through the encoding
 * converter. After the table's LoadDataBlock fills the insert cache, it sets the values that need
 * the started row and rewrites more-field category keys through TranslateMoreFieldKey. FConvert,
 * set by SetInputEncoding, decides whether any conversion happens. The category row and dictionary
 * maps persist across records, while FConversionList is reset for each record.
 */
#include "syncin/SyncInCompositeReader.h"

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/SqlHelpers/SyncOutSQLHelper.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncSQLLibrary.h"
#include "base/Exception.h"
#include "log/BaseLog.h"
#include "schema/SyncMetadata.h"
#include "schema/TableStatements.h"
#include "syncfile/SyncCompositeEntries.h"
#include "syncin/SyncInApplier.h"
#include "syncin/SyncInTable.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// The action name under which every warning and raised error of this reader is logged.
const QString SyncInAction = u"SYNCIN"_s;

QString Num(qint64 value) {
  return QString::number(value);
}
// A missing half of a pair prints as empty text in the warnings.
QString OptText(const std::optional<std::int32_t>& value) {
  return value ? Num(*value) : QString();
}

// With a log, the error is logged and raised there. Without one, or if that call returns, the same
// ELogExceptionError is thrown here, so callers never continue past a Raise.
[[noreturn]] void Raise(TBaseLog* log, const QString& text, int code) {
  if (log)
    log->AddErrorAndRaise(SyncInAction, text, code);
  throw ELogExceptionError(text, code);
}

// Only these two tables take part in category-number translation.
bool IsCategoryTable(const QString& name) {
  return name == u"MOREFIELDCAT"_s || name == u"RESCARDMOREFIELDCAT"_s;
}

// Decides whether a numeric value is stored as an integer or a float, and which cache columns are
// checked for more-field keys.
bool IsIntegerType(std::int32_t type) {
  return type == FieldType::ftSmallint || type == FieldType::ftInteger || type == FieldType::ftWord;
}

}  // namespace

TSyncInCompositeReader::TSyncInCompositeReader(TSyncInApplier& applier, TDataSetFactory& factory,
                                               TSyncSQLLibrary& library, TSyncBaseDB& db,
                                               TBaseLog* log)
    : FApplier(applier), FFactory(factory), FLibrary(library), FDB(db), FLog(log) {}

// An empty encoding is taken to mean the output encoding. Conversion is switched on only when the
// canonical names differ, so two spellings of one encoding convert nothing.
void TSyncInCompositeReader::SetInputEncoding(const QString& encoding) {
  FConverter.SetInputEncodingType(encoding.isEmpty() ? FConverter.OutputEncodingType() : encoding);
  FConvert = TStringConverter::CanonicalEncodingName(FConverter.InputEncodingType()) !=
             TStringConverter::CanonicalEncodingName(FConverter.OutputEncodingType());
}

void TSyncInCompositeReader::Warn(const QString& text) {
  if (FLog)
    FLog->AddWarning(SyncInAction, text);
}

// When conversion is off, the text is returned as it is. A failed conversion still returns the
// converter's result, and it adds the column once to the list that is warned of after the record.
QString TSyncInCompositeReader::Converted(const QString& text, const QString& column) {
  if (!FConvert)
    return text;
  bool ok = true;
  QString result = FConverter.Convert(text, &ok);
  if (!ok && !FConversionList.contains(column))
    FConversionList.append(column);
  return result;
}

// ---- lookups ----------------------------------------------------------------------------------

std::optional<int> TSyncInCompositeReader::KeyByIdentity(const QString& tableName,
                                                         std::optional<int> guid,
                                                         std::optional<int> recNo1) {
  // Both halves of the identity are needed. A pair with either half missing finds nothing.
  if (!guid || !recNo1)
    return std::nullopt;
  TSyncInTable* table = nullptr;
  // SyncInTable throws for tables that are not synchronized, and that is treated as "not found"
  // rather than as an error.
  try {
    table = &FApplier.SyncInTable(tableName);
  } catch (const Exception&) {
    return std::nullopt;  // not synchronized here: nothing can be found
  }
  // Only tables whose keys come from a generator are looked up. For every other table the result
  // is empty.
  if (!table->TableDef().UsesGenerator())
    return std::nullopt;
  // This is the table's own prepared query, reused for each call, so it is closed again before
  // returning.
  TDataSetWrapper& query = table->SelectPrimaryKeyByVPKDataSet();
  query.ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FDB.AgencyNo());
  query.ParamByName(u"CREATE_DBGUIDNO"_s).SetAsInteger(*guid);
  query.ParamByName(u"CREATE_RECNO1"_s).SetAsInteger(*recNo1);
  query.Open();
  std::optional<int> key;
  // Field 1 holds the local key. No row, or a null key, gives an empty result.
  if (!query.Eof() && !query.Fields(1).IsNull())
    key = query.Fields(1).AsInteger();
  query.Close();
  return key;
}

// Returns the category rows in query order and replaces any earlier list for the table. The
// reference stays valid, because std::map elements do not move, but its contents change on the
// next call for the same table.
const QList<TSyncInCompositeReader::TCategoryRow>& TSyncInCompositeReader::CategoryRows(
    const QString& tableName) {
  // Read afresh for every record: categories may arrive earlier in the same file.
  QStringList sql;
  FLibrary.SyncOutSQLs().GetMoreFieldsSQL(sql, tableName);
  auto query = FFactory.MakeDataSetWrapper(dstQuery);
  query->SetSQL(sql);
  query->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FDB.AgencyNo());
  query->Open();
  QList<TCategoryRow>& rows = FCategoryRows[tableName];
  rows.clear();
  for (; !query->Eof(); query->Next()) {
    // Every category row must have CREATE_DBGUIDNO equal to 1. Otherwise the query is closed
    // before throwing, so it is not left open.
    if (query->Fields(0).IsNull() || query->Fields(0).AsInteger() != 1) {
      query->Close();
      throw Exception(tableName + u" contains records where CREATE_DBGUIDNO does not equal 1"_s);
    }
    // Field 1 is the sender's record number, with null read as 0, and field 2 is the local key.
    rows.append({1, query->Fields(1).IsNull() ? 0 : query->Fields(1).AsInteger(),
                 query->Fields(2).AsInteger()});
  }
  query->Close();
  return rows;
}

// In a multi-agency database the number is the local key minus one: key 5 gives 4. Otherwise it is
// the key's position in the category rows: for keys 7, 9 and 12, key 9 gives 1. Both give -1 when
// the identity or the key is not found.
int TSyncInCompositeReader::MoreFieldsNumber(const QString& categoryTable, const TVPKPair& pair) {
  const std::optional<int> key =
      KeyByIdentity(categoryTable, pair.CreateDbGuidNo, pair.CreateRecNo1);
  if (FDB.IsMultiAgencyDB())
    return key ? *key - 1 : -1;
  if (!key)
    return -1;
  const QList<TCategoryRow>& rows = CategoryRows(categoryTable);
  for (qsizetype i = 0; i < rows.size(); ++i)
    if (rows.at(i).Key == *key)
      return int(i);
  return -1;
}

// The category table is the linked field's table when that table has no generator, or else the
// field's own table when it has none. Fields of any other table return the value unchanged, with
// translated set to false.
std::optional<int> TSyncInCompositeReader::TranslateMoreFieldKey(const TSyncField& field, int value,
                                                                 bool* translated) {
  *translated = false;
  QString category;
  const TSyncTableDef& own = field.Parent();
  if (field.LinkField() && !field.LinkField()->Parent().UsesGenerator())
    category = field.LinkField()->Parent().TableName();
  else if (!own.UsesGenerator())
    category = own.TableName();
  if (!IsCategoryTable(category))
    return value;
  *translated = true;
  // One dictionary per category, from sender number to local key. It lives for the whole run and
  // also keeps misses as empty values.
  QHash<int, std::optional<int>>& dictionary = FMoreFieldDictionaries[category];
  // The dictionary is filled from the category rows only if those rows were never read for this
  // category. After MoreFieldsNumber has read them, values go to KeyByIdentity one by one instead.
  if (dictionary.isEmpty() && !FCategoryRows.contains(category))
    for (const TCategoryRow& row : CategoryRows(category))
      dictionary.insert(row.CreateRecNo1, row.Key);
  const auto found = dictionary.constFind(value);
  if (found != dictionary.constEnd())
    return *found;
  // A value not yet in the dictionary is looked up as the identity (1, value), the same GUID
  // number that CategoryRows requires.
  std::optional<int> result = KeyByIdentity(category, 1, value);
  // The primary key of the category table itself keeps the sender's number when no local row
  // exists. For example, 4 in MOREFIELDCAT's own key column stays 4.
  if (!result && own.TableName() == category && field.IsPrimaryKey())
    result = value;
  // The result is stored even when it is empty, so each value is looked up only once per run.
  dictionary.insert(value, result);
  return result;
}

// ---- composites -------------------------------------------------------------------------------

QString TSyncInCompositeReader::ControlName(const TControlNameEntry& entry) {
  // Names that are not of a control-name kind pass through unchanged.
  const QString name = entry.Name.value_or(QString());
  if (!IsControlNameKind(entry.Name))
    return name;
  // An unresolved entry carries its text, which is converted and appended directly to the name.
  if (!entry.Resolved)
    return name + Converted(entry.Text.value_or(QString()), u"CONTROLNAME"_s);
  // A marketing list becomes "name.category.code;trailing", with -1 for any part not found.
  // Category key 3, code position 2 and trailing 7 give name + ".3.2;7".
  if (name == QStringView(ControlKindMarketingList)) {
    int category = -1;
    if (entry.First.CreateDbGuidNo && entry.First.CreateRecNo1) {
      const std::optional<int> key = KeyByIdentity(
          u"MARKETINGCATEGORY"_s, entry.First.CreateDbGuidNo, entry.First.CreateRecNo1);
      if (key)
        category = *key;
      else
        Warn(
            u"Unable to find CATEGORYNO for field CONTROL.CONTROLNAME(CATEGORYNO VPK Values: CREATE_DBGUIDNO=\"%1\" CREATE_RECNO1=\"%2\").  The MARKETINGCATEGORY record may have been removed or has not synced in yet."_s
                .arg(OptText(entry.First.CreateDbGuidNo), OptText(entry.First.CreateRecNo1)));
    }
    int code = -1;
    if (entry.Second.CreateDbGuidNo && entry.Second.CreateRecNo1) {
      QStringList sql;
      FLibrary.SyncOutSQLs().GetMarketingCodeSQL(sql);
      auto query = FFactory.MakeDataSetWrapper(dstQuery);
      query->SetSQL(sql);
      query->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(FDB.AgencyNo());
      query->Open();
      // CODENO is the 1-based position of the matching row in the query's order, not a key. The
      // second matching row gives 2.
      for (int position = 1; !query->Eof(); query->Next(), ++position) {
        if (!query->Fields(0).IsNull() && !query->Fields(1).IsNull() &&
            query->Fields(0).AsInteger() == *entry.Second.CreateDbGuidNo &&
            query->Fields(1).AsInteger() == *entry.Second.CreateRecNo1) {
          code = position;
          break;
        }
      }
      query->Close();
      if (code < 0)
        Warn(
            u"Unable to find CODENO for field CONTROL.CONTROLNAME(CODENO VPK Values: CREATE_DBGUIDNO=\"%1\" CREATE_RECNO1=\"%2\").  The MARKETINGCODE record may have been removed or has not synced in yet."_s
                .arg(OptText(entry.Second.CreateDbGuidNo), OptText(entry.Second.CreateRecNo1)));
    }
    // A trailing number outside 0 to 255 is written as 0.
    const int trailing =
        entry.TrailingNumber < 0 || entry.TrailingNumber > 255 ? 0 : entry.TrailingNumber;
    return name + u'.' + Num(category) + u'.' + Num(code) + u';' + Num(trailing);
  }
  // A colour control becomes "name.item", with the local QVPLOOKUPITEM key, or -1 and a warning
  // when it is not found.
  if (name == QStringView(ControlKindCcColor)) {
    int item = -1;
    if (entry.First.CreateDbGuidNo && entry.First.CreateRecNo1) {
      const std::optional<int> key =
          KeyByIdentity(u"QVPLOOKUPITEM"_s, entry.First.CreateDbGuidNo, entry.First.CreateRecNo1);
      if (key)
        item = *key;
      else
        Warn(
            u"Unable to find QVPLOOKUPITEMNO for field CONTROL.CONTROLNAME(QVPLOOKUPITEMNO VPK Values: CREATE_DBGUIDNO=\"%1\" CREATE_RECNO1=\"%2\").  The QVPLOOKUPITEM record may have been removed or has not synced in yet."_s
                .arg(OptText(entry.First.CreateDbGuidNo), OptText(entry.First.CreateRecNo1)));
    }
    return name + u'.' + Num(item);
  }
  // Every remaining kind is a more-fields control. The res-card kind numbers its category from
  // RESCARDMOREFIELDCAT and all others from MOREFIELDCAT, with -1 when not found.
  const QString category = name == QStringView(ControlKindMfResCardMoreFields)
                               ? u"RESCARDMOREFIELDCAT"_s
                               : u"MOREFIELDCAT"_s;
  return name + u'.' + Num(MoreFieldsNumber(category, entry.First));
}

TSyncValue TSyncInCompositeReader::ControlNumeric(TSyncInTable& table,
                                                  const TControlNumericEntry& entry,
                                                  const std::optional<QString>& controlName,
                                                  std::int32_t fieldType) {
  // CONTROLID is written straight into the row being built. This is why the caller only calls this
  // after LoadDataBlock has started the row.
  TSyncInCache& cache = table.InsertCache();
  const qsizetype idIndex = cache.IndexOf(u"CONTROLID"_s);
  if (idIndex >= 0)
    cache.SetValue(idIndex, entry.ControlId ? QVariant(int(*entry.ControlId)) : QVariant());
  if (!entry.ControlId)
    Warn(u"Stream read of CONTROL.CONTROLID was NULL.  Possible read/write failure."_s);
  // When the name and ID refer to a table, the value is a reference pair. A record number alone is
  // used as it is, a GUID alone raises 95, and neither gives null. Both give the local key, or -10
  // when it is not found.
  const QString referenced = ControlReferencedTable(controlName, entry.ControlId);
  if (!referenced.isEmpty()) {
    const auto& [guid, recNo] = entry.Pair;
    if (!guid && recNo)
      return TSyncValue::FromInteger(*recNo);
    if (guid && !recNo)
      Raise(FLog, u"ERROR reading CONTROL table record"_s, 95);
    if (!guid && !recNo)
      return TSyncValue::Null(FieldType::ftInteger);
    const std::optional<int> key = KeyByIdentity(referenced, guid, recNo);
    return TSyncValue::FromInteger(key ? *key : -10);
  }
  // Otherwise it is a plain number. Null takes the column's kind. Integer columns truncate a float
  // (2.9 gives 2), float columns widen an integer, and any other column type raises 32.
  if (entry.Value.IsNull())
    return TSyncValue::Null(IsIntegerType(fieldType) ? FieldType::ftInteger : FieldType::ftFloat);
  if (IsIntegerType(fieldType))
    return TSyncValue::FromInteger(entry.Value.Code() == FieldType::ftFloat
                                       ? int(entry.Value.AsDouble())
                                       : entry.Value.AsInteger());
  if (fieldType == FieldType::ftFloat)
    return TSyncValue::FromDouble(entry.Value.Code() == FieldType::ftFloat
                                      ? entry.Value.AsDouble()
                                      : double(entry.Value.AsInteger()));
  Raise(FLog, u"Cannot Read Control Numeric Value field  Unknown FieldType(%1)"_s.arg(fieldType),
        32);
}

TSyncValue TSyncInCompositeReader::KordoSettingsVendor(const TKordoSettingsVendorEntry& entry) {
  // Text without a GUID is kept as it is. A GUID without text raises 96, and neither gives a null
  // string. Both mean the text is a PROFILE record number, which becomes the local key as text, or
  // null when it is not found.
  if (!entry.CreateDbGuidNo && entry.Text)
    return TSyncValue::FromString(*entry.Text);
  if (entry.CreateDbGuidNo && !entry.Text)
    Raise(FLog, u"ERROR reading KORDO_SETTINGS table record"_s, 96);
  if (!entry.CreateDbGuidNo)
    return TSyncValue::Null(FieldType::ftString);
  bool isNumber = false;
  // Surrounding spaces are ignored, so " 12 " parses as 12. Anything that does not parse raises
  // 96.
  const int recNo = entry.Text->trimmed().toInt(&isNumber);
  if (!isNumber)
    Raise(
        FLog,
        u"ERROR reading KORDO_SETTINGS table record.  FIELDSTRVALUE VPK CREATE_RECNO1 (%1) is not an integer."_s
            .arg(*entry.Text),
        96);
  const std::optional<int> key = KeyByIdentity(u"PROFILE"_s, entry.CreateDbGuidNo, recNo);
  return key ? TSyncValue::FromString(Num(*key)) : TSyncValue::Null(FieldType::ftString);
}

TSyncValue TSyncInCompositeReader::ColumnField(const TColumnFieldEntry& entry) {
  // The text is converted, then any category's more-fields number is appended. "ABC" with number 2
  // gives "ABC2". A category that is not found appends "(VPK:guid,recno)" instead.
  if (!entry.Value)
    return TSyncValue::Null(FieldType::ftString);
  QString value = Converted(*entry.Value, u"COLUMNFIELD"_s);
  if (entry.Category) {
    const int number = MoreFieldsNumber(u"MOREFIELDCAT"_s, *entry.Category);
    value += number >= 0 ? Num(number)
                         : u"(VPK:%1,%2)"_s.arg(OptText(entry.Category->CreateDbGuidNo),
                                                OptText(entry.Category->CreateRecNo1));
  }
  return TSyncValue::FromString(value);
}

QByteArray TSyncInCompositeReader::ControlBlob(const QByteArray& blob,
                                               const QString& referencedTable) {
  // Each line of the form "prefix<TAB>guid_recno" has the part after the tab replaced by the local
  // key. "X\t5_12\r" with key 40 becomes "X\t40\r". Lines without a tab are kept as they are.
  QList<QByteArray> lines = blob.split('\n');
  for (QByteArray& line : lines) {
    const qsizetype tab = line.indexOf('\t');
    if (tab < 0)
      continue;
    const bool cr = line.endsWith('\r');
    // The part is taken without any trailing carriage return, which is added back after the
    // replacement.
    const QByteArray part = line.mid(tab + 1, line.size() - tab - 1 - (cr ? 1 : 0));
    const QList<QByteArray> pair = part.trimmed().split('_');
    QByteArray replaced("-1");
    bool okGuid = false, okRec = false;
    // "-1_-1", a pair that is not two parts, a part that does not parse, or a key that is not
    // found all give -1.
    if (pair.size() == 2 && part.trimmed() != "-1_-1") {
      const int guid = pair.at(0).toInt(&okGuid);
      const int recNo = pair.at(1).toInt(&okRec);
      if (okGuid && okRec)
        if (const std::optional<int> key = KeyByIdentity(referencedTable, guid, recNo))
          replaced = QByteArray::number(*key);
    }
    line = line.left(tab + 1) + replaced + (cr ? QByteArray("\r") : QByteArray());
  }
  return lines.join('\n');
}

// ---- one record -------------------------------------------------------------------------------

bool TSyncInCompositeReader::LoadRecord(TSyncInTable& table, const TSyncDataBlock& block) {
  TSyncInCache& cache = table.InsertCache();
  const QString& tableName = table.TableName();
  // The list is emptied per record, so the warning below names only this record's columns.
  FConversionList.clear();
  bool clean = true;
  try {
    // Composites first become plain values; CONTROLID and CONTROLNAME precede the columns that
    // depend on them in the file's field order.
    TSyncDataBlock plain;
    plain.reserve(block.size());
    std::optional<QString> controlName;
    std::optional<QString> settingsFieldName;
    const TSyncStreamTableDef& fileDef = table.FileDefinition();
    for (qsizetype i = 0; i < block.size(); ++i) {
      // Entries past the file definition or the cache get an empty column name and type 0, so they
      // are neither converted by column nor treated as memos.
      const QString column = i < fileDef.Fields.size() ? fileDef.Fields.at(i).FieldName : QString();
      const std::int32_t type = i < cache.Count() ? cache.Column(i).FieldType : 0;
      const TSyncDataEntry& entry = block.at(i);
      if (const auto* name = std::get_if<TControlNameEntry>(&entry)) {
        controlName = ControlName(*name);
        plain.append(TSyncValue::FromString(*controlName));
      } else if (const auto* numeric = std::get_if<TControlNumericEntry>(&entry)) {
        // The numeric entry can only be read once the control name is known from an earlier entry
        // in the block.
        if (!controlName)
          Raise(FLog,
                u"CONTROLNAME is null.  Read/Write failure.  Check order of fields in sync file."_s,
                95);
        // The placeholder keeps block positions equal to cache positions. The second pass below
        // relies on this when it writes by the same index.
        plain.append(TSyncValue());  // set after the row is started (CONTROLID too)
        Q_UNUSED(numeric);
      } else if (const auto* vendor = std::get_if<TKordoSettingsVendorEntry>(&entry)) {
        // The vendor entry needs the FIELDNAME string read earlier in the block.
        if (!settingsFieldName)
          Raise(FLog, u"ERROR reading KORDO_SETTINGS table record"_s, 96);
        plain.append(KordoSettingsVendor(*vendor));
      } else if (const auto* columnField = std::get_if<TColumnFieldEntry>(&entry)) {
        plain.append(ColumnField(*columnField));
      } else {
        TSyncValue value = std::get<TSyncValue>(entry);
        // Strings are converted first, so CONTROLNAME and FIELDNAME are captured in the local
        // encoding.
        if (!value.IsNull() && value.Code() == FieldType::ftString) {
          value = TSyncValue::FromString(Converted(value.AsString(), column));
          if (column == u"CONTROLNAME"_s)
            controlName = value.AsString();
          if (column == u"FIELDNAME"_s)
            settingsFieldName = value.AsString();
        } else if (!value.IsNull() &&
                   (type == FieldType::ftMemo || type == FieldType::ftWideMemo) && FConvert) {
          bool ok = true;
          value =
              TSyncValue::FromBytes(value.Code(), FConverter.ConvertBytes(value.AsBytes(), &ok));
          if (!ok && !FConversionList.contains(column))
            FConversionList.append(column);
        }
        plain.append(value);
      }
    }
    // The table fills its insert cache from the plain values. Everything below edits that cache in
    // place.
    table.LoadDataBlock(plain);
    // The values that need the row: CONTROL's NUMERICVALUE (with CONTROLID) and BLOBVALUE.
    for (qsizetype i = 0; i < block.size(); ++i) {
      if (const auto* numeric = std::get_if<TControlNumericEntry>(&block.at(i)))
        cache.SetValue(i, [&] {
          // The numeric value is computed only now because it also sets CONTROLID in the started
          // row. It is stored as a double for float values and as an int otherwise.
          const TSyncValue value =
              ControlNumeric(table, *numeric, controlName, cache.Column(i).FieldType);
          if (value.IsNull())
            return QVariant();
          return value.Code() == FieldType::ftFloat ? QVariant(value.AsDouble())
                                                    : QVariant(int(value.AsInteger()));
        }());
    }
    // The blob is rewritten after CONTROLID is final, because the referenced table depends on the
    // ID. A null blob, or a control that refers to no table, is left as it is.
    if (tableName == u"CONTROL"_s) {
      const qsizetype blobIndex = cache.IndexOf(u"BLOBVALUE"_s);
      const qsizetype idIndex = cache.IndexOf(u"CONTROLID"_s);
      if (blobIndex >= 0 && !cache.IsNull(blobIndex)) {
        if (!controlName)
          Raise(FLog,
                u"CONTROLNAME is null.  Read/Write failure.  Check order of fields in sync file."_s,
                95);
        const std::optional<int> id = idIndex >= 0 ? cache.IntValue(idIndex) : std::nullopt;
        const QString referenced = ControlReferencedTable(controlName, id);
        if (!referenced.isEmpty())
          cache.SetValue(blobIndex, ControlBlob(cache.Value(blobIndex).toByteArray(), referenced));
      }
    }
    // Category numbers of the more-field key columns.
    const TSyncTableDef& def = table.TableDef();
    // Integer more-field key columns are rewritten to local keys. An untranslatable value becomes
    // null where the column allows it. Otherwise the value is kept and the record is marked not
    // clean.
    for (qsizetype i = 0; i < cache.Count(); ++i) {
      if (cache.IsNull(i) || !IsIntegerType(cache.Column(i).FieldType))
        continue;
      const TSyncField* field = def.IsFieldMoreFieldKey(cache.Column(i).Name);
      if (!field)
        continue;
      bool translated = false;
      const std::optional<int> local =
          TranslateMoreFieldKey(*field, cache.Value(i).toInt(), &translated);
      if (!translated)
        continue;
      if (local) {
        cache.SetValue(i, *local);
      } else if (field->IsNullable()) {
        cache.SetValue(i, QVariant());
      } else {
        // A made-up key would either break the link or point at the wrong category.
        FApplier.AddErrMsg(u"Cannot translate the category %1 of %2.%3."_s.arg(
            cache.Value(i).toString(), tableName, field->FieldName()));
        clean = false;
      }
    }
  } catch (...) {
    // Any failure empties the half-built row before rethrowing, so no partial row is left in the
    // cache.
    cache.Clear();
    throw;
  }
  const qsizetype guid = cache.IndexOf(u"CREATE_DBGUIDNO"_s);
  // A row without a sender GUID is kept but reported, and the record is marked not clean.
  if (guid >= 0 && cache.IsNull(guid)) {
    FApplier.AddErrMsg(
        u"Unknown GUID field %1 with value %2"_s.arg(u"CREATE_DBGUIDNO"_s, QString()));
    clean = false;
  }
  // The warning names the row by its identity columns that are present, then lists the columns
  // that did not convert, for example "CREATE_DBGUIDNO=3" and then "NOTES".
  if (!FConversionList.isEmpty()) {
    QString ids;
    for (const QString& name :
         {u"CREATE_DBGUIDNO"_s, u"CREATE_RECNO1"_s, u"CREATE_RECNO2"_s, u"CREATE_RECNO3"_s}) {
      const qsizetype index = cache.IndexOf(name);
      if (index >= 0)
        ids += u"\r\n"_s + name + u'=' + cache.Value(index).toString();
    }
    QString text = ids.trimmed();
    for (const QString& column : FConversionList)
      text += u"\r\n"_s + column;
    Warn(
        u"The following text field(s) could not be converted correctly:\r\n\r\n(\r\nTablename=\"%1\"\r\n%2)"_s
            .arg(tableName, text));
  }
  // False means messages were added to the applier. Only the thrown cases above leave the row
  // emptied.
  return clean;
}

}  // namespace qvpsync
