/*
 * Compares two metadata objects and reports each difference as a message naming the side where
 * something is missing or differs. Validate checks the two objects in both directions. Each sync
 * table of one side is looked up by name in the other. Shared tables have their identity,
 * generator and ignore lists compared, and also their fields when both sides define tables. Report
 * either throws at the first difference, when FRaiseOnError is set, or collects the message in
 * FErrors, which Validate clears first.
 */
#include "schema/SyncMetaDataValidator.h"

#include "base/Exception.h"
#include "schema/SyncMetadata.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

QString TSyncMetaDataValidator::GetActionName() const {
  return u"METADATAVALIDATOR"_s;
}

// With FRaiseOnError set, the first difference stops the comparison by throwing; otherwise all
// differences accumulate in the order they are found.
void TSyncMetaDataValidator::Report(const QString& message) {
  if (FRaiseOnError)
    throw Exception(message);
  FErrors.append(message);
}

// Null or identical arguments are developer errors. They are checked after FErrors is cleared, so
// errors from an earlier call are gone even when these checks throw.
void TSyncMetaDataValidator::Validate(const TSyncMetaData* metaData1,
                                      const TSyncMetaData* metaData2) {
  FErrors.clear();
  if (!metaData1)
    throw EDeveloperException(u"MetaData1 cannot be nil"_s);
  if (!metaData2)
    throw EDeveloperException(u"MetaData2 cannot be nil"_s);
  if (metaData1 == metaData2)
    throw EDeveloperException(u"MetaData2 cannot be MetaData1"_s);
  // Running both directions finds tables missing on either side. It also means each shared table
  // goes through CompareTables twice, once from each side, so a mismatch found there is reported
  // twice.
  CompareDirection(*metaData1, *metaData2);
  CompareDirection(*metaData2, *metaData1);
}

void TSyncMetaDataValidator::CompareDirection(const TSyncMetaData& one,
                                              const TSyncMetaData& other) {
  for (qsizetype i = 0; i < one.SyncTables().Count(); ++i) {
    const TSyncTableDef& table = one.SyncTables().Item(i);
    const TSyncTableDef* otherTable = other.SyncTables().FindTableDefByTableName(table.TableName());
    if (!otherTable) {
      Report(u"Table \"%1\" does not exist in %2."_s.arg(table.TableName(), other.SourceType()));
      continue;
    }
    CompareTables(one, table, other, *otherTable);
  }
}

void TSyncMetaDataValidator::CompareTables(const TSyncMetaData& oneMeta, const TSyncTableDef& one,
                                           const TSyncMetaData& otherMeta,
                                           const TSyncTableDef& other) {
  if (one.SyncTableIDNo() != other.SyncTableIDNo())
    Report(u"SyncTableID value for Table \"%1\" does not match.  (%2=\"%3\"; %4=\"%5\")"_s.arg(
        one.TableName(), QString::number(one.SyncTableIDNo()), oneMeta.SourceType(),
        QString::number(other.SyncTableIDNo()), otherMeta.SourceType()));
  if (one.GeneratorName() != other.GeneratorName())
    Report(u"Generator value for Table \"%1\" does not match.  (%2=\"%3\"; %4=\"%5\")"_s.arg(
        one.TableName(), one.GeneratorName(), oneMeta.SourceType(), other.GeneratorName(),
        otherMeta.SourceType()));
  // Plain and encrypt lists are each compared in both orders, so an item present on only one side
  // is reported with the name of the side that lacks it.
  CompareIgnoreLists(oneMeta, one, otherMeta, other, false);
  CompareIgnoreLists(otherMeta, other, oneMeta, one, false);
  CompareIgnoreLists(oneMeta, one, otherMeta, other, true);
  CompareIgnoreLists(otherMeta, other, oneMeta, one, true);
  // Field comparison needs both sides to define tables; otherwise a table is compared only on
  // identity, generator and ignore lists.
  if (oneMeta.DefineTables() && otherMeta.DefineTables()) {
    CompareFields(one, otherMeta, other);
    CompareFields(other, oneMeta, one);
  }
}

void TSyncMetaDataValidator::CompareIgnoreLists(const TSyncMetaData& oneMeta,
                                                const TSyncTableDef& one,
                                                const TSyncMetaData& otherMeta,
                                                const TSyncTableDef& other, bool encrypt) {
  const QString kind = encrypt ? u"IGNOREENCRYPTFIELDS"_s : u"IGNOREFIELDS"_s;
  const QString message = u"%1 item \"%2\" for Table \"%3\" does not exist in %4."_s;
  const qsizetype count = encrypt ? one.IgnoreEncryptFieldCount() : one.IgnoreFieldCount();
  for (qsizetype i = 0; i < count; ++i) {
    const QString& name = (encrypt ? one.IgnoreEncryptField(i) : one.IgnoreField(i)).FieldName();
    bool found = false;
    const qsizetype otherCount =
        encrypt ? other.IgnoreEncryptFieldCount() : other.IgnoreFieldCount();
    for (qsizetype j = 0; j < otherCount && !found; ++j)
      found = (encrypt ? other.IgnoreEncryptField(j) : other.IgnoreField(j)).FieldName() == name;
    if (found)
      continue;
    // A light load makes columns of every name it meets; the full side need not know them.
    if (!oneMeta.DefineTables() && !other.FindField(name))
      continue;
    Report(message.arg(kind, name, one.TableName(), otherMeta.SourceType()));
  }
  // Ignore-record numbers are checked by membership in the other side's list and reported under
  // the same kind label as the fields.
  const qsizetype records = encrypt ? one.IgnoreEncryptRecordCount() : one.IgnoreRecordCount();
  for (qsizetype i = 0; i < records; ++i) {
    const std::int32_t recNo = encrypt ? one.IgnoreRecordNoEncrypt(i) : one.IgnoreRecordNo(i);
    const bool found = encrypt ? other.IsIgnoreEncryptRecord(recNo) : other.IsIgnoreRecord(recNo);
    if (!found)
      Report(message.arg(kind, QString::number(recNo), one.TableName(), otherMeta.SourceType()));
  }
}

// Compares only the type, size and nullability of fields found by name; a field absent from the
// other side is reported and skipped.
void TSyncMetaDataValidator::CompareFields(const TSyncTableDef& one, const TSyncMetaData& otherMeta,
                                           const TSyncTableDef& other) {
  for (qsizetype i = 0; i < one.Count(); ++i) {
    const TSyncField& field = one.Field(i);
    const TSyncField* otherField = other.FindField(field.FieldName());
    if (!otherField) {
      Report(u"Field \"%1\" for Table \"%2\" does not exist in %3."_s.arg(
          field.FieldName(), one.TableName(), otherMeta.SourceType()));
      continue;
    }
    if (field.FieldType() != otherField->FieldType())
      Report(u"Field \"%1\" for Table \"%2\" type does not match in %3."_s.arg(
          field.FieldName(), one.TableName(), otherMeta.SourceType()));
    if (field.Size() != otherField->Size())
      Report(u"Field \"%1\" for Table \"%2\" size does not match in %3."_s.arg(
          field.FieldName(), one.TableName(), otherMeta.SourceType()));
    if (field.IsNullable() != otherField->IsNullable())
      Report(u"Field \"%1\" for Table \"%2\" nullable does not match in %3."_s.arg(
          field.FieldName(), one.TableName(), otherMeta.SourceType()));
  }
}

}  // namespace qvpsync
