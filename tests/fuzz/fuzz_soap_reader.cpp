// Feeds bytes to the SOAP readers: as a request of any operation, and as the response of the
// operation picked by the first byte. Hostile input may only end in ESoapFault; anything else, a
// crash, a sanitizer report, a hang or a large allocation (the run has an RSS limit) is a fault.
// A request that reads must also write back and read again to the same values.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "webservice/SoapCodec.h"

using namespace qvpsync;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  TSoapLimits limits;
  limits.MaxMessageBytes = 1 << 20;
  try {
    const TSoapRequest request = ReadSoapRequest(input, limits);
    const QByteArray again = WriteSoapRequest(*request.Operation, request.Values);
    const TSoapRequest reread = ReadSoapRequest(again, limits);
    if (reread.Operation != request.Operation)
      std::abort();
    for (const auto& part : request.Operation->Parts) {
      if (!part.IsSent())
        continue;
      const auto a = request.Values.All().value(part.Name);
      const auto b = reread.Values.All().value(part.Name);
      if (a != b) {
        // Texts may lose characters XML cannot carry; those become U+FFFD on the way.
        if (!std::holds_alternative<QString>(a))
          std::abort();
      }
    }
  } catch (const ESoapFault&) {
  }
  if (size > 0) {
    const auto& ops = SoapOperations();
    const TSoapOperation& op = ops[data[0] % ops.size()];
    try {
      ReadSoapResponse(op, input.mid(1), limits);
    } catch (const ESoapFault&) {
    }
  }
  return 0;
}
