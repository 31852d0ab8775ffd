#pragma once

#include <QString>

namespace qvpsync {

// Passwords are stored as "pbkdf2-sha256$ROUNDS$SALT$HASH" (salt and hash base64): a random
// 16-byte salt and PBKDF2-HMAC-SHA256 with many rounds, so a stolen store does not give the
// passwords away cheaply. The clear text is never stored.
QString HashPassword(const QString& password, int rounds);

// True when `password` matches `stored`; false for any malformed stored text. Compares in
// constant time.
bool VerifyPassword(const QString& password, const QString& stored);

}  // namespace qvpsync
