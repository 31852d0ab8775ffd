/*
 * Reads the sync stream's primitives from a device in little-endian order, either directly or
 * through a read-ahead buffer that is used only for file targets with a non-negative buffer size.
 * Position() is the logical read position: the target's position minus the buffered bytes not yet
 * consumed. FOffsetBase is added to it in every reported offset, so a reader over an embedded
 * block names places in the whole stream. Every length read from the stream is checked against the
 * bytes that remain before anything is allocated. Typed values share one layout: an Int32
 * field-type code, a Boolean null flag where T means null, then the payload when not null;
 * SYNCMODDATETIME values are converted from UTC to the system time zone.
 */
#include "syncfile/SyncStreamReader.h"

#include <QBuffer>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "base/Exception.h"
#include "syncfile/SyncDateTime.h"
#include "syncfile/SyncFileError.h"
#include "syncfile/SyncStreamConsts.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Size of each piece that CopyFrom moves between streams, 64 KiB.
constexpr qint64 CopyChunkSize = 64 * 1024;
// The smallest refresh entry is 14 nullable Integers and one nullable String, each only a one-byte
// null flag when null.
constexpr qint64 RefreshEntryMinimumSize = 15;  // fifteen null flags
// The largest primary-key count a table definition may declare.
constexpr std::int32_t MaxPrimaryKeyCount = 3;

// Formats an offset in decimal and hex, for example 255 as "255 (0xFF)".
QString OffsetText(qint64 offset) {
  return u"%1 (0x%2)"_s.arg(QString::number(offset), QString::number(offset, 16).toUpper());
}

// Case-insensitive, so "SyncModDateTime" also gets the time-zone conversion.
bool IsSyncModDateTime(QStringView fieldName) {
  return fieldName.compare(SyncModDateTimeFieldName, Qt::CaseInsensitive) == 0;
}

}  // namespace

// FBufferSize starts at -1 so that SetBufferSize sees an unbuffered reader, which makes it skip
// giving bytes back and only fill the read-ahead buffer.
TSyncStreamReader::TSyncStreamReader(QIODevice* stream, bool ownsStream, qint64 bufferSize)
    : TBaseSyncStreamHandler(stream, ownsStream), FBufferSize(-1) {
  SetBufferSize(bufferSize);
}

// A negative buffer size switches read-ahead off even when the base flag is on.
bool TSyncStreamReader::IsBuffered() const {
  return TBaseSyncStreamHandler::IsBuffered() && FBufferSize >= 0;
}

qint64 TSyncStreamReader::StreamSize() const {
  // Deviation: the read-ahead buffer holds bytes of the target, so the size is the target's alone.
  return FStream->size();
}

void TSyncStreamReader::SetBufferSize(qint64 bufferSize) {
  const bool wasBuffered = IsBuffered();
  // Unread bytes are handed back to the target while the reader still counts as buffered.
  if (wasBuffered && bufferSize < 0) {
    SetBufferingOff();
  }
  // Any negative size is stored as -1.
  FBufferSize = std::max<qint64>(-1, bufferSize);
  // Refill(0) reads up to FBufferSize bytes ahead at once, or the whole rest of the file when the
  // size is 0.
  if (IsBuffered()) {
    Refill(0);
  }
}

void TSyncStreamReader::SetBufferingOff() {
  // Deviation: read-ahead bytes not yet consumed are given back to the target by moving its
  // position back, so reading goes on where it stood; they are never appended to the file read.
  if (FBufferStream.Unread() > 0) {
    // For example, with the target at 5000 and 200 bytes unread, this seeks back to 4800, the next
    // byte a caller would have read.
    FStream->seek(FStream->pos() - FBufferStream.Unread());
  }
  FBufferStream.Clear();
}

void TSyncStreamReader::ResetStreamPosition() {
  // Deviation: the read-ahead buffer is dropped rather than rewound; rewound, it would hold bytes
  // from the middle of the file at the position of its start.
  FStream->seek(0);
  FBufferStream.Clear();
}

