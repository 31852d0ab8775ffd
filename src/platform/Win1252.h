#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qvpsync {

// Conversion between text and the windows-1252 code page, the character set of the CRM databases
// and of 8-bit texts in the sync files. Qt's own converters do not know this code page.
//
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control characters of the same value and back, so every byte string survives a round trip.

// Decodes windows-1252 bytes. Never fails: every byte has a character.
QString Win1252ToString(QByteArrayView bytes);

// Encodes text as windows-1252. A character the code page cannot hold becomes '?'; *lossless
// (when given) tells whether that happened. A surrogate pair counts as one character.
QByteArray StringToWin1252(QStringView text, bool* lossless = nullptr);

// Whether the character has a windows-1252 byte.
bool IsWin1252Char(char16_t ch);

}  // namespace qvpsync
