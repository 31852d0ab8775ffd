#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace qvpsync {

// What goes into a ZIP archive of one deflated, traditionally encrypted entry.
struct TOneEntryZip {
  QByteArray Name;     // the entry name as stored (UTF-8)
  QByteArray Comment;  // the archive comment's bytes, at most 65535
  QByteArray Password;
  int DeflateLevel = 6;
  std::uint16_t DosTime = 0;
  std::uint16_t DosDate = 0x21;  // 1980-01-01
};

// What was written, for the check that follows; or why writing stopped.
struct TOneEntryZipResult {
  int SystemError = 0;               // errno of a failed read or write
  QString Text;                      // empty when the archive was written
  std::uint32_t Crc = 0;             // CRC-32 of the content
  std::uint64_t Size = 0;            // content bytes
  std::uint64_t CompressedSize = 0;  // entry data bytes: encryption header and deflated bytes
  std::uint32_t CompressedCrc = 0;   // CRC-32 of the entry data as stored, for the read-back check
  unsigned char CheckByte = 0;       // last plain byte of the encryption header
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

// Deflates and traditionally encrypts an entry's content as it arrives, handing the entry data
// (the encryption header first) to a sink; the CRC and sizes are known once Finish has run. The
// archive that carries the entry can be written later (WriteEncodedZip).
class TZipEntryEncoder {
public:
  // Takes entry data; returns 0 or the errno of the failed write.
  using TSink = std::function<int(const unsigned char* data, std::size_t size)>;

  TZipEntryEncoder(QByteArrayView password, int deflateLevel, std::uint16_t dosTime, TSink sink);
  ~TZipEntryEncoder();
  TZipEntryEncoder(const TZipEntryEncoder&) = delete;
  TZipEntryEncoder& operator=(const TZipEntryEncoder&) = delete;

  // Adds content. Returns false once anything failed (Result().Text says why); later calls do
  // nothing.
  bool Add(const unsigned char* data, std::size_t size);
  // Flushes the last deflated bytes; the entry data is complete when it returns true.
  bool Finish();
  const TOneEntryZipResult& Result() const { return FResult; }

private:
  bool Deflate(int flush);
  bool Fail(const QString& text, int systemError);

  struct TState;
  std::unique_ptr<TState> FState;
  TOneEntryZipResult FResult;
};

// An entry whose data an encoder has written already: in the file `DataFd` (read from offset 0)
// or, when that is -1, in `DataBytes`.
struct TEncodedZipEntry {
  QByteArray Name;  // as stored (UTF-8)
  std::uint16_t DosTime = 0;
  std::uint16_t DosDate = 0x21;
  TOneEntryZipResult Data;
  int DataFd = -1;
  QByteArray DataBytes;
};

// Writes to the empty file `targetFd` the archive the library writes for these deflated,
// traditionally encrypted entries in this order: each local header (with a data descriptor after
// the data), the data, then the central directory and the end record with the comment. Returns
// an empty Text on success, else why it stopped (SystemError the errno). Does not sync.
TOneEntryZipResult WriteEncodedZip(int targetFd, const QList<TEncodedZipEntry>& entries,
                                   const QByteArray& comment);

}  // namespace qvpsync