// Clamped at 0 so that a position past the end never yields a negative count.
qint64 TSyncStreamReader::TargetRemaining() const {
  return std::max<qint64>(0, FStream->size() - FStream->pos());
}

// For example, with the target at 4104 and 4000 unread buffered bytes, the position is 104.
qint64 TSyncStreamReader::Position() const {
  return FStream->pos() - (IsBuffered() ? FBufferStream.Unread() : 0);
}

qint64 TSyncStreamReader::BytesRemaining() const {
  return TargetRemaining() + (IsBuffered() ? FBufferStream.Unread() : 0);
}

void TSyncStreamReader::AppendFromTarget(qint64 size) {
  const qint64 oldSize = FBufferStream.Size();
  // Grown first so the device reads straight into the buffer's storage, then shrunk to what
  // actually arrived (read returns -1 on error, clamped to 0) so no uninitialised bytes stay in
  // the buffer.
  FBufferStream.Data.resize(oldSize + size);
  const qint64 got = FStream->read(FBufferStream.Data.data() + oldSize, size);
  FBufferStream.Data.resize(oldSize + std::max<qint64>(0, got));
  // A short read is an error here because Refill has already checked that enough bytes remain.
  if (got != size) {
    throw ESyncStreamError(u"Reading the sync stream failed at offset %1: %2"_s.arg(
                               OffsetText(FOffsetBase + FStream->pos()), FStream->errorString()),
                           FOffsetBase + FStream->pos());
  }
}

void TSyncStreamReader::Refill(qint64 needed) {
  // Returns at once when enough bytes are unread; a needed of 0 always refills.
  if (needed > 0 && FBufferStream.Unread() >= needed) {
    return;
  }
  // Keep the unread bytes, at the front.
  FBufferStream.Data.remove(0, FBufferStream.Position);
  FBufferStream.Position = 0;
  const qint64 rest = TargetRemaining();
  // Even the whole rest of the file cannot satisfy the request.
  if (FBufferStream.Size() + rest < needed) {
    throw EDeveloperException(u"NextReadSize is too big."_s);
  }
  // BufferSize() + needed bytes, or the whole rest of the file when less remains (always for 0).
  const qint64 chunk = FBufferSize > std::numeric_limits<qint64>::max() - needed
                           ? std::numeric_limits<qint64>::max()
                           : FBufferSize + needed;
  // For example, with FBufferSize 4096, needed 8 and 3 unread bytes, chunk is 4104; since 3 <
  // 4104, up to 4104 more bytes are appended, fewer near the end of the file.
  if (FBufferSize == 0) {
    AppendFromTarget(rest);
  } else if (FBufferStream.Size() < chunk) {
    AppendFromTarget(std::min(chunk, rest));
  }
}

void TSyncStreamReader::ReadRaw(void* out, qint64 size, QStringView what) {
  // A zero or negative size reads nothing.
  if (size <= 0) {
    return;
  }
  // Most reads are served from the read-ahead buffer as it stands; only the others ask the
  // target for its size, which costs a system call.
  if (!IsBuffered() || size > FBufferStream.Unread()) {
    // BytesRemaining also counts unread buffered bytes, so a read that spans the buffer and the
    // target is judged as a whole.
    const qint64 remaining = BytesRemaining();
    if (size > remaining) {
      // Deviation: a stream cut short is a data error naming the place, in every mode.
      const qint64 at = FOffsetBase + Position();
      throw ESyncStreamError(
          u"The sync stream is cut short: %1 needs %2 bytes at offset %3, but "
          u"only %4 remain."_s.arg(what.toString(), QString::number(size), OffsetText(at),
                                   QString::number(remaining)),
          at);
    }
    // Without read-ahead the bytes go directly into the caller's memory.
    if (!IsBuffered()) {
      const qint64 at = FOffsetBase + Position();
      if (FStream->read(static_cast<char*>(out), size) != size) {
        throw ESyncStreamError(u"Reading the sync stream failed at offset %1: %2"_s.arg(
                                   OffsetText(at), FStream->errorString()),
                               at);
      }
      return;
    }
    // Refill keeps the unread bytes and appends from the target until at least size bytes are
    // unread.
    Refill(size);
  }
  std::memcpy(out, FBufferStream.Data.constData() + FBufferStream.Position,
              static_cast<std::size_t>(size));
  FBufferStream.Position += size;
}

