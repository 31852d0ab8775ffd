/*
 * Writes ZIP archives whose entries are deflated and protected with traditional encryption.
 * TZipEntryEncoder raw-deflates its input, encrypts each output chunk with TZipCryptoKeys and
 * keeps CRCs of both the plain bytes and the encrypted bytes; a sink receives the encrypted bytes.
 * WriteOneEntryZip streams a source file through an encoder and then patches the local header.
 * WriteEncodedZip assembles an archive from entries encoded earlier, held in memory or in a file.
 * TRecord builds every record field in little-endian order.
 */
#include "syncfile/OneEntryZipWriter.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/types.h>
#include <zlib.h>

#include "platform/FileSystem.h"
#include "syncfile/ZipCrypto.h"

using namespace Qt::Literals::StringLiterals;

// Layout of the records: PKWARE's APPNOTE.TXT, sections 4.3.7 (local file header), 4.3.9 (data
// descriptor), 4.3.12 (central directory header) and 4.3.16 (end of central directory record).

namespace qvpsync {

namespace {

// This size serves both as the source read buffer and as the deflate output buffer.
constexpr std::size_t ChunkSize = 1024 * 1024;
constexpr std::uint16_t VersionNeeded = 20;  // 2.0: deflate, traditional encryption
constexpr std::uint16_t VersionMadeBy = 63;  // 6.3 on MS-DOS, as the library writes it
constexpr std::uint16_t FlagEncrypted = 0x0001;
// Set on every entry, including the entries of WriteEncodedZip whose sizes are known up front, so
// a data descriptor always follows the data.
constexpr std::uint16_t FlagDataDescriptor = 0x0008;
constexpr std::uint16_t FlagUtf8Name = 0x0800;
constexpr std::uint16_t MethodDeflate = 8;
constexpr qint64 LocalHeaderSize = 30;
// The CRC field of the local header follows signature, version, flags, method, time and date: 4 +
// 2 * 5 = 14.
constexpr qint64 LocalCrcOffset = 14;

// Little-endian record bytes.
class TRecord {
public:
  // qToLittleEndian gives the same byte order on every host.
  TRecord& U16(std::uint16_t value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    FBytes.append(bytes, 2);
    return *this;
  }
  TRecord& U32(std::uint32_t value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    FBytes.append(bytes, 4);
    return *this;
  }
  TRecord& Bytes(const QByteArray& bytes) {
    FBytes.append(bytes);
    return *this;
  }
  const QByteArray& Data() const { return FBytes; }

private:
  QByteArray FBytes;
};

// Returns 0 or the errno of the failure.
int WriteAllAt(int fd, const char* data, std::size_t size, off_t* at) {
  const int error =
      FileSystem().Write(fd, data, static_cast<qint64>(size), at != nullptr ? *at : -1);
  if (error == 0 && at != nullptr) {
    *at += static_cast<off_t>(size);
  }
  return error;
}

int WriteAll(int fd, const QByteArray& bytes) {
  return WriteAllAt(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), nullptr);
}

// The UTF-8 flag is added only when some byte is 0x80 or above: "data.xml" gets 0x0009, while a
// name holding a non-ASCII letter gets 0x0809.
std::uint16_t FlagsFor(const QByteArray& name) {
  bool asciiName = true;
  for (const char c : name) {
    asciiName = asciiName && static_cast<unsigned char>(c) < 0x80;
  }
  return FlagEncrypted | FlagDataDescriptor | (asciiName ? 0 : FlagUtf8Name);
}

// The local header; `data` null leaves CRC and sizes zero, to be patched in once known.
QByteArray LocalHeader(const QByteArray& name, std::uint16_t dosTime, std::uint16_t dosDate,
                       const TOneEntryZipResult* data) {
  TRecord local;
  local.U32(0x04034b50)
      .U16(VersionNeeded)
      .U16(FlagsFor(name))
      .U16(MethodDeflate)
      .U16(dosTime)
      .U16(dosDate);
  if (data != nullptr) {
    local.U32(data->Crc)
        .U32(static_cast<std::uint32_t>(data->CompressedSize))
        .U32(static_cast<std::uint32_t>(data->Size));
  } else {
    local.U32(0).U32(0).U32(0);
  }
  // The name length and a zero extra-field length come just before the name, which makes the fixed
  // part 30 bytes.
  local.U16(static_cast<std::uint16_t>(name.size())).U16(0).Bytes(name);
  return local.Data();
}

// The data descriptor is 16 bytes: a signature, the CRC and the two sizes. The offsets computed
// below add this 16.
void DataDescriptor(TRecord& tail, const TOneEntryZipResult& data) {
  tail.U32(0x08074b50)
      .U32(data.Crc)
      .U32(static_cast<std::uint32_t>(data.CompressedSize))
      .U32(static_cast<std::uint32_t>(data.Size));
}

// The central header is 46 fixed bytes plus the name. The four zero 16-bit fields are the extra
// length, the comment length, the disk number and the internal attributes; the zero 32-bit field
// is the external attributes.
void CentralHeader(TRecord& tail, const QByteArray& name, std::uint16_t dosTime,
                   std::uint16_t dosDate, const TOneEntryZipResult& data,
                   std::uint32_t localOffset) {
  tail.U32(0x02014b50).U16(VersionMadeBy).U16(VersionNeeded).U16(FlagsFor(name)).U16(MethodDeflate);
  tail.U16(dosTime).U16(dosDate).U32(data.Crc).U32(static_cast<std::uint32_t>(data.CompressedSize));
  tail.U32(static_cast<std::uint32_t>(data.Size));
  tail.U16(static_cast<std::uint16_t>(name.size()))
      .U16(0)
      .U16(0)
      .U16(0)
      .U16(0)
      .U32(0)
      .U32(localOffset)
      .Bytes(name);
}

void EndRecord(TRecord& tail, std::uint16_t count, std::uint32_t centralSize,
               std::uint32_t centralOffset, const QByteArray& comment) {
  // Both disk numbers are 0, and the entry count is written twice: once for this disk and once as
  // the total.
  tail.U32(0x06054b50).U16(0).U16(0).U16(count).U16(count).U32(centralSize).U32(centralOffset);
  tail.U16(static_cast<std::uint16_t>(comment.size())).Bytes(comment);
}

TOneEntryZipResult Failed(const QString& text, int systemError) {
  TOneEntryZipResult result;
  result.Text = text;
  result.SystemError = systemError;
  return result;
}

TOneEntryZipResult FailedErrno(int error) {
  return Failed(QString::fromLocal8Bit(std::strerror(error)), error);
}

}  // namespace

