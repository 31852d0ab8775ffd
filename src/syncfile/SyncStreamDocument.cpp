/*
 * Holds a whole sync stream in memory and moves it through the stream reader and writer in one
 * fixed order: the header string, then the table definitions ended by a Boolean F, then the
 * records, each opened by a Boolean T and all closed by a final F, then the refresh list and the
 * terminator string. Records keep their blocks as raw bytes along with their absolute offsets.
 * DecodeRecordBlock later parses one block with a fresh reader over a copy of those bytes, so
 * decoding errors still report offsets in the whole stream.
 */
#include "syncfile/SyncStreamDocument.h"

#include <QBuffer>

#include "syncfile/SyncFileError.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncStreamWriter.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

// Linear search with an exact, case-sensitive name match; the returned pointer refers into Tables
// and can be invalidated when that list changes.
const TSyncStreamTableDef* TSyncStreamDocument::FindTable(QStringView tableName) const {
  for (const TSyncStreamTableDef& table : Tables) {
    if (table.TableName == tableName) {
      return &table;
    }
  }
  return nullptr;
}

TSyncStreamDocument TSyncStreamDocument::ReadFrom(TSyncStreamReader& reader) {
  TSyncStreamDocument document;
  document.HeaderText = reader.ReadHeader(document.Header);
  while (reader.ReadBoolean()) {
    document.Tables.append(reader.ReadTableDefinition());
  }
  for (;;) {
    // Taken before the Boolean so that Offset points at the record's T; OffsetBase lets a stream
    // embedded at some offset report absolute positions.
    const qint64 recordAt = reader.OffsetBase() + reader.Position();
    if (!reader.ReadBoolean()) {
      break;
    }
    TSyncStreamRecord record;
    record.Offset = recordAt;
    record.LogNo = reader.ReadInteger();
    record.TableName = reader.ReadString();
    const qint64 opAt = reader.OffsetBase() + reader.Position();
    record.OpByte = reader.ReadByte();
    const TOpType op = record.Op();
    // Bytes 0, 4 and anything above 6 (which OpTypeFromByte turns into 0) leave it unknown whether
    // a key-only flag follows, so reading on would misparse everything after.
    if (op == TOpType::sfopNone || op == TOpType::sfopUndelete) {
      throw ESyncStreamError(
          u"The sync stream is damaged: the record at offset %1 has operation %2, "
          u"which no record carries."_s.arg(QString::number(recordAt),
                                            QString::number(record.OpByte)),
          opAt);
    }
    if (record.HasKeyOnlyFlag()) {
      record.KeyOnly = reader.ReadBoolean();
    }
    // The length is checked against the bytes that remain before ReadBytes allocates the block.
    const qint64 length = reader.ReadBlockLength();
    // Recorded so that DecodeRecordBlock can give its nested reader this offset as its base.
    record.BlockOffset = reader.OffsetBase() + reader.Position();
    record.Block = reader.ReadBytes(length, u"a record block");
    document.Records.append(std::move(record));
  }
  reader.ReadRefreshSyncRecList(document.RefreshLines);
  const qint64 terminatorAt = reader.OffsetBase() + reader.Position();
  document.Terminator = reader.ReadString();
  // Only the exact terminator is accepted; anything else means the sections ended in the wrong
  // place.
  if (document.Terminator != QStringView(SyncDataFileTerminator)) {
    throw ESyncStreamError(u"Invalid data file terminator. Data file processing unsuccessful."_s,
                           terminatorAt);
  }
  ExpectBlockEnd(reader, u"the stream");
  return document;
}

void TSyncStreamDocument::WriteTo(TSyncStreamWriter& writer) const {
  writer.WriteHeader(Header);
  for (const TSyncStreamTableDef& table : Tables) {
    writer.WriteTableDefinition(table);
  }
  // Closes the table list with the F that ReadFrom's loop stops on.
  writer.WriteBoolean(false);
  for (const TSyncStreamRecord& record : Records) {
    writer.WriteBoolean(true);
    writer.WriteInteger(record.LogNo);
    writer.WriteString(record.TableName);
    writer.WriteByte(record.OpByte);
    if (record.HasKeyOnlyFlag()) {
      writer.WriteBoolean(record.KeyOnly);
    }
    // The length goes out as an Int64, matching ReadBlockLength on the reading side.
    writer.WriteInt64(record.Block.size());
    writer.WriteBytes(record.Block);
  }
  writer.WriteBoolean(false);
  writer.WriteRefreshSyncRecList(RefreshLines);
  // Terminator is written as stored, while ReadFrom rejects any value other than
  // SyncDataFileTerminator.
  writer.WriteString(Terminator);
}

TSyncDecodedBlock DecodeRecordBlock(const TSyncStreamRecord& record,
                                    const TSyncStreamTableDef* table) {
  // Copied because QBuffer needs a non-const byte array; the record itself stays untouched.
  QByteArray bytes = record.Block;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  // A QBuffer target is not a file, so this reader reads straight from it with no read-ahead
  // buffer.
  TSyncStreamReader reader(&buffer);
  reader.SetOffsetBase(record.BlockOffset);
  // Only inserts and updates without the key-only flag hold full data, which cannot be parsed
  // without field definitions; deletes and key-only records hold key blocks.
  if (record.IsDataBlock()) {
    if (table == nullptr) {
      throw ESyncStreamError(
          u"The sync stream is damaged: the record at offset %1 holds data of table "
          u"%2, which has no definition."_s.arg(QString::number(record.Offset), record.TableName),
          record.Offset);
    }
    TSyncDataBlock block = ReadDataBlock(reader, *table, TSyncModDateTimeMode::AsInStream);
    ExpectBlockEnd(reader, u"the data block of the record at offset %1"_s.arg(record.Offset));
    return block;
  }
  // Without a definition the key block is still read, just with no layout to tell identity keys.
  const std::optional<TSyncKeyLayout> layout =
      table == nullptr ? std::nullopt : GuessKeyLayout(*table);
  TSyncKeyBlock block = ReadKeyBlock(reader, layout);
  ExpectBlockEnd(reader, u"the key block of the record at offset %1"_s.arg(record.Offset));
  return block;
}

}  // namespace qvpsync
