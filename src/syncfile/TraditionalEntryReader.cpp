/*
 * Reads one deflated entry with traditional PKWARE encryption by taking its raw encrypted bytes
 * from libzip, decrypting them with TZipCryptoKeys, inflating them with zlib and passing each
 * inflated chunk to the caller's sink. IsTraditionalEntry decides whether an entry has this form;
 * ReadTraditionalEntry then streams it, counting bytes and a running CRC to compare with the
 * entry's declared size and CRC at the end. Failures come back as a TEntryReadResult rather than
 * being thrown. When the header's check byte matches neither the CRC nor the DOS time, any failure
 * text is replaced by "Wrong password provided".
 */
#include "syncfile/TraditionalEntryReader.h"

#include <ctime>
#include <memory>
#include <optional>

#include <zlib.h>

#include "platform/FileSystem.h"
#include "syncfile/ZipCrypto.h"
#include "syncfile/ZipLibrary.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

// The stat must carry sizes, CRC and both methods, because the reader checks the header against
// the CRC and the output against the size.
bool IsTraditionalEntry(const zip_stat_t& stat) {
  constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                                  ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  return (stat.valid & needed) == needed && stat.encryption_method == ZIP_EM_TRAD_PKWARE &&
         stat.comp_method == ZIP_CM_DEFLATE;
}

TEntryReadResult ReadTraditionalEntry(zip_t* archive, const zip_stat_t& stat,
                                      const QByteArray& password, qint64 maxSize,
                                      const std::function<int(const char*, qint64)>& sink) {
  constexpr auto HeaderSize = static_cast<qint64>(TZipCryptoKeys::HeaderSize);
  constexpr std::size_t ChunkSize = 256 * 1024;
  // The last byte of the encryption header repeats the CRC's high byte, or the high byte of the
  // DOS time when the sizes follow the data; when it is neither, the password is taken to be wrong.
  int checkByte = -1;
  // checkByte stays -1 until the whole encryption header has been read, so a failure before that
  // point never blames the password.
  const auto passwordSeemsWrong = [&] {
    if (checkByte < 0 || checkByte == static_cast<int>((stat.crc >> 24) & 0xFF)) {
      return false;
    }
    if ((stat.valid & ZIP_STAT_MTIME) != 0) {
      struct tm local {};
      const time_t mtime = stat.mtime;
      // A DOS time keeps the hour in bits 11-15 and the minutes in bits 5-10, so its high byte is
      // hour<<3 | minute>>3; at 14:37 that is 112|4 = 116.
      if (::localtime_r(&mtime, &local) != nullptr &&
          checkByte == ((local.tm_hour << 3) | (local.tm_min >> 3))) {
        return false;
      }
    }
    return true;
  };
  const auto failed = [&](const QString& text, int systemError = 0) {
    return TEntryReadResult{TEntryReadResult::Failed,
                            passwordSeemsWrong() ? u"Wrong password provided"_s : text,
                            systemError};
  };
  if (stat.comp_size < static_cast<zip_uint64_t>(HeaderSize)) {
    return failed(u"Premature end of file"_s);
  }
  // ZIP_FL_ENCRYPTED returns the bytes still encrypted, so that decryption and the check-byte test
  // can happen here.
  TZipFileHandle file(zip_fopen_index(archive, stat.index, ZIP_FL_ENCRYPTED));
  if (!file) {
    zip_error_t* error = zip_get_error(archive);
    return failed(ZipErrorText(error), SystemErrorOf(error));
  }
  TZipCryptoKeys decrypter(password);
  z_stream inflater{};
  if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) {
    return failed(u"Memory allocation failure"_s);
  }
  // The guard releases zlib's state on every return path, including the early failures inside the
  // loop.
  struct TInflateEnd {
    z_stream* Stream;
    ~TInflateEnd() { inflateEnd(Stream); }
  } inflateEndGuard{&inflater};

  std::unique_ptr<unsigned char[]> in(new unsigned char[ChunkSize]);
  std::unique_ptr<unsigned char[]> out(new unsigned char[ChunkSize]);
  qint64 headerLeft = HeaderSize;
  qint64 produced = 0;
  uLong crc = crc32(0, nullptr, 0);
  bool streamEnded = false;
  const auto deliver = [&](const unsigned char* data,
                           qint64 size) -> std::optional<TEntryReadResult> {
    if (size == 0) {
      return std::nullopt;
    }
    produced += size;
    // The limit is checked before the CRC and the sink, so a chunk that crosses maxSize is never
    // handed to the sink.
    if (produced > maxSize) {
      return TEntryReadResult{TEntryReadResult::TooMuchData, {}, 0};
    }
    crc = crc32_z(crc, data, static_cast<z_size_t>(size));
    if (const int error = sink(reinterpret_cast<const char*>(data), size); error != 0) {
      return TEntryReadResult{TEntryReadResult::Failed, SystemErrorText(error), error};
    }
    return std::nullopt;
  };
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), in.get(), ChunkSize);
    if (got < 0) {
      zip_error_t* error = zip_file_get_error(file.get());
      return failed(ZipErrorText(error), SystemErrorOf(error));
    }
    if (got == 0) {
      break;
    }
    decrypter.Decrypt(in.get(), static_cast<std::size_t>(got));
    // The header may be split across reads. With headerLeft 3 and got 100, the check byte is in[2]
    // and inflation starts at in+3.
    const qint64 at = std::min<qint64>(headerLeft, got);
    if (headerLeft > 0 && headerLeft <= got) {
      checkByte = in[headerLeft - 1];
    }
    headerLeft -= at;
    if (at == got) {
      continue;
    }
    if (streamEnded) {
      continue;  // bytes after the end of the deflate stream are ignored, as the library does
    }
    inflater.next_in = in.get() + at;
    inflater.avail_in = static_cast<uInt>(got - at);
    do {
      inflater.next_out = out.get();
      inflater.avail_out = static_cast<uInt>(ChunkSize);
      const int result = inflate(&inflater, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        streamEnded = true;
      } else if (result == Z_BUF_ERROR) {
        break;  // nothing more to do until more input comes
      } else if (result != Z_OK) {
        return failed(result == Z_MEM_ERROR ? u"Memory allocation failure"_s
                                            : u"Compression error"_s);
      }
      if (auto stop = deliver(out.get(), static_cast<qint64>(ChunkSize - inflater.avail_out))) {
        return *stop;
      }
    } while (!streamEnded && (inflater.avail_out == 0 || inflater.avail_in > 0));
  }
  // Running out of data before the header is complete or before the deflate stream ends means the
  // entry was cut short.
  if (headerLeft > 0 || !streamEnded) {
    return failed(u"Premature end of file"_s);
  }
  if (static_cast<zip_uint64_t>(produced) != stat.size ||
      static_cast<zip_uint32_t>(crc) != stat.crc) {
    // With a wrong password the content comes out as noise; it shows here at the latest.
    return failed(u"CRC error"_s);
  }
  return {};
}

}  // namespace qvpsync
