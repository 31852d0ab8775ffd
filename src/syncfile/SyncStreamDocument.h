#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <variant>

#include "syncfile/SyncHeaderInfo.h"
#include "syncfile/SyncRecordBlocks.h"
#include "syncfile/SyncStreamConsts.h"
#include "syncfile/SyncStreamTableDef.h"

namespace qvpsync {

class TSyncStreamReader;
class TSyncStreamWriter;

// One record of the records section, its block kept as bytes.
struct TSyncStreamRecord {
  std::int32_t LogNo = 0;
  QString TableName;
  std::uint8_t OpByte = 0;
  bool KeyOnly = false;  // meaningful for inserts and updates only
  QByteArray Block;
  qint64 Offset = 0;       // of the record's Boolean T
  qint64 BlockOffset = 0;  // of the block's first byte

  TOpType Op() const noexcept { return OpTypeFromByte(OpByte); }
  bool HasKeyOnlyFlag() const noexcept { return OpTypeHasKeyOnlyFlag(Op()); }
  bool IsDataBlock() const noexcept { return HasKeyOnlyFlag() && !KeyOnly; }
  bool operator==(const TSyncStreamRecord& other) const {
    return LogNo == other.LogNo && TableName == other.TableName && OpByte == other.OpByte &&
           KeyOnly == other.KeyOnly && Block == other.Block;
  }
};

// A whole sync stream in memory: what a tool shows and what tests compare. Sync Out and Sync In
// write and read streams piecewise through the writer and reader instead.
struct TSyncStreamDocument {
  QString HeaderText;  // as read; WriteTo builds it anew from Header
  TSyncHeaderInfo Header;
  QList<TSyncStreamTableDef> Tables;
  QList<TSyncStreamRecord> Records;
  QStringList RefreshLines;
  QString Terminator = QString::fromUtf16(SyncDataFileTerminator);

  // The definition of a table (exact name), or nullptr.
  const TSyncStreamTableDef* FindTable(QStringView tableName) const;

  // Reads a whole stream. Throws ESyncStreamError for damaged input, including a record whose
  // operation byte leaves its layout unknown (0, 4, above 6), a terminator other than
  // "SYNCDATAFILETERMINATOR" and bytes after the terminator.
  static TSyncStreamDocument ReadFrom(TSyncStreamReader& reader);
  // Writes the whole stream (the header through the writer's stamp source).
  void WriteTo(TSyncStreamWriter& writer) const;
};

// The decoded block of a record: a data block or a key block.
using TSyncDecodedBlock = std::variant<TSyncDataBlock, TSyncKeyBlock>;

// Decodes a record's block with the table's definition (needed for data blocks; for key blocks
// it tells identity keys, GuessKeyLayout). Values stay as in the stream (no time-zone change).
// Throws ESyncStreamError (offsets in the stream) or ESyncFileError.
TSyncDecodedBlock DecodeRecordBlock(const TSyncStreamRecord& record,
                                    const TSyncStreamTableDef* table);

}  // namespace qvpsync
