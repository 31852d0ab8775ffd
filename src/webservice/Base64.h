#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace qvpsync {

// base64 for the byte parts of SOAP messages, where a transfer chunk is hundreds of kilobytes:
// written straight into the message being built and read straight from the message received.
// Where the processor has AVX2, 24 bytes and their 32 characters are converted at a time (a
// chunk's text in a fifth of the time of the table loop); the results are the same either way.

// Appends the standard base64 text of `data` (padded, no line breaks) to `out`.
void AppendBase64(QByteArray& out, QByteArrayView data);

// Decodes base64 text without whitespace, accepting and refusing exactly what
// QByteArray::fromBase64Encoding(text, AbortOnBase64DecodingErrors) does: padding is optional,
// but where present it must make the length a multiple of four and end the text. Nothing for
// text that is not base64.
std::optional<QByteArray> DecodeBase64(QByteArrayView text);

// How many characters from the start of `text` are base64 characters, '=' included.
qsizetype Base64RunLength(QByteArrayView text) noexcept;

// Whether the AVX2 conversions are used: true by default where the processor has AVX2. Turning
// them off (tests and benches comparing both ways) affects every thread; `on` is ignored where
// the processor lacks them. Returns the previous setting.
bool UseVectorBase64(bool on) noexcept;

}  // namespace qvpsync
