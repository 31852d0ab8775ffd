#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include <zip.h>

// Reading traditionally encrypted entries. The library decrypts traditional PKWARE encryption with
// two CRC calls per byte, which costs more than inflating. Entries that use it (every sync file)
// are read raw instead, decrypted here with a table, inflated with zlib and checked against the CRC
// and size of the directory.

namespace qvpsync {

// Whether ReadTraditionalEntry can read the entry: deflated and traditionally encrypted.
bool IsTraditionalEntry(const zip_stat_t& stat);

// How reading an entry ended: Text and SystemError (errno, or 0) tell why it failed.
struct TEntryReadResult {
  enum TKind { Ok, TooMuchData, Failed } Kind = Ok;
  QString Text;
  int SystemError = 0;
};

// Reads a traditionally encrypted entry whole, handing its content to `sink` in chunks (`sink`
// returns 0 or an errno). Stops with TooMuchData as soon as the content exceeds `maxSize`. A
// failure that the encryption header's check byte puts down to the password reads "Wrong password
// provided".
TEntryReadResult ReadTraditionalEntry(zip_t* archive, const zip_stat_t& stat,
                                      const QByteArray& password, qint64 maxSize,
                                      const std::function<int(const char*, qint64)>& sink);

}  // namespace qvpsync
