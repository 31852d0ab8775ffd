#include "webservice/Base64.h"

#include <array>
#include <cstdint>

namespace qvpsync {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every pair of characters for 12 bits, so a group of three bytes is two table reads.
constexpr auto PairTable = [] {
  std::array<char, 2 * 4096> t{};
  for (int i = 0; i < 4096; ++i) {
    t[2 * i] = Alphabet[i >> 6];
    t[2 * i + 1] = Alphabet[i & 63];
  }
  return t;
}();

// The value of each character, -1 for a character outside the alphabet ('=' included).
constexpr auto ValueTable = [] {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t)
    v = -1;
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(Alphabet[i])] = std::int8_t(i);
  return t;
}();

}  // namespace

void AppendBase64(QByteArray& out, QByteArrayView data) {
  const qsizetype groups = data.size() / 3;
  const qsizetype rest = data.size() % 3;
  const qsizetype start = out.size();
  out.resize(start + (groups + (rest ? 1 : 0)) * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  char* o = out.data() + start;
  for (qsizetype g = 0; g < groups; ++g, in += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
    const char* hi = &PairTable[2 * (v >> 12)];
    const char* lo = &PairTable[2 * (v & 0xFFF)];
    o[0] = hi[0];
    o[1] = hi[1];
    o[2] = lo[0];
    o[3] = lo[1];
  }
  if (rest) {
    const std::uint32_t v =
        (std::uint32_t(in[0]) << 16) | (rest == 2 ? std::uint32_t(in[1]) << 8 : 0);
    o[0] = Alphabet[v >> 18];
    o[1] = Alphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? Alphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
}

std::optional<QByteArray> DecodeBase64(QByteArrayView text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  qsizetype end = text.size();
  // Padding: one or two '=' at the very end of a text whose length is a multiple of four.
  if (end > 0 && in[end - 1] == '=') {
    if (end % 4 != 0)
      return std::nullopt;
    --end;
    if (in[end - 1] == '=')
      --end;
  }
  // Leftover bits of a short last group are dropped, as in the reference decoder.
  QByteArray out(end / 4 * 3 + (end % 4) * 3 / 4, Qt::Uninitialized);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const qsizetype groups = end / 4;
  for (qsizetype g = 0; g < groups; ++g, in += 4, o += 3) {
    const int a = ValueTable[in[0]], b = ValueTable[in[1]], c = ValueTable[in[2]],
              d = ValueTable[in[3]];
    if ((a | b | c | d) < 0)
      return std::nullopt;
    const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) |
                            (std::uint32_t(c) << 6) | std::uint32_t(d);
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
  }
  std::uint32_t v = 0;
  int bits = 0;
  for (qsizetype i = 0; i < end % 4; ++i) {
    const int d = ValueTable[in[i]];
    if (d < 0)
      return std::nullopt;
    v = (v << 6) | std::uint32_t(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = static_cast<unsigned char>(v >> bits);
    }
  }
  return out;
}

}  // namespace qvpsync