template <typename T>
T TSyncStreamReader::ReadLittleEndian(QStringView what) {
  T value{};
  // The raw bytes land in the value unchanged; qFromLittleEndian swaps them only on big-endian
  // hosts.
  ReadRaw(&value, sizeof value, what);
  return qFromLittleEndian(value);
}

// Divides instead of multiplying so that huge lengths cannot overflow. For example, a String count
// of 1000 (unit 2) with 1999 bytes left fails, because 1000 > 1999 / 2 = 999.
void TSyncStreamReader::CheckLength(qint64 length, qint64 unitSize, qint64 at,
                                    QStringView what) const {
  // Deviation: lengths are checked against what remains before anything is allocated.
  if (length < 0) {
    throw ESyncStreamError(
        u"The sync stream is damaged: the %1 at offset %2 is %3, which is "
        u"negative."_s.arg(what.toString(), OffsetText(at), QString::number(length)),
        at);
  }
  // A length the buffer already covers passes without asking the target for its size.
  if (IsBuffered() && length <= FBufferStream.Unread() / unitSize) {
    return;
  }
  const qint64 remaining = BytesRemaining();
  if (length > remaining / unitSize) {
    throw ESyncStreamError(
        u"The sync stream is damaged: the %1 at offset %2 is %3, more than the %4 "
        u"bytes that remain can hold."_s.arg(what.toString(), OffsetText(at),
                                             QString::number(length), QString::number(remaining)),
        at);
  }
}

bool TSyncStreamReader::ReadBoolean() {
  // The offset is taken before the byte so that the error points at the bad byte itself.
  const qint64 at = FOffsetBase + Position();
  char byte = 0;
  ReadRaw(&byte, 1, u"a Boolean");
  // Only the ASCII bytes 'T' and 'F' are valid; any other byte is shown as a character in the
  // error.
  if (byte == 'T') {
    return true;
  }
  if (byte == 'F') {
    return false;
  }
  throw ESyncStreamError(u"ReadBoolean Error.  Reason: Invalid Value (Value=\"%1\")"_s.arg(
                             QChar(char16_t(static_cast<unsigned char>(byte)))),
                         at);
}

std::uint8_t TSyncStreamReader::ReadByte() {
  std::uint8_t value = 0;
  ReadRaw(&value, 1, u"a Byte");
  return value;
}

std::int16_t TSyncStreamReader::ReadShortInt() {
  return ReadLittleEndian<std::int16_t>(u"a ShortInt");
}

std::int32_t TSyncStreamReader::ReadInteger() {
  return ReadLittleEndian<std::int32_t>(u"an Integer");
}

std::int64_t TSyncStreamReader::ReadInt64() {
  return ReadLittleEndian<std::int64_t>(u"an Int64");
}

double TSyncStreamReader::ReadDouble() {
  // The eight bytes are converted as an integer and then reinterpreted as a double; ReadDateTime
  // does the same for day counts.
  return std::bit_cast<double>(ReadLittleEndian<std::uint64_t>(u"a Double"));
}

double TSyncStreamReader::ReadDateTime() {
  return std::bit_cast<double>(ReadLittleEndian<std::uint64_t>(u"a DateTime"));
}

std::int64_t TSyncStreamReader::ReadCurrency() {
  // Returned as the raw 64-bit integer read from the stream.
  return ReadLittleEndian<std::int64_t>(u"a Currency");
}

