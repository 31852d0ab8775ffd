#include "syncfile/OneEntryZipWriter.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/types.h>

#include <QRandomGenerator>
#include <QtEndian>

#include <zlib.h>

#include "platform/FileSystem.h"
#include "syncfile/ZipCrypto.h"

using namespace Qt::Literals::StringLiterals;

// Layout of the records: PKWARE's APPNOTE.TXT, sections 4.3.7 (local file header), 4.3.9 (data
// descriptor), 4.3.12 (central directory header) and 4.3.16 (end of central directory record).

namespace qvpsync {

namespace {

constexpr std::size_t ChunkSize = 1024 * 1024;
constexpr std::uint16_t VersionNeeded = 20;     // 2.0: deflate, traditional encryption
constexpr std::uint16_t VersionMadeBy = 63;     // 6.3 on MS-DOS, as the library writes it
constexpr std::uint16_t FlagEncrypted = 0x0001;
constexpr std::uint16_t FlagDataDescriptor = 0x0008;
constexpr std::uint16_t FlagUtf8Name = 0x0800;
constexpr std::uint16_t MethodDeflate = 8;
constexpr qint64 LocalHeaderSize = 30;
constexpr qint64 LocalCrcOffset = 14;

// Little-endian record bytes.
class TRecord {
public:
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
  const int error = FileSystem().Write(fd, data, static_cast<qint64>(size), at != nullptr ? *at : -1);
  if (error == 0 && at != nullptr) {
    *at += static_cast<off_t>(size);
  }
  return error;
}

int WriteAll(int fd, const QByteArray& bytes) {
  return WriteAllAt(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), nullptr);
}

}  // namespace

