// Feeds bytes as the data of an unresolved entry, with and without a table definition. Damaged
// input may only end in Exception with a reason; a crash, a sanitizer report or a hang is a fault.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "base/Exception.h"
#include "syncin/UnresolvedData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const bool withDefinition : {false, true}) {
    try {
      (void)qvpsync::ReadUnresolvedData(bytes, withDefinition);
    } catch (const qvpsync::Exception&) {
    }
  }
  return 0;
}
