// Feeds bytes as the data of an unresolved entry: the current form with and without a table
// definition, and the older form with 8-bit and with UTF-16 texts. Damaged input may only end in
// Exception with a reason; a crash, a sanitizer report or a hang is a fault.

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "base/Exception.h"
#include "syncin/UnresolvedData.h"
#include "unresolved/UnresolvedOldForms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const bool withDefinition : {false, true}) {
    try {
      (void)qvpsync::ReadUnresolvedData(bytes, withDefinition);
    } catch (const qvpsync::Exception&) {
    }
  }
  for (const qvpsync::TOldFormTexts texts : {qvpsync::TOldFormTexts::Ansi, qvpsync::TOldFormTexts::Utf16}) {
    try {
      (void)qvpsync::ReadOldFormData(bytes, texts);
    } catch (const qvpsync::Exception&) {
    }
  }
  return 0;
}