TOneEntryZipResult WriteOneEntryZip(int sourceFd, int targetFd, const TOneEntryZip& entry,
                                    const std::function<void(std::uint64_t done)>& progress) {
  TOneEntryZipResult result;
  const auto fail = [&result](const QString& text, int systemError) {
    result.Text = text;
    result.SystemError = systemError;
    return result;
  };
  const auto failErrno = [&fail](int error) { return fail(QString::fromLocal8Bit(std::strerror(error)), error); };
  bool asciiName = true;
  for (const char c : entry.Name) {
    asciiName = asciiName && static_cast<unsigned char>(c) < 0x80;
  }
  const std::uint16_t flags = FlagEncrypted | FlagDataDescriptor | (asciiName ? 0 : FlagUtf8Name);
  const auto nameLength = static_cast<std::uint16_t>(entry.Name.size());
  const auto commentLength = static_cast<std::uint16_t>(entry.Comment.size());
  if (entry.Name.size() > 0xFFFF || entry.Comment.size() > 0xFFFF) {
    return fail(u"The entry name or the comment is too long."_s, 0);
  }

  // Local header; CRC and sizes are patched in once known.
  TRecord local;
  local.U32(0x04034b50).U16(VersionNeeded).U16(flags).U16(MethodDeflate).U16(entry.DosTime).U16(entry.DosDate);
  local.U32(0).U32(0).U32(0).U16(nameLength).U16(0).Bytes(entry.Name);
  if (const int error = WriteAll(targetFd, local.Data()); error != 0) {
    return failErrno(error);
  }

  // Encryption header: random bytes, the last one the high byte of the DOS time (the CRC is not
  // known yet, which the data-descriptor flag tells readers).
  TZipCryptoKeys keys(entry.Password);
  unsigned char header[TZipCryptoKeys::HeaderSize];
  for (unsigned char& byte : header) {
    byte = static_cast<unsigned char>(QRandomGenerator::system()->generate());
  }
  header[TZipCryptoKeys::HeaderSize - 1] = static_cast<unsigned char>(entry.DosTime >> 8);
  result.CheckByte = header[TZipCryptoKeys::HeaderSize - 1];
  keys.Encrypt(header, sizeof header);
  if (const int error = WriteAllAt(targetFd, reinterpret_cast<const char*>(header), sizeof header, nullptr); error != 0) {
    return failErrno(error);
  }
  result.CompressedSize = sizeof header;
  uLong compressedCrc = crc32_z(crc32(0, nullptr, 0), header, sizeof header);

  z_stream deflater{};
  if (deflateInit2(&deflater, entry.DeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail(u"Memory allocation failure"_s, 0);
  }
  struct TDeflateEnd {
    z_stream* Stream;
    ~TDeflateEnd() { deflateEnd(Stream); }
  } deflateEndGuard{&deflater};
  std::unique_ptr<unsigned char[]> in(new unsigned char[ChunkSize]);
  std::unique_ptr<unsigned char[]> out(new unsigned char[ChunkSize]);
  uLong crc = crc32(0, nullptr, 0);
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    qint64 got = 0;
    if (const int error = FileSystem().Read(sourceFd, reinterpret_cast<char*>(in.get()), ChunkSize, -1, got);
        error != 0) {
      return failErrno(error);
    }
    flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
    crc = crc32_z(crc, in.get(), static_cast<z_size_t>(got));
    result.Size += static_cast<std::uint64_t>(got);
    if (result.Size > MaxOneEntryZipContent) {
      return fail(u"The file grew beyond the size of a plain archive while it was read."_s, 0);
    }
    deflater.next_in = in.get();
    deflater.avail_in = static_cast<uInt>(got);
    do {
      deflater.next_out = out.get();
      deflater.avail_out = static_cast<uInt>(ChunkSize);
      if (deflate(&deflater, flush) == Z_STREAM_ERROR) {
        return fail(u"Compression error"_s, 0);
      }
      const std::size_t have = ChunkSize - deflater.avail_out;
      keys.Encrypt(out.get(), have);
      compressedCrc = crc32_z(compressedCrc, out.get(), have);
      result.CompressedSize += have;
      if (const int error = WriteAllAt(targetFd, reinterpret_cast<const char*>(out.get()), have, nullptr); error != 0) {
        return failErrno(error);
      }
    } while (deflater.avail_out == 0);
    if (progress) {
      progress(result.Size);
    }
  }
  result.Crc = static_cast<std::uint32_t>(crc);
  result.CompressedCrc = static_cast<std::uint32_t>(compressedCrc);
  const auto size32 = static_cast<std::uint32_t>(result.Size);
  const auto compressed32 = static_cast<std::uint32_t>(result.CompressedSize);

  const qint64 centralOffset = LocalHeaderSize + nameLength + static_cast<qint64>(result.CompressedSize) + 16;
  TRecord tail;
  tail.U32(0x08074b50).U32(result.Crc).U32(compressed32).U32(size32);  // data descriptor
  const qint64 centralStart = tail.Data().size();
  tail.U32(0x02014b50).U16(VersionMadeBy).U16(VersionNeeded).U16(flags).U16(MethodDeflate);
  tail.U16(entry.DosTime).U16(entry.DosDate).U32(result.Crc).U32(compressed32).U32(size32);
  tail.U16(nameLength).U16(0).U16(0).U16(0).U16(0).U32(0).U32(0).Bytes(entry.Name);
  const auto centralSize = static_cast<std::uint32_t>(tail.Data().size() - centralStart);
  tail.U32(0x06054b50).U16(0).U16(0).U16(1).U16(1).U32(centralSize).U32(static_cast<std::uint32_t>(centralOffset));
  tail.U16(commentLength).Bytes(entry.Comment);
  if (centralOffset > 0xFFFFFFFFll) {
    return fail(u"The archive is too large."_s, 0);
  }
  if (const int error = WriteAll(targetFd, tail.Data()); error != 0) {
    return failErrno(error);
  }
  TRecord sizes;
  sizes.U32(result.Crc).U32(compressed32).U32(size32);
  off_t at = LocalCrcOffset;
  if (const int error = WriteAllAt(targetFd, sizes.Data().constData(), 12, &at); error != 0) {
    return failErrno(error);
  }
  return result;
}

}  // namespace qvpsync
