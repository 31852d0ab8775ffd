/*
 * Writes sync-stream data in little-endian order. Every primitive goes through Write, which sends
 * the bytes straight to the target or, when buffered, first reports the byte count to OnSizeChange
 * and then appends to the memory buffer. A typed value is a code, a null flag and then a payload;
 * headers, table definitions, records, refresh lists and the terminator are all built from the
 * primitives. TSyncBufferBudget supplies an OnSizeChange handler that calls a flush callback once
 * the writers' combined pending bytes reach its limit. CopyFromSyncStream copies raw bytes from
 * another handler's file and then its buffer.
 */
#include "syncfile/SyncStreamWriter.h"

#include <QFileDevice>
#include <QtEndian>
#include <bit>
#include <cstring>

#include "base/Exception.h"
#include "syncfile/SyncDateTime.h"
#include "syncfile/SyncFileError.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The source file is read at most 64 KiB at a time, so a large copy never holds the whole range in
// memory.
constexpr qint64 CopyChunkSize = 64 * 1024;

[[noreturn]] void RaiseShortWrite() {
  throw ESyncFileError(u"Failed to write all data to stream"_s);
}

bool IsSyncModDateTime(QStringView fieldName) {
  return fieldName.compare(SyncModDateTimeFieldName, Qt::CaseInsensitive) == 0;
}

bool IsMemoCode(std::int32_t code) {
  return code == FieldType::ftMemo || code == FieldType::ftFmtMemo || code == FieldType::ftWideMemo;
}

}  // namespace

TSyncStreamWriter::TSyncStreamWriter(QIODevice* stream, bool ownsStream)
    : TBaseSyncStreamHandler(stream, ownsStream), FHeaderStampSource(&CurrentHeaderStamp) {}

void TSyncStreamWriter::WriteToTarget(const char* data, qint64 size) {
  // QIODevice::write returns the count taken or -1; anything other than `size` counts as a short
  // write.
  if (size > 0 && FStream->write(data, size) != size) {
    RaiseShortWrite();
  }
}

void TSyncStreamWriter::Write(const void* data, qint64 size) {
  if (size <= 0) {
    return;
  }
  if (!IsBuffered()) {
    WriteToTarget(static_cast<const char*>(data), size);
    return;
  }
  // Throwing here, before the append, leaves the buffer unchanged.
  if (!FOnSizeChange) {
    throw EDeveloperException(u"OnSizeChange not assigned"_s);
  }
  // The handler runs before the bytes are appended, so any flush it triggers happens before this
  // write lands in the buffer.
  FOnSizeChange(*this, size);
  FBufferStream.Data.append(static_cast<const char*>(data), size);
}

template <typename T>
void TSyncStreamWriter::WriteLittleEndian(T value) {
  // The stream is little-endian whatever the host; on a little-endian host this is a no-op.
  const T le = qToLittleEndian(value);
  Write(&le, sizeof le);
}

void TSyncStreamWriter::WriteBoolean(bool value) {
  const char byte = value ? 'T' : 'F';
  Write(&byte, 1);
}

void TSyncStreamWriter::WriteByte(std::uint8_t value) {
  Write(&value, 1);
}

void TSyncStreamWriter::WriteShortInt(std::int16_t value) {
  WriteLittleEndian(value);
}

void TSyncStreamWriter::WriteInteger(std::int32_t value) {
  WriteLittleEndian(value);
}

void TSyncStreamWriter::WriteInt64(std::int64_t value) {
  WriteLittleEndian(value);
}

void TSyncStreamWriter::WriteDouble(double value) {
  // The double's bits are swapped as one 64-bit integer, so the IEEE layout reaches the stream
  // unchanged.
  WriteLittleEndian(std::bit_cast<std::uint64_t>(value));
}

void TSyncStreamWriter::WriteDateTime(double dayCount) {
  WriteDouble(dayCount);
}

