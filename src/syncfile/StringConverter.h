#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qvpsync {

// Converts texts that come from a database of one character set for a database of another. The
// two accepted encodings are "windows-1252" and "UTF-8". Stream strings are UTF-16 and need no
// decoding; what a conversion does is replace the characters the output encoding cannot hold by
// the unknown character (191, the inverted question mark) and report that it did.
class TStringConverter {
public:
  static constexpr char16_t UnknownChar = 191;

  // Both default to "windows-1252".
  TStringConverter() = default;

  const QString& InputEncodingType() const noexcept { return FInputEncodingType; }
  const QString& OutputEncodingType() const noexcept { return FOutputEncodingType; }
  // Accepts either name, trimmed and in any case, and stores it in its canonical spelling.
  // Throws ESyncFileError: the name followed by " is not a valid encoding type.".
  void SetInputEncodingType(const QString& name);
  void SetOutputEncodingType(const QString& name);

  // The text for the output side. *converted (when given) tells whether every character made it.
  QString Convert(QStringView text, bool* converted = nullptr) const;

  // Text bytes of a memo in the input encoding, re-encoded in the output encoding. Bytes that are
  // not valid in the input encoding, and characters the output cannot hold, become the unknown
  // character.
  QByteArray ConvertBytes(QByteArrayView bytes, bool* converted = nullptr) const;

  // The canonical spelling of an accepted encoding name; throws as the setters do.
  static QString CanonicalEncodingName(const QString& name);

private:
  QString FInputEncodingType = QStringLiteral("windows-1252");
  QString FOutputEncodingType = QStringLiteral("windows-1252");
};

}  // namespace qvpsync
