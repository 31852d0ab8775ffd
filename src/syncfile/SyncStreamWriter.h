#pragma once

#include <QByteArrayView>
#include <QStringList>
#include <QTimeZone>
#include <cstdint>
#include <functional>
#include <optional>

#include "syncfile/SyncHeaderInfo.h"
#include "syncfile/SyncStreamConsts.h"
#include "syncfile/SyncStreamHandler.h"
#include "syncfile/SyncStreamTableDef.h"
#include "syncfile/SyncValue.h"

namespace qvpsync {

// Writes a sync stream (docs/formats/sync-stream.md) into its target, little-endian.
//
// Buffered (file target, buffering enabled), every write first calls OnSizeChange with its byte
// count, then goes into the memory buffer; FlushBuffer() moves the buffer into the file. The
// owner of the writers bounds their memory together (TSyncBufferBudget). Nothing is flushed on
// destruction: call FlushBuffer() before, or the buffered bytes are dropped.
//
// Every write throws ESyncFileError "Failed to write all data to stream" when the target takes
// fewer bytes than given (a full disk shows at FlushBuffer, which flushes the file too).
class TSyncStreamWriter : public TBaseSyncStreamHandler {
public:
  using TSizeChangeEvent = std::function<void(TSyncStreamWriter& sender, qint64 byteCount)>;

  explicit TSyncStreamWriter(QIODevice* stream, bool ownsStream = false);

  const TSizeChangeEvent& OnSizeChange() const noexcept { return FOnSizeChange; }
  void SetOnSizeChange(TSizeChangeEvent handler) { FOnSizeChange = std::move(handler); }

  // Zone of the local SYNCMODDATETIME values (default: the system's, which honours TZ).
  // The system's zone is looked up on first use, not per writer.
  const QTimeZone& TimeZone() const;
  void SetTimeZone(const QTimeZone& zone) { FTimeZone = zone; }
  // Source of DATETIME and SYNCVEREXE of WriteHeader (default: CurrentHeaderStamp).
  void SetHeaderStampSource(THeaderStampSource source) { FHeaderStampSource = std::move(source); }

  // Primitives.
  void WriteBoolean(bool value);
  void WriteByte(std::uint8_t value);
  void WriteShortInt(std::int16_t value);
  void WriteInteger(std::int32_t value);
  void WriteInt64(std::int64_t value);
  void WriteDouble(double value);
  void WriteDateTime(double dayCount);
  void WriteCurrency(std::int64_t scaledBy10000);
  void WriteString(QStringView value);
  void WriteMemoryStream(QByteArrayView bytes);  // Integer size, then the bytes
  void WriteBytes(QByteArrayView bytes);         // the bytes alone

  // Typed values: Integer code, Boolean is-null, payload when not null.
  void WriteDataFieldType(std::int32_t code);  // the code modulo 128
  void WriteFieldAsString(const std::optional<QString>& value);
  void WriteFieldAsShort(std::optional<std::int16_t> value);
  void WriteFieldAsInteger(std::optional<std::int32_t> value);
  void WriteFieldAsDouble(std::optional<double> value);
  void WriteFieldAsCurrency(std::optional<std::int64_t> scaledBy10000);
  // A value of a field named SYNCMODDATETIME is a local time and is written as UTC.
  void WriteFieldAsDateTime(std::optional<double> dayCount, QStringView fieldName = {});
  void WriteFieldAsBlob(const std::optional<QByteArray>& value);      // code 15
  void WriteFieldAsMemo(const std::optional<QByteArray>& value);      // code 16
  void WriteFieldAsWideMemo(const std::optional<QByteArray>& value);  // code 39
  // Code 16 without a final zero byte of the content. Requires a memo value (code 16, 18 or 39);
  // throws ESyncFileError "Cannot write memo field data.  Reason:  Unknown class (Classname="%1")".
  void WriteFieldAsMemoWONullTerm(const TSyncValue& value);
  // Any typed value, by its own code (SYNCMODDATETIME converted as above).
  void WriteTypedValue(const TSyncValue& value, QStringView fieldName = {});

  // Structures.
  void WriteHeader(const TSyncHeaderInfo& info);
  void WriteFieldNames(const TSyncStreamTableDef& table);  // the field list as one String
  // Boolean T, table name, key count, key names, field list.
  void WriteTableDefinition(const TSyncStreamTableDef& table);
  // Boolean T, Integer log number, String table name, operation Byte of the letter.
  void WriteSyncLogToStream(std::int32_t logNo, QStringView tableName, QStringView actionLetter);
  // The operation Byte of a letter; throws ESyncFileError for a letter other than I, U, D, E, F.
  void WriteAction(QStringView actionLetter);
  // A whole record: WriteSyncLogToStream, the key-only flag for inserts and updates, Int64 block
  // length and the block.
  void WriteRecord(std::int32_t logNo, QStringView tableName, TOpType op, bool keyOnly,
                   QByteArrayView block);
  // Each line: fourteen integer positions and a text, separated by tabs; an empty position is
  // null. Throws ESyncFileError for a line of another shape, EConvertError for a position that is
  // not a decimal integer.
  void WriteRefreshSyncRecList(const QStringList& lines);
  void WriteTerminator();

  // Appends `count` bytes of `source` from its current position (its file, then its buffer).
  // Requires: the source's target is readable. Throws ESyncFileError when it has fewer bytes.
  void CopyFromSyncStream(TBaseSyncStreamHandler& source, qint64 count);
  // Moves a non-empty buffer into the file and flushes the file.
  void FlushBuffer();

protected:
  void SetBufferingOff() override;

private:
  void Write(const void* data, qint64 size);
  void WriteToTarget(const char* data, qint64 size);
  template <typename T>
  void WriteLittleEndian(T value);

  TSizeChangeEvent FOnSizeChange;
  mutable std::optional<QTimeZone> FTimeZone;
  THeaderStampSource FHeaderStampSource;
};

// Bounds the memory of all buffered writers of a run: each size event adds its byte count to a
// running total while the total stays below the buffer size; otherwise every writer of the run
// is flushed (through the callback) and the total restarts at 0 without the pending bytes.
class TSyncBufferBudget {
public:
  static constexpr qint64 DefaultBufferSize = 16'777'216;

  // Negative buffer sizes count as 0 (every write flushes).
  TSyncBufferBudget(qint64 bufferSize, std::function<void()> flushAll);

  // The handler to give every writer of the run as OnSizeChange.
  TSyncStreamWriter::TSizeChangeEvent Handler();
  void OnSizeChange(TSyncStreamWriter& sender, qint64 byteCount);

  qint64 TotalBufferSize() const noexcept { return FTotalBufferSize; }
  qint64 BufferSize() const noexcept { return FBufferSize; }

private:
  qint64 FBufferSize;
  qint64 FTotalBufferSize = 0;
  std::function<void()> FFlushAll;
};

}  // namespace qvpsync
