#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QString>

namespace qvpsync {

// What goes into a ZIP archive of one deflated, traditionally encrypted entry.
struct TOneEntryZip {
  QByteArray Name;  // the entry name as stored (UTF-8)
  QByteArray Comment;  // the archive comment's bytes, at most 65535
  QByteArray Password;
  int DeflateLevel = 6;
  std::uint16_t DosTime = 0;
  std::uint16_t DosDate = 0x21;  // 1980-01-01
};

// What was written, for the check that follows; or why writing stopped.
struct TOneEntryZipResult {
  int SystemError = 0;  // errno of a failed read or write
  QString Text;         // empty when the archive was written
  std::uint32_t Crc = 0;               // CRC-32 of the content
  std::uint64_t Size = 0;              // content bytes
  std::uint64_t CompressedSize = 0;    // entry data bytes: encryption header and deflated bytes
  std::uint32_t CompressedCrc = 0;     // CRC-32 of the entry data as stored, for the read-back check
  unsigned char CheckByte = 0;         // last plain byte of the encryption header
};

// Largest content WriteOneEntryZip takes: the sizes must fit the 32-bit fields of the records
// even when deflate expands the content a little.
constexpr std::uint64_t MaxOneEntryZipContent = 0xF0000000u;

// Writes, in one pass from `sourceFd` to the empty file `targetFd`, the archive the library
// writes for the same entry: local header (sizes following the data in a data descriptor, and
// patched into the header afterwards), the encrypted data, the central directory and the end
// record with the comment. `progress` receives the content bytes read so far. Does not sync.
TOneEntryZipResult WriteOneEntryZip(int sourceFd, int targetFd, const TOneEntryZip& entry,
                                    const std::function<void(std::uint64_t done)>& progress);

}  // namespace qvpsync
