/*
 * Encodes and decodes the tagged values of the metadata cache, and builds the header text, the
 * header check, the folder and the file name that tie a cache file to one database.
 * TMetaCacheWriter appends each value to one growing buffer as a tag byte followed by
 * little-endian lengths or numbers and raw bytes. TMetaCacheReader walks a byte array with a
 * single position, and each read advances that position past one whole value. Nothing in the data
 * names a value, so a reader must call the Read methods in the same order and of the same kinds as
 * the writer did.
 */
#include "schema/SyncMetaDataCache.h"

#include <QStringList>

#include "platform/DataFolder.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {
// Tag bytes: each write starts with one of these and each read checks it, so changing a value
// makes existing cache files fail to read.
enum : std::uint8_t {
  TagInt8 = 2,
  TagInt16 = 3,
  TagInt32 = 4,
  TagShortAscii = 6,
  TagFalse = 8,
  TagTrue = 9,
  TagLongAscii = 12,
  TagUtf16 = 18,
  TagUtf8 = 20,
};
}  // namespace

// Appends the low `bytes` bytes of value, least significant first: 0x1234 with 2 gives 0x34 then
// 0x12. A negative int cast to uint32 keeps its two's-complement low bytes, and the reader
// sign-extends them back.
void TMetaCacheWriter::AppendLE(std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    FData.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Picks the narrowest tag whose range holds the value: 100 takes one byte, 200 or -129 take two,
// and 40000 takes four.
void TMetaCacheWriter::WriteInteger(std::int32_t value) {
  if (value >= -128 && value <= 127) {
    FData.append(static_cast<char>(TagInt8));
    AppendLE(static_cast<std::uint32_t>(value), 1);
  } else if (value >= -32768 && value <= 32767) {
    FData.append(static_cast<char>(TagInt16));
    AppendLE(static_cast<std::uint32_t>(value), 2);
  } else {
    FData.append(static_cast<char>(TagInt32));
    AppendLE(static_cast<std::uint32_t>(value), 4);
  }
}

void TMetaCacheWriter::WriteBoolean(bool value) {
  FData.append(static_cast<char>(value ? TagTrue : TagFalse));
}

// The length counts UTF-16 code units. An empty string is written under the UTF-16 tag with length
// 0, which the reader turns back into an empty string.
void TMetaCacheWriter::WriteString(const QString& value) {
  const auto length = static_cast<std::uint32_t>(value.size());
  if (value.isEmpty()) {
    FData.append(static_cast<char>(TagUtf16));
    AppendLE(0, 4);
    return;
  }
  // When every unit is below 128, toLatin1 yields exactly one byte per unit, so the stored length
  // is also the byte count.
  bool ascii = true;
  for (QChar c : value) {
    if (c.unicode() >= 128) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    // Up to 255 units fit the one-byte length of the short tag; longer ASCII strings carry a
    // four-byte length.
    if (length <= 255) {
      FData.append(static_cast<char>(TagShortAscii));
      AppendLE(length, 1);
    } else {
      FData.append(static_cast<char>(TagLongAscii));
      AppendLE(length, 4);
    }
    FData.append(value.toLatin1());
    return;
  }
  const QByteArray utf8 = value.toUtf8();
  // UTF-8 is kept only when it is shorter than UTF-16's two bytes per unit. "aé" (2 units, 3 UTF-8
  // bytes) goes as UTF-8, but "é" alone (1 unit, 2 bytes) ties and goes as UTF-16. The UTF-8 tag
  // stores the byte count, while the UTF-16 tag stores the unit count.
  if (static_cast<std::uint64_t>(utf8.size()) < 2ULL * length) {
    FData.append(static_cast<char>(TagUtf8));
    AppendLE(static_cast<std::uint32_t>(utf8.size()), 4);
    FData.append(utf8);
    return;
  }
  FData.append(static_cast<char>(TagUtf16));
  AppendLE(length, 4);
  for (QChar c : value)
    AppendLE(c.unicode(), 2);
}

// Reports the reader's current position. The typed reads rewind to the value's tag before calling
// this, so the offset points at the value that could not be read.
void TMetaCacheReader::Fail(const QString& reason) const {
  throw EMetaCacheReadError(u"Cannot read metadata cache value at offset %1.  Reason:  %2"_s.arg(
      QString::number(FPos), reason));
}

std::uint8_t TMetaCacheReader::ReadTag() {
  if (FPos >= FData.size())
    Fail(u"Unexpected end of data"_s);
  return static_cast<std::uint8_t>(FData.at(FPos++));
}

// Checks the remaining size before reading, so a value cut short fails instead of reading past the
// end. The bytes are assembled least significant first, mirroring AppendLE.
std::uint32_t TMetaCacheReader::ReadLE(int bytes) {
  if (FData.size() - FPos < bytes)
    Fail(u"Unexpected end of data"_s);
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(FData.at(FPos + i))) << (8 * i);
  FPos += bytes;
  return value;
}

QByteArray TMetaCacheReader::ReadBytes(qint64 count) {
  if (count < 0 || FData.size() - FPos < count)
    Fail(u"Unexpected end of data"_s);
  QByteArray bytes = FData.mid(FPos, static_cast<qsizetype>(count));
  FPos += static_cast<qsizetype>(count);
  return bytes;
}

