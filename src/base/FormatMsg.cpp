#include "base/FormatMsg.h"

namespace qvpsync {

namespace {

constexpr qsizetype MaxTextNumber = 1024;

bool IsDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

}  // namespace

// Deviation: the texts keep every character. They are not narrowed to an 8-bit code page on the
// way, which would turn characters outside it into replacement characters.
QString FormatMsg(const QString& aTemplate, const QStringList& texts) {
  QString result;
  result.reserve(aTemplate.size());
  const qsizetype length = aTemplate.size();
  qsizetype i = 0;
  while (i < length) {
    const QChar c = aTemplate.at(i);
    if (c != u'%' || i + 1 >= length) {
      result.append(c);
      ++i;
      continue;
    }
    const QChar next = aTemplate.at(i + 1);
    if (next == u'%') {
      result.append(u'%');
      i += 2;
      continue;
    }
    if (!IsDigit(next)) {
      result.append(c);
      ++i;
      continue;
    }
    qsizetype number = 0;
    qsizetype j = i + 1;
    while (j < length && IsDigit(aTemplate.at(j))) {
      if (number <= MaxTextNumber)  // saturate: any larger number gives nothing anyway
        number = number * 10 + (aTemplate.at(j).unicode() - u'0');
      ++j;
    }
    if (number >= 1 && number <= MaxTextNumber && number <= texts.size()) {
      QString text = texts.at(number - 1);
      text.remove(u'\t');
      result.append(text);
    }
    i = j;
  }
  return result;
}

}  // namespace qvpsync
