#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "base/Exception.h"

namespace Firebird {
class IStatus;
}

namespace qvpsync {

// A failure reported by the Firebird server or client library. Keeps the error codes of the
// status vector (isc_* codes from iberror.h) so that callers decide by code, never by the text,
// which differs between server versions. Message() is the server's formatted text.
class EDatabaseError : public Exception {
public:
  EDatabaseError(QString message, std::vector<std::intptr_t> codes, int sqlCode);

  // Copies codes and text out of a status that holds errors.
  static EDatabaseError FromStatus(Firebird::IStatus* status);

  // Every isc_arg_gds code of the status vector, in order; the first is the main one.
  const std::vector<std::intptr_t>& Codes() const noexcept { return FCodes; }
  std::intptr_t Code() const noexcept { return FCodes.empty() ? 0 : FCodes.front(); }
  bool HasCode(std::intptr_t code) const noexcept;
  // The SQLCODE the client library derives from the codes (e.g. -902 for a failed attach).
  int SqlCode() const noexcept { return FSqlCode; }

  // isc_no_priv: the user lacks a privilege on a table, procedure or generator.
  bool IsNoPermission() const noexcept;
  // isc_io_error: the server could not open or read the database file (usually: no such file).
  bool IsIoErrorForFile() const noexcept;
  // isc_login: user name or password refused.
  bool IsLoginRefused() const noexcept;
  // The server could not be reached or the connection broke.
  bool IsNetworkError() const noexcept;
  // Lock conflict, update conflict or deadlock between transactions.
  bool IsLockConflict() const noexcept;
  // A unique or primary key constraint would be violated.
  bool IsUniqueViolation() const noexcept;
  // A statement that gives one row (a singleton select, RETURNING) met several.
  bool IsMultipleRows() const noexcept;

private:
  std::vector<std::intptr_t> FCodes;
  int FSqlCode = 0;
};

}  // namespace qvpsync