// The narrower results are cast through int8 or int16 so stored negatives come back signed: bytes
// FF 7F under the two-byte tag read as -129.
std::int32_t TMetaCacheReader::ReadInteger() {
  const qsizetype start = FPos;
  switch (ReadTag()) {
    case TagInt8:
      return static_cast<std::int8_t>(ReadLE(1));
    case TagInt16:
      return static_cast<std::int16_t>(ReadLE(2));
    case TagInt32:
      return static_cast<std::int32_t>(ReadLE(4));
    default:
      FPos = start;
      Fail(u"Integer expected"_s);
  }
}

bool TMetaCacheReader::ReadBoolean() {
  const qsizetype start = FPos;
  switch (ReadTag()) {
    case TagFalse:
      return false;
    case TagTrue:
      return true;
    default:
      FPos = start;
      Fail(u"Boolean expected"_s);
  }
}

// Decodes whichever of the four string forms the writer chose. The UTF-16 case reads twice the
// stored unit count in bytes and rebuilds each unit from a low byte and a high byte.
QString TMetaCacheReader::ReadString() {
  const qsizetype start = FPos;
  switch (ReadTag()) {
    case TagShortAscii:
      return QString::fromLatin1(ReadBytes(ReadLE(1)));
    case TagLongAscii:
      return QString::fromLatin1(ReadBytes(ReadLE(4)));
    case TagUtf8:
      return QString::fromUtf8(ReadBytes(ReadLE(4)));
    case TagUtf16: {
      const QByteArray bytes = ReadBytes(2LL * ReadLE(4));
      QString text(bytes.size() / 2, Qt::Uninitialized);
      for (qsizetype i = 0; i < text.size(); ++i)
        text[i] =
            QChar(static_cast<char16_t>(static_cast<std::uint8_t>(bytes.at(2 * i)) |
                                        (static_cast<std::uint8_t>(bytes.at(2 * i + 1)) << 8)));
      return text;
    }
    default:
      FPos = start;
      Fail(u"String expected"_s);
  }
}

// Every line, the last one included, ends in CR LF, so splitting the text yields an empty trailing
// item.
QString BuildMetaDataCacheHeader(const TSyncMetaDataDBInfo& info) {
  const QString lines[] = {
      u"METADATACACHEVER="_s + QStringView(MetaDataCacheVersion).toString(),
      u"DBTYPE="_s + info.DatabaseTypeName,
      u"QVPVER="_s + info.QVPVersionNo,
      u"QVPMVER="_s + info.QVPMinorVersionNo,
      u"ZNWVER="_s + info.ZNWVersion,
      u"ZNWMVER="_s + info.ZNWMinorVersion,
      u"SYNCVER="_s + QString::number(info.SyncVerNo),
      u"CCENCRYPTTEST="_s + (info.HasCipherTest ? u"Y"_s : u"N"_s),
  };
  QString header;
  for (const QString& line : lines)
    header += line + u"\r\n"_s;
  return header;
}

// Each lookup returns the text after the first '=' of the first line whose name matches; lines
// without '=' and the empty trailing item are passed over. The cipher line counts as set only for
// Y in either case, so a missing line matches only a database without the cipher test.
bool MetaDataCacheHeaderFits(const QString& header, const TSyncMetaDataDBInfo& info) {
  const QStringList lines = header.split(u"\r\n"_s);
  auto value = [&lines](QStringView name) -> QString {
    for (const QString& line : lines) {
      const qsizetype eq = line.indexOf(u'=');
      if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
        return line.mid(eq + 1);
    }
    return {};
  };
  return value(u"METADATACACHEVER") == QStringView(MetaDataCacheVersion).toString() &&
         value(u"DBTYPE") == info.DatabaseTypeName && value(u"QVPVER") == info.QVPVersionNo &&
         value(u"QVPMVER") == info.QVPMinorVersionNo && value(u"ZNWVER") == info.ZNWVersion &&
         value(u"ZNWMVER") == info.ZNWMinorVersion &&
         value(u"SYNCVER") == QString::number(info.SyncVerNo) &&
         (value(u"CCENCRYPTTEST").toUpper() == u"Y"_s) == info.HasCipherTest;
}

QString MetaDataCacheFolder() {
  return CommonAppDataFolder() + u"/KORDO/SYNC"_s;
}

// Leaves out the ZNWM part when the minor version is empty, and adds _ENCRYPT only when there is a
// cipher test. With SyncVerNo 3, the IB type and a cipher test, the name ends in
// SYNC3_IB_ENCRYPT.dat.
QString MetaDataCacheFileName(const TSyncMetaDataDBInfo& info) {
  QString name = u"SYNCMETADATA"_s + QStringView(MetaDataCacheVersion).toString() + u"_QVP"_s +
                 info.QVPVersionNo + u"QVPM"_s + info.QVPMinorVersionNo + u"ZNW"_s +
                 info.ZNWVersion;
  if (!info.ZNWMinorVersion.isEmpty())
    name += u"ZNWM"_s + info.ZNWMinorVersion;
  name += u"SYNC"_s + QString::number(info.SyncVerNo) + u"_"_s + info.DatabaseTypeName;
  if (info.HasCipherTest)
    name += u"_ENCRYPT"_s;
  return name + u".dat"_s;
}

}  // namespace qvpsync