void TSyncStreamWriter::WriteCurrency(std::int64_t scaledBy10000) {
  WriteInt64(scaledBy10000);
}

void TSyncStreamWriter::WriteString(QStringView value) {
  // The Int32 prefix counts UTF-16 units, not bytes: "ab" writes 2 and then 4 bytes.
  if (value.size() > INT32_MAX) {
    throw ESyncFileError(
        u"A string of %1 characters is too long for a sync stream."_s.arg(value.size()));
  }
  WriteInteger(static_cast<std::int32_t>(value.size()));
  if (value.isEmpty()) {
    return;
  }
  // On a little-endian host the string's UTF-16 storage already matches the stream layout;
  // otherwise the units are swapped into a temporary copy.
  if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
    Write(value.utf16(), value.size() * 2);
  } else {
    QByteArray units(value.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(value.utf16(), value.size(), units.data());
    Write(units.constData(), units.size());
  }
}

void TSyncStreamWriter::WriteMemoryStream(QByteArrayView bytes) {
  // The size prefix is an Int32 byte count, so anything larger cannot be described.
  if (bytes.size() > INT32_MAX) {
    throw ESyncFileError(u"A value of %1 bytes is too long for a sync stream."_s.arg(bytes.size()));
  }
  WriteInteger(static_cast<std::int32_t>(bytes.size()));
  Write(bytes.data(), bytes.size());
}

void TSyncStreamWriter::WriteBytes(QByteArrayView bytes) {
  Write(bytes.data(), bytes.size());
}

void TSyncStreamWriter::WriteDataFieldType(std::int32_t code) {
  // Only the low part of the code is kept, so 143 is written as 15.
  WriteInteger(code % 128);
}

void TSyncStreamWriter::WriteFieldAsString(const std::optional<QString>& value) {
  WriteDataFieldType(FieldType::ftString);
  // The flag is T for null and F for a present value, and a null value is followed by no payload.
  WriteBoolean(!value);
  if (value) {
    WriteString(*value);
  }
}

void TSyncStreamWriter::WriteFieldAsShort(std::optional<std::int16_t> value) {
  WriteDataFieldType(FieldType::ftSmallint);
  WriteBoolean(!value);
  if (value) {
    WriteShortInt(*value);
  }
}

void TSyncStreamWriter::WriteFieldAsInteger(std::optional<std::int32_t> value) {
  WriteDataFieldType(FieldType::ftInteger);
  WriteBoolean(!value);
  if (value) {
    WriteInteger(*value);
  }
}

void TSyncStreamWriter::WriteFieldAsDouble(std::optional<double> value) {
  WriteDataFieldType(FieldType::ftFloat);
  WriteBoolean(!value);
  if (value) {
    WriteDouble(*value);
  }
}

void TSyncStreamWriter::WriteFieldAsCurrency(std::optional<std::int64_t> scaledBy10000) {
  WriteDataFieldType(FieldType::ftCurrency);
  WriteBoolean(!scaledBy10000);
  if (scaledBy10000) {
    WriteCurrency(*scaledBy10000);
  }
}

void TSyncStreamWriter::WriteFieldAsDateTime(std::optional<double> dayCount,
                                             QStringView fieldName) {
  WriteDataFieldType(FieldType::ftDateTime);
  WriteBoolean(!dayCount);
  if (dayCount) {
    // The field name is compared ignoring case; the value is converted from TimeZone() to UTC.
    WriteDateTime(IsSyncModDateTime(fieldName) ? LocalDayCountToUtc(*dayCount, TimeZone())
                                               : *dayCount);
  }
}

void TSyncStreamWriter::WriteFieldAsBlob(const std::optional<QByteArray>& value) {
  WriteDataFieldType(FieldType::ftBlob);
  WriteBoolean(!value);
  if (value) {
    WriteMemoryStream(*value);
  }
}

