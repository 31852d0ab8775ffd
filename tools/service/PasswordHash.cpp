#include "PasswordHash.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/Exception.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int HashBytes = 32;
constexpr int MaxRounds = 10'000'000;  // a stored text asking for more is refused, not obeyed

QByteArray Derive(const QString& password, const QByteArray& salt, int rounds) {
  const QByteArray utf8 = password.toUtf8();
  QByteArray out(HashBytes, '\0');
  if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()),
                        reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                        rounds, EVP_sha256(), HashBytes,
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    throw Exception(u"The password hash could not be computed."_s);
  }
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
