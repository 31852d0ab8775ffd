#include "syncfile/ArchivePassword.h"

#include <array>

namespace qvpsync {

QByteArray SyncArchivePassword() {
  // Assembled at run time from a character table and a list of indexes so that the text does not
  // stand in the binary as one string.
  static constexpr char Table[] = "kQ7v#pS2mX!eR9tL@aZ4wN$cH6yJ%bD";
  static constexpr std::array<unsigned char, 18> Indexes = {1,  3, 2,  0,  28, 16, 22, 24, 8,
                                                            13, 5, 18, 10, 30, 14, 19, 7,  11};
  QByteArray password;
  password.reserve(static_cast<qsizetype>(Indexes.size()));
  for (unsigned char index : Indexes) {
    password.append(Table[index]);
  }
  return password;
}

}  // namespace qvpsync