void TSyncStreamWriter::WriteFieldAsMemo(const std::optional<QByteArray>& value) {
  WriteDataFieldType(FieldType::ftMemo);
  WriteBoolean(!value);
  if (value) {
    WriteMemoryStream(*value);
  }
}

void TSyncStreamWriter::WriteFieldAsWideMemo(const std::optional<QByteArray>& value) {
  WriteDataFieldType(FieldType::ftWideMemo);
  WriteBoolean(!value);
  if (value) {
    WriteMemoryStream(*value);
  }
}

void TSyncStreamWriter::WriteFieldAsMemoWONullTerm(const TSyncValue& value) {
  // Code 18 (ftFmtMemo) is accepted but written as code 16.
  if (!IsMemoCode(value.Code())) {
    throw ESyncFileError(
        u"Cannot write memo field data.  Reason:  Unknown class (Classname=\"%1\")"_s.arg(
            FieldTypeName(value.Code())));
  }
  if (value.IsNull()) {
    WriteFieldAsMemo(std::nullopt);
    return;
  }
  QByteArray content = value.AsBytes();
  // Only one final zero byte is removed: "ab\0\0" becomes "ab\0".
  if (content.endsWith('\0')) {
    content.chop(1);
  }
  WriteFieldAsMemo(content);
}

void TSyncStreamWriter::WriteTypedValue(const TSyncValue& value, QStringView fieldName) {
  const std::int32_t code = value.Code();
  // The code is checked before the null test, so a null value with an unknown code still throws.
  if (!TSyncValue::IsKnownCode(code)) {
    throw EDeveloperException(u"A typed value needs a field-type code; %1 is none."_s.arg(code));
  }
  // A null value keeps its own code and is written with no payload.
  if (value.IsNull()) {
    WriteDataFieldType(code);
    WriteBoolean(true);
    return;
  }
  switch (code) {
    case FieldType::ftString:
      WriteFieldAsString(value.AsString());
      break;
    case FieldType::ftSmallint:
      WriteFieldAsShort(value.AsShort());
      break;
    case FieldType::ftInteger:
      WriteFieldAsInteger(value.AsInteger());
      break;
    case FieldType::ftFloat:
      WriteFieldAsDouble(value.AsDouble());
      break;
    case FieldType::ftCurrency:
      WriteFieldAsCurrency(value.AsCurrency());
      break;
    case FieldType::ftDateTime:
      WriteFieldAsDateTime(value.AsDateTime(), fieldName);
      break;
    case FieldType::ftBlob:
      WriteFieldAsBlob(value.AsBytes());
      break;
    case FieldType::ftMemo:
      WriteFieldAsMemo(value.AsBytes());
      break;
    case FieldType::ftWideMemo:
      WriteFieldAsWideMemo(value.AsBytes());
      break;
    default:
      break;
  }
}

void TSyncStreamWriter::WriteHeader(const TSyncHeaderInfo& info) {
  // The stamp source is called for each header, so replacing it changes the DATETIME and
  // SYNCVEREXE written.
  WriteString(BuildHeaderText(info, FHeaderStampSource()));
}

void TSyncStreamWriter::WriteFieldNames(const TSyncStreamTableDef& table) {
  WriteString(table.FieldListText());
}

void TSyncStreamWriter::WriteTableDefinition(const TSyncStreamTableDef& table) {
  WriteBoolean(true);
  WriteString(table.TableName);
  // The key count comes before the names, so a reader knows how many Strings follow.
  WriteInteger(static_cast<std::int32_t>(table.PrimaryKeys.size()));
  for (const QString& key : table.PrimaryKeys) {
    WriteString(key);
  }
  WriteFieldNames(table);
}

void TSyncStreamWriter::WriteSyncLogToStream(std::int32_t logNo, QStringView tableName,
                                             QStringView actionLetter) {
  // Converting the letter first means an unknown letter throws before any byte is written, leaving
  // no partial entry.
  const TOpType op = OpTypeFromLetter(actionLetter);  // refuse an unknown letter before writing
  WriteBoolean(true);
  WriteInteger(logNo);
  WriteString(tableName);
  WriteByte(static_cast<std::uint8_t>(op));
}

