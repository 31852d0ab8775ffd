#include "webservice/Base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

// The value of each character already in its place among the 24 bits of a group of four, so a
// group is four reads and three ORs; a character outside the alphabet sets a bit above them.
constexpr std::uint32_t Outside = 0xFF000000u;
constexpr auto PlacedTable(int shift) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[std::size_t(c)] = ValueTable[std::size_t(c)] < 0
                            ? Outside
                            : std::uint32_t(ValueTable[std::size_t(c)]) << shift;
  return t;
}
constexpr auto Placed0 = PlacedTable(18), Placed1 = PlacedTable(12), Placed2 = PlacedTable(6),
               Placed3 = PlacedTable(0);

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
    // Both pairs gathered, then one four-byte store.
    char group[4];
    std::memcpy(group, &PairTable[2 * (v >> 12)], 2);
    std::memcpy(group + 2, &PairTable[2 * (v & 0xFFF)], 2);
    std::memcpy(o, group, 4);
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
  const qsizetype size = end / 4 * 3 + (end % 4) * 3 / 4;
  // One byte more than the result: every group writes four bytes, the fourth overwritten by what
  // follows (one store instead of three), and the spare byte is cut off at the end.
  QByteArray out(size + 1, Qt::Uninitialized);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const qsizetype groups = end / 4;
  // A bad character is looked for once, after the groups: the text is refused whole either way.
  std::uint32_t seen = 0;
  for (qsizetype g = 0; g < groups; ++g, in += 4, o += 3) {
    const std::uint32_t v = Placed0[in[0]] | Placed1[in[1]] | Placed2[in[2]] | Placed3[in[3]];
    seen |= v;
    std::uint32_t bytes = v << 8;
    if constexpr (std::endian::native == std::endian::little)
      bytes = __builtin_bswap32(bytes);
    std::memcpy(o, &bytes, 4);
  }
  if (seen & Outside)
    return std::nullopt;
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
  out.truncate(size);
  return out;
}

}  // namespace qvpsync
