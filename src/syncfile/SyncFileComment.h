#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace qvpsync {

// The archive comment of a sync file: the key facts a transfer method reads without opening the
// archive. Lines "KEY = VALUE" joined by CR LF, in the order of the fields.
struct TSyncFileComment {
  QString PLXVer;                  // PLXVER
  QString QVPVer;                  // QVPVER
  QString ToGuid;                  // TOGUIDVAL, written in double quotes
  std::int32_t SDSV = 0;           // sync database version number
  std::int32_t SDFV = 33;          // stream format version
  std::int32_t StartUpLogNo = -1;  // STARTUPLOGNO
  std::int32_t EndUpLogNo = -1;    // ENDUPLOGNO

  QString ToText() const;
  // Reads the keys it knows (values trimmed, TOGUIDVAL unquoted); a number that does not parse, or
  // a key that is absent, keeps its default.
  static TSyncFileComment Parse(const QString& text);

  bool operator==(const TSyncFileComment&) const = default;
};

}  // namespace qvpsync
