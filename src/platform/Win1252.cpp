#include "platform/Win1252.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace qvpsync {

namespace {

// Characters of the bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> HighControlBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Byte of a character, or -1 when the code page has none.
int ByteOf(char16_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
    return ch;
  }
  for (std::size_t i = 0; i < HighControlBlock.size(); ++i) {
    if (HighControlBlock[i] == ch) {
      return static_cast<int>(0x80 + i);
    }
  }
  return -1;
}

// Character of every byte, so that decoding is one lookup per byte.
constexpr std::array<char16_t, 256> MakeDecodeTable() {
  std::array<char16_t, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) {
    table[b] = (b >= 0x80 && b <= 0x9F) ? HighControlBlock[b - 0x80] : static_cast<char16_t>(b);
  }
  return table;
}

constexpr std::array<char16_t, 256> DecodeTable = MakeDecodeTable();

}  // namespace

QString Win1252ToString(QByteArrayView bytes) {
  const qsizetype size = bytes.size();
  QString result(size, Qt::Uninitialized);
  auto* out = reinterpret_cast<char16_t*>(result.data());
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  qsizetype i = 0;
  // Most texts are plain ASCII: widen eight bytes at a time while none has the high bit.
  for (; i + 8 <= size; i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, in + i, sizeof(chunk));
    if (chunk & 0x8080808080808080ULL) {
      break;
    }
    for (int k = 0; k < 8; ++k) {
      out[i + k] = in[i + k];
    }
  }
  for (; i < size; ++i) {
    out[i] = DecodeTable[in[i]];
  }
  return result;
}

QByteArray StringToWin1252(QStringView text, bool* lossless) {
  QByteArray result;
  result.reserve(text.size());
  bool allMapped = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i].unicode();
    const int b = ByteOf(ch);
    if (b >= 0) {
      result.append(static_cast<char>(b));
      continue;
    }
    allMapped = false;
    result.append('?');
    if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
    }
  }
  if (lossless) {
    *lossless = allMapped;
  }
  return result;
}

bool IsWin1252Char(char16_t ch) {
  return ByteOf(ch) >= 0;
}

}  // namespace qvpsync
