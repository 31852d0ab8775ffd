// Writing the sync metadata to its cache file and reading it back (the value format and header
// are in SyncMetaDataCache.h).

#include <QFile>
#include <QSaveFile>

#include "schema/SyncMetaDataCache.h"
#include "schema/SyncMetadata.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

// Writes a field's values in a fixed order that LoadFromReader reads back one for one; the owning
// table writes the field name before this call. The link names go in, behind a flag, only when
// both are set, so a half-set link is stored as no link.
void TSyncField::SaveToWriter(TMetaCacheWriter& writer) const {
  const bool linked = !FLinkToTableName.isEmpty() && !FLinkToFieldName.isEmpty();
  writer.WriteBoolean(linked);
  if (linked) {
    writer.WriteString(FLinkToTableName);
    writer.WriteString(FLinkToFieldName);
  }
  writer.WriteInteger(FFieldType);
  writer.WriteInteger(FSize);
  writer.WriteBoolean(FIsPrimaryKey);
  writer.WriteInteger(FPrimaryKeyPosition);
  writer.WriteBoolean(FCalculated);
  writer.WriteBoolean(FIsNullable);
  writer.WriteBoolean(FIsIgnoreField);
  writer.WriteBoolean(FIsIgnoreEncryptField);
  writer.WriteString(FConstraintName);
  writer.WriteInteger(static_cast<std::int32_t>(FOnDeleteRule));
  writer.WriteBoolean(FConstraintIncludesAgency_LinkNo);
  writer.WriteInteger(FScale);
}

// Reads the values in the order SaveToWriter wrote them. When the link flag is off, both link
// names are cleared so a reused field keeps no old link.
void TSyncField::LoadFromReader(TMetaCacheReader& reader) {
  // Assigns the members directly: the table's refresh runs once, after the load.
  if (reader.ReadBoolean()) {
    FLinkToTableName = reader.ReadString();
    FLinkToFieldName = reader.ReadString();
  } else {
    FLinkToTableName.clear();
    FLinkToFieldName.clear();
  }
  FFieldType = reader.ReadInteger();
  FSize = reader.ReadInteger();
  FIsPrimaryKey = reader.ReadBoolean();
  FPrimaryKeyPosition = reader.ReadInteger();
  FCalculated = reader.ReadBoolean();
  FIsNullable = reader.ReadBoolean();
  FIsIgnoreField = reader.ReadBoolean();
  FIsIgnoreEncryptField = reader.ReadBoolean();
  FConstraintName = reader.ReadString();
  // The delete rule is checked against 0 to 2 before the cast, so a damaged value raises a read
  // error naming the field rather than storing a rule outside the enum.
  const std::int32_t rule = reader.ReadInteger();
  if (rule < 0 || rule > 2)
    throw EMetaCacheReadError(
        u"Cannot read metadata cache.  Reason:  Unknown delete rule %1 of %2"_s.arg(
            QString::number(rule), FFieldName));
  FOnDeleteRule = static_cast<TSyncLinkDeleteRule>(rule);
  FConstraintIncludesAgency_LinkNo = reader.ReadBoolean();
  FScale = reader.ReadInteger();
}

// Stores the owning table's name so loading can confirm the index belongs to the same table; the
// fields are stored by name only.
void TSyncUniqueIndex::SaveToWriter(TMetaCacheWriter& writer) const {
  writer.WriteString(FIndexName);
  writer.WriteString(FTableDef->TableName());
  writer.WriteInteger(static_cast<std::int32_t>(FFieldList.size()));
  for (const TSyncField* field : FFieldList)
    writer.WriteString(field->FieldName());
  writer.WriteBoolean(FSyncCanDeleteRecords);
  writer.WriteString(FConstraintName);
}