QString TSyncStreamReader::ReadString() {
  // This is the offset of the length prefix, reported if the count is negative or too large.
  const qint64 at = FOffsetBase + Position();
  // The count is in UTF-16 code units, two bytes each.
  const std::int32_t count = ReadInteger();
  CheckLength(count, 2, at, u"String length");
  // A zero count gives an empty QString without reading any further.
  if (count == 0) {
    return {};
  }
  QString value(count, Qt::Uninitialized);
  // Characters are read straight into the string's storage, which was sized to count code units.
  ReadRaw(value.data(), qint64(count) * 2, u"a String");
  if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
    qFromLittleEndian<char16_t>(value.data(), count, value.data());
  }
  return value;
}

QByteArray TSyncStreamReader::ReadMemoryBlock() {
  const qint64 at = FOffsetBase + Position();
  // An Int32 byte count, followed by that many bytes.
  const std::int32_t size = ReadInteger();
  CheckLength(size, 1, at, u"MemoryBlock size");
  return ReadBytes(size, u"a MemoryBlock");
}

QByteArray TSyncStreamReader::ReadBytes(qint64 size, QStringView what) {
  // Checked here too, so callers that pass their own length, such as a record block's, never
  // allocate beyond what remains.
  CheckLength(size, 1, FOffsetBase + Position(), what);
  QByteArray bytes(size, Qt::Uninitialized);
  ReadRaw(bytes.data(), size, what);
  return bytes;
}

std::int32_t TSyncStreamReader::ReadDataFieldType() {
  return ReadInteger();
}

std::optional<QString> TSyncStreamReader::ReadFieldAsString() {
  // The stream's type code is read and discarded, not compared with the type this reader expects.
  ReadDataFieldType();
  // A true Boolean marks a null value, which leaves no payload in the stream.
  if (ReadBoolean()) {
    return std::nullopt;
  }
  return ReadString();
}

std::optional<std::int16_t> TSyncStreamReader::ReadFieldAsShort() {
  ReadDataFieldType();
  if (ReadBoolean()) {
    return std::nullopt;
  }
  return ReadShortInt();
}

std::optional<std::int32_t> TSyncStreamReader::ReadFieldAsInteger() {
  ReadDataFieldType();
  if (ReadBoolean()) {
    return std::nullopt;
  }
  return ReadInteger();
}

std::optional<double> TSyncStreamReader::ReadFieldAsDouble() {
  ReadDataFieldType();
  if (ReadBoolean()) {
    return std::nullopt;
  }
  return ReadDouble();
}

std::optional<std::int64_t> TSyncStreamReader::ReadFieldAsCurrency() {
  ReadDataFieldType();
  if (ReadBoolean()) {
    return std::nullopt;
  }
  return ReadCurrency();
}

std::optional<double> TSyncStreamReader::ReadFieldAsDateTime(QStringView fieldName) {
  ReadDataFieldType();
  if (ReadBoolean()) {
    return std::nullopt;
  }
  const double value = ReadDateTime();
  // Only SYNCMODDATETIME is shifted from UTC to the reader's time zone; other date-times stay as
  // stored.
  return IsSyncModDateTime(fieldName) ? UtcDayCountToLocal(value, TimeZone()) : value;
}

std::optional<QByteArray> TSyncStreamReader::ReadFieldAsBlob() {
  ReadDataFieldType();
  if (ReadBoolean()) {
    return std::nullopt;
  }
  return ReadMemoryBlock();
}

