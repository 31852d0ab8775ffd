#pragma once

#include <QStringList>
#include <QTimeZone>
#include <cstdint>
#include <optional>

#include "syncfile/SyncHeaderInfo.h"
#include "syncfile/SyncStreamHandler.h"
#include "syncfile/SyncStreamTableDef.h"
#include "syncfile/SyncValue.h"

namespace qvpsync {

// Reads a sync stream (docs/formats/sync-stream.md) from its start, strictly forward.
//
// Read-ahead: with a file target, buffering enabled and BufferSize() not negative, reads are
// served from a memory buffer refilled BufferSize() + n bytes at a time; BufferSize() 0 loads the
// whole rest of the file at once; -1 reads straight from the target.
//
// Every length read (String count, MemoryBlock size, block length, list counts) is checked against
// the bytes that remain before anything is allocated. Damaged, cut or hostile input throws
// ESyncStreamError carrying the byte offset; it never reads past the last byte.
class TSyncStreamReader : public TBaseSyncStreamHandler {
public:
  // Requires: `stream` is open for reading and supports random access.
  explicit TSyncStreamReader(QIODevice* stream, bool ownsStream = false, qint64 bufferSize = -1);

  qint64 BufferSize() const noexcept { return FBufferSize; }
  // Values below -1 become -1. A size that is not negative fills the buffer at once.
  void SetBufferSize(qint64 bufferSize);
  bool IsBuffered() const override;
  qint64 StreamSize() const override;
  void ResetStreamPosition() override;

  // Bytes consumed from the target's start, and bytes left to read.
  qint64 Position() const;
  qint64 BytesRemaining() const;
  bool AtEnd() const { return BytesRemaining() == 0; }
  // Added to Position() in error offsets (a record block's offset in its file).
  void SetOffsetBase(qint64 offsetBase) { FOffsetBase = offsetBase; }
  qint64 OffsetBase() const noexcept { return FOffsetBase; }

  // Zone in which SYNCMODDATETIME values are returned (default: the system's).
  // The system's zone is looked up on first use: many short-lived readers never convert.
  const QTimeZone& TimeZone() const;
  void SetTimeZone(const QTimeZone& zone) { FTimeZone = zone; }

  // Primitives. ReadBoolean throws ESyncStreamError
  // "ReadBoolean Error.  Reason: Invalid Value (Value="%1")" for a byte other than T or F.
  bool ReadBoolean();
  std::uint8_t ReadByte();
  std::int16_t ReadShortInt();
  std::int32_t ReadInteger();
  std::int64_t ReadInt64();
  double ReadDouble();
  double ReadDateTime();
  std::int64_t ReadCurrency();
  QString ReadString();
  QByteArray ReadMemoryBlock();
  // `size` raw bytes; `what` names them in an error.
  QByteArray ReadBytes(qint64 size, QStringView what);

  // Typed values: each reads and ignores the code, reads the null flag and decodes the payload as
  // the type of the read (std::nullopt for null).
  std::int32_t ReadDataFieldType();
  std::optional<QString> ReadFieldAsString();
  std::optional<std::int16_t> ReadFieldAsShort();
  std::optional<std::int32_t> ReadFieldAsInteger();
  std::optional<double> ReadFieldAsDouble();
  std::optional<std::int64_t> ReadFieldAsCurrency();
  // A value of a field named SYNCMODDATETIME is converted from UTC to the reader's zone.
  std::optional<double> ReadFieldAsDateTime(QStringView fieldName = {});
  // Blob, memo and wide memo alike.
  std::optional<QByteArray> ReadFieldAsBlob();
  // A typed value decoded as `code` whatever code the stream holds; the result carries `code`.
  TSyncValue ReadTypedValueAs(std::int32_t code, QStringView fieldName = {});
  // The generic reader: decodes by the code read. Throws ESyncStreamError
  // "Cannot read field.  Reason:  Unknown FieldType.  FieldName="%1"  FieldType="%2"".
  TSyncValue ReadField(QStringView fieldName = {});
  // Consumes one typed value. Throws ESyncStreamError
  // "Cannot read field.  Reason:  Unknown FieldType.  FieldType="%1"".
  void SkipField();
  void SkipReadFieldAsString() { (void)ReadFieldAsString(); }
  void SkipReadFieldAsShort() { (void)ReadFieldAsShort(); }
  void SkipReadFieldAsInteger() { (void)ReadFieldAsInteger(); }
  void SkipReadFieldAsDouble() { (void)ReadFieldAsDouble(); }
  void SkipReadFieldAsCurrency() { (void)ReadFieldAsCurrency(); }
  void SkipReadFieldAsDateTime() { (void)ReadFieldAsDateTime(); }
  void SkipReadFieldAsBlob() { (void)ReadFieldAsBlob(); }

  // Structures.
  // Fills `info` from the header String (ParseHeaderText) and returns the text as read.
  QString ReadHeader(TSyncHeaderInfo& info);
  // One table definition after its Boolean T: table name, key count (0 to 3), key names, field
  // list. Special rules are assigned (AssignSpecialRules).
  TSyncStreamTableDef ReadTableDefinition();
  // The Int64 length of a record block, checked against the bytes that remain.
  qint64 ReadBlockLength();
  // Replaces `lines` by the refresh list: fourteen integer positions (empty for null) each
  // followed by a tab, then the text (nothing for null).
  void ReadRefreshSyncRecList(QStringList& lines);

  // Appends `count` bytes read from `source` to this reader's memory target; this reader's
  // position does not move. Requires a memory target (EDeveloperException otherwise).
  void CopyFrom(TSyncStreamReader& source, qint64 count);
  // Empties the memory target (EDeveloperException for any other target).
  void Clear();

protected:
  void SetBufferingOff() override;

private:
  void ReadRaw(void* out, qint64 size, QStringView what);
  template <typename T>
  T ReadLittleEndian(QStringView what);
  void Refill(qint64 needed);
  void AppendFromTarget(qint64 size);
  qint64 TargetRemaining() const;
  void CheckLength(qint64 length, qint64 unitSize, qint64 at, QStringView what) const;
  void DecodePayload(std::int32_t code, TSyncValue& value, QStringView fieldName);

  qint64 FBufferSize;
  qint64 FOffsetBase = 0;
  mutable std::optional<QTimeZone> FTimeZone;
};

}  // namespace qvpsync