void TSyncStreamWriter::WriteAction(QStringView actionLetter) {
  WriteByte(static_cast<std::uint8_t>(OpTypeFromLetter(actionLetter)));
}

void TSyncStreamWriter::WriteRecord(std::int32_t logNo, QStringView tableName, TOpType op,
                                    bool keyOnly, QByteArrayView block) {
  WriteBoolean(true);
  WriteInteger(logNo);
  WriteString(tableName);
  WriteByte(static_cast<std::uint8_t>(op));
  // Only operations that carry the flag get the Boolean, so the record layout depends on `op`.
  if (OpTypeHasKeyOnlyFlag(op)) {
    WriteBoolean(keyOnly);
  }
  // The Int64 length comes before the block, so a reader can check it against the bytes that
  // remain and skip the block.
  WriteInt64(block.size());
  WriteBytes(block);
}

void TSyncStreamWriter::WriteRefreshSyncRecList(const QStringList& lines) {
  // Deviation: a line is written only when it has the fifteen positions a reader takes back; any
  // other line would leave a stream that no reader can decode.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // Fifteen positions need exactly 14 tabs; "1\t2" has one tab and is reported as having 2
    // values.
    const qsizetype tabs = lines[i].count(u'\t');
    if (tabs != 14) {
      throw ESyncFileError(
          u"Refresh-list line %1 has %2 tab-separated values; 15 are needed."_s.arg(
              QString::number(i + 1), QString::number(tabs + 1)));
    }
    // Every line is checked before anything is written, so a bad line leaves the stream untouched.
    const QStringList parts = lines[i].split(u'\t');
    for (qsizetype p = 0; p < 14; ++p) {
      // An empty position is null and is accepted; otherwise it must parse as base 10, so "12"
      // passes and "1.5" fails.
      bool ok = parts[p].isEmpty();
      if (!ok) {
        parts[p].toInt(&ok, 10);
      }
      if (!ok) {
        throw EConvertError(u"\"%1\" is not a valid integer value"_s.arg(parts[p]));
      }
    }
  }
  // The line count goes first, so a reader knows how many lines follow.
  WriteInteger(static_cast<std::int32_t>(lines.size()));
  for (const QString& line : lines) {
    const QStringList parts = line.split(u'\t');
    for (qsizetype p = 0; p < 14; ++p) {
      // The null flag works as for typed values: an empty position writes T, while "5" writes F
      // and then the Integer 5.
      WriteBoolean(parts[p].isEmpty());
      if (!parts[p].isEmpty()) {
        WriteInteger(parts[p].toInt(nullptr, 10));
      }
    }
    // The text is written as a String only when it is not empty, so an empty text reads back the
    // same as null.
    WriteBoolean(parts[14].isEmpty());
    if (!parts[14].isEmpty()) {
      WriteString(parts[14]);
    }
  }
}

void TSyncStreamWriter::WriteTerminator() {
  WriteString(SyncDataFileTerminator);
}

