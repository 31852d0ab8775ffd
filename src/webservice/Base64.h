#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace qvpsync {

// base64 for the byte parts of SOAP messages, where a transfer chunk is hundreds of kilobytes:
// written straight into the message being built and read straight from the message received,
// four characters at a time.

// Appends the standard base64 text of `data` (padded, no line breaks) to `out`.
void AppendBase64(QByteArray& out, QByteArrayView data);

// Decodes base64 text without whitespace, accepting and refusing exactly what
// QByteArray::fromBase64Encoding(text, AbortOnBase64DecodingErrors) does: padding is optional,
// but where present it must make the length a multiple of four and end the text. Nothing for
// text that is not base64.
std::optional<QByteArray> DecodeBase64(QByteArrayView text);

}  // namespace qvpsync
