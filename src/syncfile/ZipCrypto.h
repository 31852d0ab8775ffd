#pragma once

#include <QByteArrayView>
#include <array>
#include <cstddef>
#include <cstdint>

namespace qvpsync {

// The traditional PKWARE stream cipher of ZIP entries: three 32-bit keys set up from the
// password and advanced by every plain byte. Each call goes on where the previous one stopped, so
// an entry can be handled in chunks (its 12-byte encryption header first).
class TZipCryptoKeys {
public:
  static constexpr std::size_t HeaderSize = 12;

  explicit TZipCryptoKeys(QByteArrayView password) noexcept;

  void Encrypt(unsigned char* data, std::size_t size) noexcept;
  void Decrypt(unsigned char* data, std::size_t size) noexcept;

private:
  std::array<std::uint32_t, 3> FKeys{0x12345678u, 0x23456789u, 0x34567890u};
};

}  // namespace qvpsync