void TSyncStreamWriter::CopyFromSyncStream(TBaseSyncStreamHandler& source, qint64 count) {
  if (count <= 0) {
    return;
  }
  QIODevice* from = source.Stream();
  // These are the bytes of the source's file past its current position; taking the maximum with 0
  // guards against a position beyond the end.
  const qint64 leftInTarget = std::max<qint64>(0, from->size() - from->pos());
  // Only a buffered source is split, file first and then buffer: with count 100 and 60 bytes left
  // in the file, 60 come from the file and 40 from the buffer.
  const bool splitWithBuffer = source.IsBuffered() && leftInTarget < count;
  const qint64 fromTarget = splitWithBuffer ? leftInTarget : count;
  const qint64 fromBuffer = count - fromTarget;
  TMemoryBuffer& sourceBuffer = source.PublicBufferStream();
  // The copy fails unless the buffer holds the rest, or an unbuffered file holds all of it; this
  // is checked before anything is written.
  if (fromBuffer > sourceBuffer.Unread() || (!splitWithBuffer && leftInTarget < count)) {
    throw ESyncFileError(u"Cannot copy %1 bytes of a sync stream: only %2 are left."_s.arg(
        QString::number(count),
        QString::number(leftInTarget + (source.IsBuffered() ? sourceBuffer.Unread() : 0))));
  }
  if (IsBuffered()) {
    // The destination is obtained as for one write of `count` bytes.
    if (!FOnSizeChange) {
      throw EDeveloperException(u"OnSizeChange not assigned"_s);
    }
    // The whole copy is reported as one size event of `count` bytes, not one per chunk.
    FOnSizeChange(*this, count);
  }
  auto put = [this](const char* data, qint64 size) {
    if (IsBuffered()) {
      FBufferStream.Data.append(data, size);
    } else {
      WriteToTarget(data, size);
    }
  };
  QByteArray chunk;
  for (qint64 left = fromTarget; left > 0;) {
    chunk = from->read(std::min(left, CopyChunkSize));
    // An empty read means an error or an early end; chunks already copied stay in the destination.
    if (chunk.isEmpty()) {
      throw ESyncFileError(
          u"Cannot copy a sync stream: reading its file failed (%1)."_s.arg(from->errorString()));
    }
    put(chunk.constData(), chunk.size());
    left -= chunk.size();
  }
  if (fromBuffer > 0) {
    // The bytes are read straight from the source buffer at its Position, which is then advanced
    // so the source carries on after the copied bytes.
    put(sourceBuffer.Data.constData() + sourceBuffer.Position, fromBuffer);
    sourceBuffer.Position += fromBuffer;
  }
}

void TSyncStreamWriter::FlushBuffer() {
  if (FBufferStream.Size() > 0) {
    // The buffer is cleared only after the write succeeds; on a short write the throw leaves it in
    // place.
    WriteToTarget(FBufferStream.Data.constData(), FBufferStream.Size());
    FBufferStream.Clear();
  }
  // For a target that is not a file the cast gives null and the flush is skipped.
  if (auto* file = qobject_cast<QFileDevice*>(FStream); file != nullptr && !file->flush()) {
    RaiseShortWrite();
  }
}

void TSyncStreamWriter::SetBufferingOff() {
  // Buffered bytes are written out when buffering is turned off, so none are lost.
  FlushBuffer();
}

TSyncBufferBudget::TSyncBufferBudget(qint64 bufferSize, std::function<void()> flushAll)
    : FBufferSize(std::max<qint64>(0, bufferSize)), FFlushAll(std::move(flushAll)) {}

TSyncStreamWriter::TSizeChangeEvent TSyncBufferBudget::Handler() {
  return [this](TSyncStreamWriter& sender, qint64 byteCount) { OnSizeChange(sender, byteCount); };
}

void TSyncBufferBudget::OnSizeChange(TSyncStreamWriter& /*sender*/, qint64 byteCount) {
  // The test is strictly below the limit: with a size of 100, a total of 60 and an event of 40 the
  // total would reach 100, so everything is flushed, the total goes to 0 and those 40 bytes are
  // not counted.
  if (FTotalBufferSize + byteCount < FBufferSize) {
    FTotalBufferSize += byteCount;
    return;
  }
  FFlushAll();
  FTotalBufferSize = 0;
}

const QTimeZone& TSyncStreamWriter::TimeZone() const {
  // The system zone is looked up once, on first use, and kept.
  if (!FTimeZone)
    FTimeZone = QTimeZone::systemTimeZone();
  return *FTimeZone;
}

}  // namespace qvpsync