// The index name is upper-cased on load. A table-name mismatch raises a developer exception, which
// LoadFromFile rethrows as it is instead of treating the cache as damaged.
void TSyncUniqueIndex::LoadFromReader(TMetaCacheReader& reader) {
  FIndexName = reader.ReadString().toUpper();
  const QString storedTable = reader.ReadString();
  if (storedTable != FTableDef->TableName())
    throw EDeveloperException(
        u"Cannot load TSyncUniqueIndex from stream because TableDef tablename(\""_s +
        FTableDef->TableName() + u"\") does not equal stream value (\""_s + storedTable +
        u"\")."_s);
  const std::int32_t count = reader.ReadInteger();
  FFieldList.clear();
  for (std::int32_t i = 0; i < count; ++i)
    AddField(reader.ReadString());
  FSyncCanDeleteRecords = reader.ReadBoolean();
  FConstraintName = reader.ReadString();
}

void TSyncUniqueIndexList::SaveToWriter(TMetaCacheWriter& writer) const {
  writer.WriteInteger(static_cast<std::int32_t>(FItems.size()));
  for (const auto& item : FItems)
    item->SaveToWriter(writer);
}

void TSyncUniqueIndexList::LoadFromReader(TMetaCacheReader& reader) {
  const std::int32_t count = reader.ReadInteger();
  for (std::int32_t i = 0; i < count; ++i) {
    // The name comes with the index's own data, so it is read before the list checks it.
    auto index = std::make_unique<TSyncUniqueIndex>(QString(), false, *FTableDef);
    index->LoadFromReader(reader);
    Add(std::move(index));
  }
}

// Each field's name is written ahead of its values because loading needs the name to construct the
// field. The two ignore-record lists follow, each as a count and then the numbers.
void TSyncTableDef::SaveToWriter(TMetaCacheWriter& writer) const {
  writer.WriteInteger(FSyncTableIDNo);
  writer.WriteString(FTableName);
  writer.WriteBoolean(FEnabled);
  writer.WriteString(FGeneratorName);
  writer.WriteInteger(static_cast<std::int32_t>(FFields.size()));
  for (const auto& field : FFields) {
    writer.WriteString(field->FieldName());
    field->SaveToWriter(writer);
  }
  writer.WriteInteger(static_cast<std::int32_t>(FIgnoreRecords.size()));
  for (std::int32_t recNo : FIgnoreRecords)
    writer.WriteInteger(recNo);
  writer.WriteInteger(static_cast<std::int32_t>(FIgnoreEncryptRecords.size()));
  for (std::int32_t recNo : FIgnoreEncryptRecords)
    writer.WriteInteger(recNo);
  FUniqueIndexList.SaveToWriter(writer);
  // Deviation: the flags a table learned from indexes that are no longer listed are kept, so a
  // run from the cache treats the table as a run from the catalogue does.
  writer.WriteBoolean(FVPKHasUniqueIndex);
  writer.WriteBoolean(FIsUniqueIndexAllowedTable);
}

// The read order mirrors SaveToWriter exactly; a change to one must be made to the other, or every
// existing cache fails to load.
void TSyncTableDef::LoadFromReader(TMetaCacheReader& reader) {
  Clear();
  FSyncTableIDNo = reader.ReadInteger();
  FTableName = reader.ReadString();
  FEnabled = reader.ReadBoolean();
  FGeneratorName = reader.ReadString();
  const std::int32_t fieldCount = reader.ReadInteger();
  for (std::int32_t i = 0; i < fieldCount; ++i) {
    TSyncField& field = Add(std::make_unique<TSyncField>(this, reader.ReadString()));
    field.LoadFromReader(reader);
  }
  const std::int32_t ignoreCount = reader.ReadInteger();
  for (std::int32_t i = 0; i < ignoreCount; ++i)
    AddIgnoreRecord(reader.ReadInteger());
  const std::int32_t encryptCount = reader.ReadInteger();
  for (std::int32_t i = 0; i < encryptCount; ++i)
    AddIgnoreEncryptRecord(reader.ReadInteger());
  FUniqueIndexList.LoadFromReader(reader);
  // Both stored flags are read before FinishUniqueIndexes so the reader stays in step, and applied
  // after it. The VPK flag is ORed, so a stored true survives whatever the index pass set, while
  // the allowed-table flag is replaced by the stored value.
  const bool vpkHasUniqueIndex = reader.ReadBoolean();
  const bool uniqueIndexAllowed = reader.ReadBoolean();
  FinishUniqueIndexes();
  FVPKHasUniqueIndex = FVPKHasUniqueIndex || vpkHasUniqueIndex;
  FIsUniqueIndexAllowedTable = uniqueIndexAllowed;
}

