#include "syncfile/ZipCrypto.h"

namespace qvpsync {

namespace {

// The CRC-32 table (polynomial 0xEDB88320) the key updates use.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) {
      c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> CrcTable = MakeCrcTable();

// The keys live in locals while a chunk is processed: stores through the byte pointer could
// otherwise alias the members and force a reload of every key for every byte.
struct TKeys {
  static constexpr std::uint32_t Multiplier = 134775813u;
  std::uint32_t K0, K1, K2;

  void Update(unsigned char plain) noexcept {
    K0 = CrcTable[(K0 ^ plain) & 0xFF] ^ (K0 >> 8);
    K1 = (K1 + (K0 & 0xFF)) * Multiplier + 1;
    K2 = CrcTable[(K2 ^ (K1 >> 24)) & 0xFF] ^ (K2 >> 8);
  }
  unsigned char StreamByte() const noexcept {
    const std::uint32_t temp = (K2 | 2) & 0xFFFF;
    return static_cast<unsigned char>((temp * (temp ^ 1)) >> 8);
  }
};

}  // namespace

TZipCryptoKeys::TZipCryptoKeys(QByteArrayView password) noexcept {
  TKeys keys{FKeys[0], FKeys[1], FKeys[2]};
  for (const char c : password) {
    keys.Update(static_cast<unsigned char>(c));
  }
  FKeys = {keys.K0, keys.K1, keys.K2};
}

void TZipCryptoKeys::Encrypt(unsigned char* data, std::size_t size) noexcept {
  TKeys keys{FKeys[0], FKeys[1], FKeys[2]};
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char plain = data[i];
    data[i] = static_cast<unsigned char>(plain ^ keys.StreamByte());
    keys.Update(plain);
  }
  FKeys = {keys.K0, keys.K1, keys.K2};
}

void TZipCryptoKeys::Decrypt(unsigned char* data, std::size_t size) noexcept {
  // Each plain byte feeds the keys that decrypt the next one, so this loop is one long chain of
  // dependent steps; the terms that do not wait for the plain byte are computed beside it.
  TKeys keys{FKeys[0], FKeys[1], FKeys[2]};
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t cipher = data[i];
    const std::uint32_t k0Cipher = keys.K0 ^ cipher;
    const std::uint32_t k1Scaled = keys.K1 * TKeys::Multiplier + 1;
    const std::uint32_t stream = keys.StreamByte();
    data[i] = static_cast<unsigned char>(cipher ^ stream);
    keys.K0 = CrcTable[(k0Cipher ^ stream) & 0xFF] ^ (keys.K0 >> 8);
    keys.K1 = k1Scaled + (keys.K0 & 0xFF) * TKeys::Multiplier;
    keys.K2 = CrcTable[(keys.K2 ^ (keys.K1 >> 24)) & 0xFF] ^ (keys.K2 >> 8);
  }
  FKeys = {keys.K0, keys.K1, keys.K2};
}

}  // namespace qvpsync
