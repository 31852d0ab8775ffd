#pragma once

#include <QString>

namespace qvpsync {

// The small byte-stream cipher that keeps passwords and proxy user names out of command lines
// (keys ending in ENCRYPT) and out of the settings file of an initial sync package. The
// enciphered form is upper-case hexadecimal text, two digits per clear character. Every call
// starts from the same state, so equal clear texts give equal enciphered texts.

// Enciphers the low 8 bits of each character of clearText. Characters above U+00FF lose their
// high byte: check CanEncipher() first where that would silently change a secret.
QString Encipher(const QString& clearText);

// Reverses Encipher(). The text is read two characters at a time; a final single character is
// ignored. Each result character is a code point from U+0000 to U+00FF.
// Throws EConvertError when a pair is not a hexadecimal number.
QString Decipher(const QString& encipheredText);

// True when every character of text fits in 8 bits, so Decipher(Encipher(text)) == text.
bool CanEncipher(const QString& text);

}  // namespace qvpsync
