#include "webservice/Base64.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QVPSYNC_BASE64_AVX2 1
#endif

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

// 1 for each character of the alphabet and '=', 0 for every other.
constexpr auto InRun = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[std::size_t(c)] = ValueTable[std::size_t(c)] >= 0 || c == '=' ? 1 : 0;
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

bool ProcessorHasAvx2() noexcept {
#ifdef QVPSYNC_BASE64_AVX2
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

std::atomic<bool> VectorOn{ProcessorHasAvx2()};

bool Vectorized() noexcept {
  return VectorOn.load(std::memory_order_relaxed);
}

#ifdef QVPSYNC_BASE64_AVX2

// The classification shared by decoding and the run search: a character is in the alphabet when
// the bits its low nibble selects from LoClasses and its high nibble from HiClasses share none.
// Per high nibble: 2 admits '+' (B) and '/' (F), 3 the digits 0-9, 4 and 6 the letters from 1,
// 5 and 7 the letters up to A; every other high nibble (8-F included) admits nothing.
__attribute__((target("avx2"))) inline __m256i ClassBits(__m256i v, __m256i& hiNibbles) {
  const __m256i loClasses =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i hiClasses =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  hiNibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), nibble);
  const __m256i loNibbles = _mm256_and_si256(v, nibble);
  return _mm256_and_si256(_mm256_shuffle_epi8(loClasses, loNibbles),
                          _mm256_shuffle_epi8(hiClasses, hiNibbles));
}

// Encodes whole blocks of 24 bytes while 28 can be read (each half of a block is a 16-byte load
// of which 12 are used); returns the number of bytes encoded, four characters for three.
__attribute__((target("avx2"))) qsizetype EncodeBlocks(const unsigned char* in, qsizetype size,
                                                       char* out) {
  // Each 32-bit lane gets the bytes of its group as b1 b0 b2 b1, so that the four 6-bit values
  // stand at fixed bit positions and two multiplications move them into bytes of their own.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0,
                                          2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // The character is the value plus an offset chosen by the value's range: 0-25 'A',
  // 26-51 'a' - 26, 52-61 '0' - 52, 62 '+' - 62, 63 '/' - 63.
  const __m256i offsets =
      _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                       'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  qsizetype done = 0;
  for (; done + 28 <= size; done += 24, out += 32) {
    const auto* p = in + done;
    __m256i v = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    v = _mm256_shuffle_epi8(v, spread);
    const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00)),
                                          _mm256_set1_epi32(0x04000040));
    const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0)),
                                          _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(ac, bd);
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values),
                                                    _mm256_set1_epi8(13)));
    const __m256i chars = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
  }
  return done;
}

// Decodes whole blocks of 32 characters from `in` (`chars` of them) into 24 bytes each, storing
// 32 bytes per block (`out` needs eight bytes of room beyond the decoded ones). Returns the
// number of characters decoded; `bad` is set when one of them is outside the alphabet.
__attribute__((target("avx2"))) qsizetype DecodeBlocks(const unsigned char* in, qsizetype chars,
                                                       unsigned char* out, bool& bad) {
  // The value is the character plus an offset chosen by its high nibble, '/' moved one down.
  const __m256i offsets = _mm256_setr_epi8(
      0, 63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0,
      63 - '/', 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                          1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  __m256i outside = _mm256_setzero_si256();
  qsizetype done = 0;
  for (; done + 32 <= chars; done += 32, out += 24) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
    __m256i hiNibbles;
    outside = _mm256_or_si256(outside, ClassBits(v, hiNibbles));
    const __m256i slash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('/'));
    const __m256i values =
        _mm256_add_epi8(v, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(hiNibbles, slash)));
    // Four 6-bit values to 12-bit pairs, the pairs to 24 bits in each lane, then the three bytes
    // of each lane in order and the two halves side by side.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i lanes = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(lanes, gather),
                                                      _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
  }
  bad = !_mm256_testz_si256(outside, outside);
  return done;
}

// The number of leading characters of `p` (`n` of them) in the alphabet or '=', counted 32 at a
// time; stops at the first block holding another character, or fewer than 32 before the end.
__attribute__((target("avx2"))) qsizetype RunBlocks(const unsigned char* p, qsizetype n) {
  qsizetype i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i hiNibbles;
    const __m256i inRun =
        _mm256_or_si256(_mm256_cmpeq_epi8(ClassBits(v, hiNibbles), _mm256_setzero_si256()),
                        _mm256_cmpeq_epi8(v, _mm256_set1_epi8('=')));
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(inRun));
    if (mask != 0xFFFFFFFFu)
      return i + std::countr_one(mask);
  }
  return i;
}

#endif  // QVPSYNC_BASE64_AVX2

}  // namespace

void AppendBase64(QByteArray& out, QByteArrayView data) {
  const qsizetype groups = data.size() / 3;
  const qsizetype rest = data.size() % 3;
  const qsizetype start = out.size();
  out.resize(start + (groups + (rest ? 1 : 0)) * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  char* o = out.data() + start;
  qsizetype g = 0;
#ifdef QVPSYNC_BASE64_AVX2
  if (Vectorized()) {
    const qsizetype done = EncodeBlocks(in, data.size(), o);
    g = done / 3;
    in += done;
    o += g * 4;
  }
#endif
  for (; g < groups; ++g, in += 3, o += 4) {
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
  // Room beyond the result: every group writes four bytes and every vector block 32, the spare
  // ones overwritten by what follows (one store instead of several), and cut off at the end.
  QByteArray out(size + 8, Qt::Uninitialized);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const qsizetype groups = end / 4;
  // A bad character is looked for once, after the groups: the text is refused whole either way.
  std::uint32_t seen = 0;
  qsizetype g = 0;
#ifdef QVPSYNC_BASE64_AVX2
  if (Vectorized()) {
    bool bad = false;
    const qsizetype done = DecodeBlocks(in, groups * 4, o, bad);
    if (bad)
      return std::nullopt;
    g = done / 4;
    in += done;
    o += g * 3;
  }
#endif
  for (; g < groups; ++g, in += 4, o += 3) {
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

qsizetype Base64RunLength(QByteArrayView text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const qsizetype n = text.size();
  qsizetype i = 0;
#ifdef QVPSYNC_BASE64_AVX2
  if (Vectorized()) {
    i = RunBlocks(p, n);
    if (i + 32 <= n)
      return i;  // stopped inside a block
  }
#endif
  // Eight at a time: the AND of their entries is 1 only when each of them is in the run.
  while (i + 8 <= n && (InRun[p[i]] & InRun[p[i + 1]] & InRun[p[i + 2]] & InRun[p[i + 3]] &
                        InRun[p[i + 4]] & InRun[p[i + 5]] & InRun[p[i + 6]] & InRun[p[i + 7]]))
    i += 8;
  while (i < n && InRun[p[i]])
    ++i;
  return i;
}

bool UseVectorBase64(bool on) noexcept {
  return VectorOn.exchange(on && ProcessorHasAvx2(), std::memory_order_relaxed);
}

}  // namespace qvpsync