// The code decides the payload layout. For example, ftInteger reads 4 bytes, ftString reads an
// Int32 count and then UTF-16 text, and the three blob kinds read a MemoryBlock that keeps their
// code. Codes outside this switch are a developer error.
void TSyncStreamReader::DecodePayload(std::int32_t code, TSyncValue& value, QStringView fieldName) {
  switch (code) {
    case FieldType::ftString:
      value = TSyncValue::FromString(ReadString());
      break;
    case FieldType::ftSmallint:
      value = TSyncValue::FromShort(ReadShortInt());
      break;
    case FieldType::ftInteger:
      value = TSyncValue::FromInteger(ReadInteger());
      break;
    case FieldType::ftFloat:
      value = TSyncValue::FromDouble(ReadDouble());
      break;
    case FieldType::ftCurrency:
      value = TSyncValue::FromCurrency(ReadCurrency());
      break;
    case FieldType::ftDateTime: {
      const double dayCount = ReadDateTime();
      value = TSyncValue::FromDateTime(
          IsSyncModDateTime(fieldName) ? UtcDayCountToLocal(dayCount, TimeZone()) : dayCount);
      break;
    }
    case FieldType::ftBlob:
    case FieldType::ftMemo:
    case FieldType::ftWideMemo:
      value = TSyncValue::FromBytes(code, ReadMemoryBlock());
      break;
    default:
      throw EDeveloperException(u"No payload for field-type code %1"_s.arg(code));
  }
}

TSyncValue TSyncStreamReader::ReadTypedValueAs(std::int32_t code, QStringView fieldName) {
  // The code comes from the caller, not the stream; the stream's own code is read next and
  // ignored.
  if (!TSyncValue::IsKnownCode(code)) {
    throw EDeveloperException(u"ReadTypedValueAs: %1 is not a typed-value code"_s.arg(code));
  }
  ReadDataFieldType();
  // Starts as a typed null, so a null flag still returns a value that carries the code.
  TSyncValue value = TSyncValue::Null(code);
  if (!ReadBoolean()) {
    DecodePayload(code, value, fieldName);
  }
  return value;
}

TSyncValue TSyncStreamReader::ReadField(QStringView fieldName) {
  const qint64 at = FOffsetBase + Position();
  const std::int32_t code = ReadDataFieldType();
  // Here the code comes from the stream, so an unknown one is a data error reported at the code's
  // offset.
  if (!TSyncValue::IsKnownCode(code)) {
    throw ESyncStreamError(
        u"Cannot read field.  Reason:  Unknown FieldType.  FieldName=\"%1\"  FieldType=\"%2\""_s
            .arg(fieldName.toString(), QString::number(code)),
        at);
  }
  TSyncValue value = TSyncValue::Null(code);
  if (!ReadBoolean()) {
    DecodePayload(code, value, fieldName);
  }
  return value;
}

void TSyncStreamReader::SkipField() {
  const qint64 at = FOffsetBase + Position();
  const std::int32_t code = ReadDataFieldType();
  // Deviation: a wide memo (39) is skipped like the other codes a reader accepts, instead of
  // failing a stream that is valid.
  if (!TSyncValue::IsKnownCode(code)) {
    throw ESyncStreamError(
        u"Cannot read field.  Reason:  Unknown FieldType.  FieldType=\"%1\""_s.arg(code), at);
  }
  // The payload is decoded and dropped; the empty field name means no time-zone conversion is
  // done.
  if (!ReadBoolean()) {
    TSyncValue ignored;
    DecodePayload(code, ignored, {});
  }
}

QString TSyncStreamReader::ReadHeader(TSyncHeaderInfo& info) {
  info.Reset();
  // The whole header is one String, which is parsed and also returned as read.
  const QString text = ReadString();
  ParseHeaderText(text, info);
  return text;
}

