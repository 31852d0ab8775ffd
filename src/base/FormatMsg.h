#pragma once

#include <QString>
#include <QStringList>
#include <concepts>

namespace qvpsync {

// Fills a message template in one pass: "%" followed by decimal digits is replaced by the text
// with that number (counting from 1); a number without a text (0, beyond the texts given, or
// above 1024) gives nothing. "%%" gives "%"; a "%" before any other character, or at the very end,
// stays. Tab characters are removed from the texts. Text inserted is never scanned again, so a
// "%2" inside the first text stays as it is.
QString FormatMsg(const QString& aTemplate, const QStringList& texts);

// Texts for the variadic FormatMsg: strings as they are, integers in decimal.
inline QString MsgText(const QString& text) {
  return text;
}
inline QString MsgText(const char16_t* text) {
  return QString::fromUtf16(text);
}
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) QString MsgText(T value) {
  return QString::number(value);
}

// FormatMsg(u"%1 errors and %2 warnings"_s, errors, warnings)
template <class... T>
requires(sizeof...(T) > 0) QString FormatMsg(const QString& aTemplate, const T&... texts) {
  return FormatMsg(aTemplate, QStringList{MsgText(texts)...});
}

}  // namespace qvpsync
