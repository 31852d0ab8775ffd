#include "PasswordHash.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringList>

// The SHA-256 block functions are marked deprecated in favour of the EVP interface, whose context
// copy per round costs more than the hashing itself here (see Derive).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <array>
#include <cstring>

#include "base/Exception.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int HashBytes = 32;
constexpr int MaxRounds = 10'000'000;  // a stored text asking for more is refused, not obeyed

// PBKDF2-HMAC-SHA256 for one 32-byte block, as PKCS5_PBKDF2_HMAC computes it. The hashing of
// the key's inner and outer pads is done once and its state copied for each of the two hashes of
// every round, so a round is two compressions of a block; the generic HMAC of the EVP interface
// copies and clears a heap context each round, which doubled the time of a login.
QByteArray Derive(const QString& password, const QByteArray& salt, int rounds) {
  QByteArray key = password.toUtf8();
  std::array<unsigned char, SHA256_CBLOCK> pad{};
  if (key.size() > qsizetype(pad.size())) {
    SHA256(reinterpret_cast<const unsigned char*>(key.constData()), std::size_t(key.size()),
           pad.data());
  } else {
    std::memcpy(pad.data(), key.constData(), std::size_t(key.size()));
  }
  OPENSSL_cleanse(key.data(), std::size_t(key.size()));
  SHA256_CTX inner, outer;
  std::array<unsigned char, SHA256_CBLOCK> xored{};
  for (std::size_t i = 0; i < pad.size(); ++i)
    xored[i] = pad[i] ^ 0x36;
  SHA256_Init(&inner);
  SHA256_Update(&inner, xored.data(), xored.size());
  for (std::size_t i = 0; i < pad.size(); ++i)
    xored[i] = pad[i] ^ 0x5c;
  SHA256_Init(&outer);
  SHA256_Update(&outer, xored.data(), xored.size());
  OPENSSL_cleanse(pad.data(), pad.size());
  OPENSSL_cleanse(xored.data(), xored.size());

  std::array<unsigned char, SHA256_DIGEST_LENGTH> u{}, sum{};
  const auto hmac = [&](const unsigned char* first, std::size_t firstSize,
                        const unsigned char* second, std::size_t secondSize) {
    SHA256_CTX ctx = inner;
    SHA256_Update(&ctx, first, firstSize);
    if (secondSize > 0)
      SHA256_Update(&ctx, second, secondSize);
    SHA256_Final(u.data(), &ctx);
    ctx = outer;
    SHA256_Update(&ctx, u.data(), u.size());
    SHA256_Final(u.data(), &ctx);
    OPENSSL_cleanse(&ctx, sizeof ctx);
  };
  static constexpr unsigned char BlockOne[4] = {0, 0, 0, 1};
  hmac(reinterpret_cast<const unsigned char*>(salt.constData()), std::size_t(salt.size()),
       BlockOne, sizeof BlockOne);
  sum = u;
  for (int round = 1; round < rounds; ++round) {
    hmac(u.data(), u.size(), nullptr, 0);
    for (std::size_t i = 0; i < sum.size(); ++i)
      sum[i] ^= u[i];
  }
  static_assert(HashBytes == SHA256_DIGEST_LENGTH);
  QByteArray out(reinterpret_cast<const char*>(sum.data()), HashBytes);
  OPENSSL_cleanse(&inner, sizeof inner);
  OPENSSL_cleanse(&outer, sizeof outer);
  OPENSSL_cleanse(u.data(), u.size());
  OPENSSL_cleanse(sum.data(), sum.size());
  return out;
}

}  // namespace

QString HashPassword(const QString& password, int rounds) {
  QByteArray salt(16, '\0');
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
  return u"pbkdf2-sha256$%1$%2$%3"_s.arg(rounds).arg(
      QString::fromLatin1(salt.toBase64()),
      QString::fromLatin1(Derive(password, salt, rounds).toBase64()));
}

bool VerifyPassword(const QString& password, const QString& stored) {
  const QStringList parts = stored.split(u'$');
  if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256")
    return false;
  bool ok = false;
  const int rounds = parts[1].toInt(&ok);
  if (!ok || rounds < 1 || rounds > MaxRounds)
    return false;
  const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
  const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
  if (expected.size() != HashBytes)
    return false;
  const QByteArray actual = Derive(password, salt, rounds);
  return CRYPTO_memcmp(actual.constData(), expected.constData(), HashBytes) == 0;
}

}  // namespace qvpsync