TSyncStreamTableDef TSyncStreamReader::ReadTableDefinition() {
  TSyncStreamTableDef table;
  table.TableName = ReadString();
  const qint64 countAt = FOffsetBase + Position();
  // The key count is followed by exactly that many key-name Strings.
  const std::int32_t keyCount = ReadInteger();
  // Deviation: a key count outside 0..3 is refused before any key name is read.
  if (keyCount < 0 || keyCount > MaxPrimaryKeyCount) {
    throw ESyncStreamError(
        u"The sync stream is damaged: table %1 has %2 primary-key fields at "
        u"offset %3 (0 to 3 are possible)."_s.arg(table.TableName, QString::number(keyCount),
                                                  OffsetText(countAt)),
        countAt);
  }
  for (std::int32_t i = 0; i < keyCount; ++i) {
    table.PrimaryKeys.append(ReadString());
  }
  const qint64 listAt = FOffsetBase + Position();
  QString problem;
  // The field list arrives as one String; the parser returns nothing on failure and puts its
  // reason in problem.
  auto fields = ParseFieldListText(ReadString(), problem);
  if (!fields) {
    throw ESyncStreamError(
        u"The sync stream is damaged: in the field list of table %1 at offset "
        u"%2, %3."_s.arg(table.TableName, OffsetText(listAt), problem),
        listAt);
  }
  table.Fields = std::move(*fields);
  AssignSpecialRules(table);
  return table;
}

qint64 TSyncStreamReader::ReadBlockLength() {
  const qint64 at = FOffsetBase + Position();
  // Record block lengths are Int64, unlike the Int32 sizes of Strings and MemoryBlocks.
  const std::int64_t length = ReadInt64();
  CheckLength(length, 1, at, u"record block length");
  return length;
}

void TSyncStreamReader::ReadRefreshSyncRecList(QStringList& lines) {
  lines.clear();
  const qint64 at = FOffsetBase + Position();
  const std::int32_t count = ReadInteger();
  // Bounds count by the smallest entry (15 bytes) before reserve, so a huge count in a short
  // stream throws instead of allocating.
  CheckLength(count, RefreshEntryMinimumSize, at, u"refresh-list count");
  lines.reserve(count);
  for (std::int32_t i = 0; i < count; ++i) {
    QString line;
    // Each of the 14 Integer slots is a null flag followed, when not null, by the value, and every
    // slot ends with a tab, so a null slot stays empty. For example, 5 followed by 13 nulls and a
    // null String gives "5" and 14 tabs.
    for (int p = 0; p < 14; ++p) {
      if (!ReadBoolean()) {
        line += QString::number(ReadInteger());
      }
      line += u'\t';
    }
    // The last slot is a nullable String, with no tab after it.
    if (!ReadBoolean()) {
      line += ReadString();
    }
    lines.append(line);
  }
}

// Appends count bytes from source onto the end of this reader's memory target in 64 KiB pieces,
// then restores the position so reading here goes on unchanged. A QBuffer target is never
// buffered, so the read-ahead buffer is not affected.
void TSyncStreamReader::CopyFrom(TSyncStreamReader& source, qint64 count) {
  auto* buffer = qobject_cast<QBuffer*>(FStream);
  if (buffer == nullptr) {
    throw EDeveloperException(u"CopyFrom needs a memory stream as target."_s);
  }
  // Checked in source before anything is written, so a source too short for count fails without
  // appending.
  source.CheckLength(count, 1, source.FOffsetBase + source.Position(), u"block to copy");
  const qint64 position = buffer->pos();
  buffer->seek(buffer->size());
  QByteArray chunk;
  for (qint64 left = count; left > 0;) {
    const qint64 size = std::min(left, CopyChunkSize);
    chunk.resize(size);
    source.ReadRaw(chunk.data(), size, u"a record block");
    if (buffer->write(chunk) != size) {
      throw ESyncFileError(u"Failed to write all data to stream"_s);
    }
    left -= size;
  }
  buffer->seek(position);
}

void TSyncStreamReader::Clear() {
  if (!IsMemoryStream()) {
    throw EDeveloperException(u"Only a memory stream can be cleared."_s);
  }
  ClearStream();
  // Also drops the read-ahead buffer, which ClearStream leaves alone.
  FBufferStream.Clear();
}

const QTimeZone& TSyncStreamReader::TimeZone() const {
  // The system time zone is looked up on first use and cached for later conversions.
  if (!FTimeZone)
    FTimeZone = QTimeZone::systemTimeZone();
  return *FTimeZone;
}

}  // namespace qvpsync