// Crc covers the plain input. CompressedCrc covers the encrypted bytes, including the encryption
// header.
struct TZipEntryEncoder::TState {
  TZipCryptoKeys Keys;
  TSink Sink;
  z_stream Deflater{};
  bool DeflaterReady = false;
  bool Done = false;
  uLong Crc = crc32(0, nullptr, 0);
  uLong CompressedCrc = crc32(0, nullptr, 0);
  std::unique_ptr<unsigned char[]> Out{new unsigned char[ChunkSize]};

  TState(QByteArrayView password, TSink sink) : Keys(password), Sink(std::move(sink)) {}
  ~TState() {
    // deflateEnd runs only if deflateInit2 succeeded.
    if (DeflaterReady) {
      deflateEnd(&Deflater);
    }
  }
};

TZipEntryEncoder::TZipEntryEncoder(QByteArrayView password, int deflateLevel, std::uint16_t dosTime,
                                   TSink sink)
    : FState(std::make_unique<TState>(password, std::move(sink))) {
  // Negative window bits make zlib write raw deflate with no zlib header or trailer, which is the
  // form a ZIP entry stores.
  if (deflateInit2(&FState->Deflater, deflateLevel, Z_DEFLATED, -MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    // After this failure Text is set, so Add and Finish refuse all further work.
    Fail(u"Memory allocation failure"_s, 0);
    return;
  }
  FState->DeflaterReady = true;
  // Encryption header: random bytes, the last one the high byte of the DOS time (the CRC is not
  // known yet, which the data-descriptor flag tells readers).
  unsigned char header[TZipCryptoKeys::HeaderSize];
  for (unsigned char& byte : header) {
    byte = static_cast<unsigned char>(QRandomGenerator::system()->generate());
  }
  header[TZipCryptoKeys::HeaderSize - 1] = static_cast<unsigned char>(dosTime >> 8);
  // The check byte is recorded before encryption, so the result holds its plain value. With
  // dosTime 0x5A3C the check byte is 0x5A.
  FResult.CheckByte = header[TZipCryptoKeys::HeaderSize - 1];
  FState->Keys.Encrypt(header, sizeof header);
  FState->CompressedCrc = crc32_z(FState->CompressedCrc, header, sizeof header);
  // The encryption header counts toward the compressed size.
  FResult.CompressedSize = sizeof header;
  if (const int error = FState->Sink(header, sizeof header); error != 0) {
    Fail(QString::fromLocal8Bit(std::strerror(error)), error);
  }
}

TZipEntryEncoder::~TZipEntryEncoder() = default;

// Only the first failure is kept. The function always returns false, so callers can return its
// result directly.
bool TZipEntryEncoder::Fail(const QString& text, int systemError) {
  if (FResult.Text.isEmpty()) {
    FResult.Text = text;
    FResult.SystemError = systemError;
  }
  return false;
}

bool TZipEntryEncoder::Deflate(int flush) {
  z_stream& deflater = FState->Deflater;
  // Each output chunk is encrypted and passed on in order, because the key state advances with
  // every byte. The loop ends once deflate leaves space in the buffer, which means it has no more
  // output for this call.
  do {
    deflater.next_out = FState->Out.get();
    deflater.avail_out = static_cast<uInt>(ChunkSize);
    if (deflate(&deflater, flush) == Z_STREAM_ERROR) {
      return Fail(u"Compression error"_s, 0);
    }
    const std::size_t have = ChunkSize - deflater.avail_out;
    FState->Keys.Encrypt(FState->Out.get(), have);
    FState->CompressedCrc = crc32_z(FState->CompressedCrc, FState->Out.get(), have);
    FResult.CompressedSize += have;
    if (have > 0) {
      if (const int error = FState->Sink(FState->Out.get(), have); error != 0) {
        return Fail(QString::fromLocal8Bit(std::strerror(error)), error);
      }
    }
  } while (deflater.avail_out == 0);
  return true;
}

bool TZipEntryEncoder::Add(const unsigned char* data, std::size_t size) {
  if (!FResult.Text.isEmpty() || FState->Done) {
    return false;
  }
  // The CRC and the size are updated before the limit is checked.
  FState->Crc = crc32_z(FState->Crc, data, static_cast<z_size_t>(size));
  FResult.Size += size;
  if (FResult.Size > MaxOneEntryZipContent) {
    return Fail(u"The file grew beyond the size of a plain archive while it was read."_s, 0);
  }
  // deflate takes at most 4 GiB a call; the pieces here are far smaller, but stay safe.
  while (size > 0) {
    const std::size_t piece = std::min<std::size_t>(size, ChunkSize);
    // z_stream's input pointer is not const; deflate only reads through it.
    FState->Deflater.next_in = const_cast<unsigned char*>(data);
    FState->Deflater.avail_in = static_cast<uInt>(piece);
    if (!Deflate(Z_NO_FLUSH)) {
      return false;
    }
    data += piece;
    size -= piece;
  }
  return true;
}

bool TZipEntryEncoder::Finish() {
  // A repeated Finish returns true after success and false after a failure.
  if (!FResult.Text.isEmpty() || FState->Done) {
    return FResult.Text.isEmpty();
  }
  // Z_FINISH with no input writes the final block.
  FState->Deflater.next_in = nullptr;
  FState->Deflater.avail_in = 0;
  if (!Deflate(Z_FINISH)) {
    return false;
  }
  FState->Done = true;
  FResult.Crc = static_cast<std::uint32_t>(FState->Crc);
  FResult.CompressedCrc = static_cast<std::uint32_t>(FState->CompressedCrc);
  return true;
}

// The local offset 0, the patch at absolute offset 14 and the central offset computed from 0 all
// assume the target is empty and positioned at its start.
TOneEntryZipResult WriteOneEntryZip(int sourceFd, int targetFd, const TOneEntryZip& entry,
                                    const std::function<void(std::uint64_t done)>& progress) {
  // Both lengths are stored in 16-bit fields.
  if (entry.Name.size() > 0xFFFF || entry.Comment.size() > 0xFFFF) {
    return Failed(u"The entry name or the comment is too long."_s, 0);
  }
  // Local header; CRC and sizes are patched in once known.
  if (const int error =
          WriteAll(targetFd, LocalHeader(entry.Name, entry.DosTime, entry.DosDate, nullptr));
      error != 0) {
    return FailedErrno(error);
  }
  TZipEntryEncoder encoder(entry.Password, entry.DeflateLevel, entry.DosTime,
                           [targetFd](const unsigned char* data, std::size_t size) {
                             return WriteAllAt(targetFd, reinterpret_cast<const char*>(data), size,
                                               nullptr);
                           });
  std::unique_ptr<unsigned char[]> in(new unsigned char[ChunkSize]);
  for (;;) {
    qint64 got = 0;
    if (const int error =
            FileSystem().Read(sourceFd, reinterpret_cast<char*>(in.get()), ChunkSize, -1, got);
        error != 0) {
      return FailedErrno(error);
    }
    if (got == 0) {
      break;
    }
    if (!encoder.Add(in.get(), static_cast<std::size_t>(got))) {
      return encoder.Result();
    }
    // Progress reports the plain bytes read so far.
    if (progress) {
      progress(encoder.Result().Size);
    }
  }
  if (!encoder.Finish()) {
    return encoder.Result();
  }
  const TOneEntryZipResult result = encoder.Result();

  const qint64 nameLength = entry.Name.size();
  // The central directory starts after the local header, the data and the 16-byte descriptor: for
  // an 8-byte name and 1000 compressed bytes, 30 + 8 + 1000 + 16 = 1054.
  const qint64 centralOffset =
      LocalHeaderSize + nameLength + static_cast<qint64>(result.CompressedSize) + 16;
  if (centralOffset > 0xFFFFFFFFll) {
    return Failed(u"The archive is too large."_s, 0);
  }
  TRecord tail;
  DataDescriptor(tail, result);
  const qint64 centralStart = tail.Data().size();
  CentralHeader(tail, entry.Name, entry.DosTime, entry.DosDate, result, 0);
  // centralSize is 46 plus the name length, for example 54 for an 8-byte name.
  const auto centralSize = static_cast<std::uint32_t>(tail.Data().size() - centralStart);
  EndRecord(tail, 1, centralSize, static_cast<std::uint32_t>(centralOffset), entry.Comment);
  if (const int error = WriteAll(targetFd, tail.Data()); error != 0) {
    return FailedErrno(error);
  }
  TRecord sizes;
  sizes.U32(result.Crc)
      .U32(static_cast<std::uint32_t>(result.CompressedSize))
      .U32(static_cast<std::uint32_t>(result.Size));
  // The CRC and both sizes, 12 bytes, overwrite the zero placeholders once the rest of the file is
  // written.
  off_t at = LocalCrcOffset;
  if (const int error = WriteAllAt(targetFd, sizes.Data().constData(), 12, &at); error != 0) {
    return FailedErrno(error);
  }
  return result;
}

TOneEntryZipResult WriteEncodedZip(int targetFd, const QList<TEncodedZipEntry>& entries,
                                   const QByteArray& comment) {
  // The entry count is stored in a 16-bit field.
  if (comment.size() > 0xFFFF || entries.size() > 0xFFFF) {
    return Failed(u"The comment is too long or there are too many entries."_s, 0);
  }
  TRecord central;
  qint64 offset = 0;
  std::unique_ptr<char[]> chunk(new char[ChunkSize]);
  for (const TEncodedZipEntry& entry : entries) {
    if (entry.Name.size() > 0xFFFF) {
      return Failed(u"The entry name is too long."_s, 0);
    }
    // Sizes and CRC are known here, so the local header carries them at once.
    const QByteArray header = LocalHeader(entry.Name, entry.DosTime, entry.DosDate, &entry.Data);
    // The check runs before anything of the entry is written: the entry must end, descriptor
    // included, within 32-bit offsets.
    if (offset + header.size() + static_cast<qint64>(entry.Data.CompressedSize) + 16 >
        0xFFFFFFFFll) {
      return Failed(u"The archive is too large."_s, 0);
    }
    // The central header takes the offset at which this entry's local header is about to start.
    CentralHeader(central, entry.Name, entry.DosTime, entry.DosDate, entry.Data,
                  static_cast<std::uint32_t>(offset));
    if (const int error = WriteAll(targetFd, header); error != 0) {
      return FailedErrno(error);
    }
    // A negative DataFd means the encoded bytes are in DataBytes, whose length must equal
    // CompressedSize exactly.
    if (entry.DataFd < 0) {
      if (static_cast<std::uint64_t>(entry.DataBytes.size()) != entry.Data.CompressedSize) {
        return Failed(u"The encoded entry data is incomplete."_s, 0);
      }
      if (const int error = WriteAll(targetFd, entry.DataBytes); error != 0) {
        return FailedErrno(error);
      }
    } else {
      std::uint64_t copied = 0;
      while (copied < entry.Data.CompressedSize) {
        qint64 got = 0;
        const auto want = static_cast<qint64>(
            std::min<std::uint64_t>(ChunkSize, entry.Data.CompressedSize - copied));
        // Reads use explicit offsets counted from 0, so the data must start at the beginning of
        // DataFd, and that file's position does not matter.
        if (const int error = FileSystem().Read(entry.DataFd, chunk.get(), want,
                                                static_cast<qint64>(copied), got);
            error != 0) {
          return FailedErrno(error);
        }
        // A file shorter than CompressedSize fails the archive, and the bytes already written stay
        // in the target.
        if (got == 0) {
          return Failed(u"The encoded entry data is incomplete."_s, 0);
        }
        if (const int error =
                WriteAllAt(targetFd, chunk.get(), static_cast<std::size_t>(got), nullptr);
            error != 0) {
          return FailedErrno(error);
        }
        copied += static_cast<std::uint64_t>(got);
      }
    }
    TRecord descriptor;
    DataDescriptor(descriptor, entry.Data);
    if (const int error = WriteAll(targetFd, descriptor.Data()); error != 0) {
      return FailedErrno(error);
    }
    // Each entry advances the offset by its header, its data and 16 descriptor bytes.
    offset +=
        header.size() + static_cast<qint64>(entry.Data.CompressedSize) + descriptor.Data().size();
  }
  TRecord tail = central;
  // With two entries, names of 5 and 7 bytes and 100 and 200 compressed bytes, the central
  // directory starts at 151 + 253 = 404 and is 51 + 53 = 104 bytes long.
  EndRecord(tail, static_cast<std::uint16_t>(entries.size()),
            static_cast<std::uint32_t>(central.Data().size()), static_cast<std::uint32_t>(offset),
            comment);
  if (const int error = WriteAll(targetFd, tail.Data()); error != 0) {
    return FailedErrno(error);
  }
  // Success is a default-constructed result with empty Text.
  return {};
}

}  // namespace qvpsync