// Needs the database information because the header built from it is the first value. Next comes
// the count of all tables, and each table is then written whole.
QByteArray TSyncMetaData::SaveToBytes() const {
  if (!FHasDatabaseInfo)
    throw EDeveloperException(u"Cannot save metadata.  Database information is not assigned."_s);
  TMetaCacheWriter writer;
  writer.WriteString(BuildMetaDataCacheHeader(FDatabaseInfo));
  writer.WriteInteger(static_cast<std::int32_t>(FAllTablesList->Count()));
  for (qsizetype i = 0; i < FAllTablesList->Count(); ++i)
    FAllTablesList->Item(i).SaveToWriter(writer);
  return writer.Data();
}

// Open, write and commit failures all surface as EInOutError with the file's error text; if the
// commit fails, the earlier file stays in place.
void TSyncMetaData::SaveToFile(const QString& cacheFileName) const {
  const QByteArray data = SaveToBytes();
  // Other runs read this file at any time: they see the old file or the complete new one.
  QSaveFile file(cacheFileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    throw EInOutError(u"Cannot write file \"%1\": %2"_s.arg(cacheFileName, file.errorString()));
}

// Failures map to three exceptions. A missing file gives the not-found exception. A file that will
// not open, or a header that cannot be read or does not fit the database, gives the version
// exception. A body that cannot be read gives the corrupt exception, which callers also catch as
// not found.
void TSyncMetaData::LoadFromFile(const QString& fileName) {
  CheckLoadPreconditions();
  if (!QFile::exists(fileName))
    throw EMetaCacheNotFoundException(
        u"Cannot load metadata from file.  Reason:  File \"%1\" not found."_s.arg(fileName));
  const QString versionMessage =
      u"Cannot load metadata from file.  Reason:  File \"%1\" versions do not match database."_s
          .arg(fileName);
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EMetaCacheVerException(versionMessage);
  // The whole file is read into memory and closed before parsing, so the reader works only on the
  // bytes.
  TMetaCacheReader reader(file.readAll());
  file.close();
  // The header is read inside its own try, so a read error there becomes a version mismatch rather
  // than a corrupt cache.
  try {
    if (!MetaDataCacheHeaderFits(reader.ReadString(), FDatabaseInfo))
      throw EMetaCacheVerException(versionMessage);
  } catch (const EMetaCacheReadError&) {
    throw EMetaCacheVerException(versionMessage);
  }

  try {
    // Tables are added as they load. On any failure below, Clear runs before the exception leaves,
    // so loaded tables do not stay behind.
    const std::int32_t count = reader.ReadInteger();
    for (std::int32_t i = 0; i < count; ++i) {
      auto table = std::make_unique<TSyncTableDef>(this, QString());
      table->LoadFromReader(reader);
      AddLoadedTable(std::move(table));
    }
    // Bytes left after the counted tables count as damage, so a file with trailing data is rebuilt
    // just like one cut short.
    if (!reader.AtEnd())
      throw EMetaCacheReadError(u"Unexpected data after the last table at offset %1"_s.arg(
          QString::number(reader.Position())));
    // This source type is what the validator's messages and the dump's first line print for this
    // metadata.
    FSourceType = u"file"_s;
    EnableRefreshOnAllTables();
  } catch (const EDeveloperException&) {
    Clear();
    throw;
  } catch (const Exception& e) {
    // Deviation: a body that cannot be read makes the cache count as missing, so it is rebuilt
    // from the catalogue instead of failing this and every later run.
    Clear();
    throw EMetaCacheCorruptException(
        u"Cannot load metadata from file.  Reason:  File \"%1\" cannot be read (%2)."_s.arg(
            fileName, e.Message()));
  }
}

}  // namespace qvpsync
