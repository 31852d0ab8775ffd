#include "Databases/Firebird/DatabaseError.h"

#include <QStringDecoder>
#include <algorithm>
#include <utility>

#include <firebird/Interface.h>
#include <ibase.h>

#include "Databases/Firebird/FbStatus.h"
#include "platform/Win1252.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

EDatabaseError::EDatabaseError(QString message, std::vector<std::intptr_t> codes, int sqlCode)
    : Exception(std::move(message)), FCodes(std::move(codes)), FSqlCode(sqlCode) {}

EDatabaseError EDatabaseError::FromStatus(Firebird::IStatus* status) {
  const intptr_t* vector = status->getErrors();
  std::vector<std::intptr_t> codes;
  for (const intptr_t* p = vector; *p != isc_arg_end;) {
    const intptr_t kind = *p++;
    if (kind == isc_arg_gds) {
      codes.push_back(*p++);
    } else if (kind == isc_arg_cstring) {
      p += 2;  // length, then the pointer
    } else {
      ++p;  // string, number, interpreted text, SQLSTATE, warning code
    }
  }
  const int sqlCode = static_cast<int>(isc_sqlcode(vector));

  // formatStatus puts each message of the vector on its own line, starting with "-" from the
  // second on; the buffer is grown until the whole text fits.
  QByteArray text(1024, Qt::Uninitialized);
  for (;;) {
    const unsigned length =
        FbUtil()->formatStatus(text.data(), static_cast<unsigned>(text.size()), status);
    if (length < static_cast<unsigned>(text.size()) - 1 || text.size() >= 64 * 1024) {
      text.truncate(std::min<qsizetype>(length, text.size()));
      break;
    }
    text.resize(text.size() * 4);
  }
  // Server messages quote file and object names as UTF-8 or in the attachment's character set;
  // text that is not valid UTF-8 is read as WIN1252.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString message = utf8.decode(text);
  if (utf8.hasError()) {
    message = Win1252ToString(text);
  }
  message = message.trimmed();
  if (message.isEmpty()) {
    message = u"Database error (code %1)"_s.arg(codes.empty() ? 0 : codes.front());
  }
  return EDatabaseError(std::move(message), std::move(codes), sqlCode);
}

bool EDatabaseError::HasCode(std::intptr_t code) const noexcept {
  return std::find(FCodes.begin(), FCodes.end(), code) != FCodes.end();
}

bool EDatabaseError::IsNoPermission() const noexcept {
  return HasCode(isc_no_priv);
}

bool EDatabaseError::IsIoErrorForFile() const noexcept {
  return HasCode(isc_io_error);
}

bool EDatabaseError::IsLoginRefused() const noexcept {
  return HasCode(isc_login);
}

bool EDatabaseError::IsNetworkError() const noexcept {
  return HasCode(isc_network_error) || HasCode(isc_net_connect_err) ||
         HasCode(isc_net_connect_listen_err) || HasCode(isc_net_read_err) ||
         HasCode(isc_net_write_err) || HasCode(isc_unavailable) ||
         HasCode(isc_lost_db_connection) || HasCode(isc_conn_lost);
}

bool EDatabaseError::IsLockConflict() const noexcept {
  return HasCode(isc_lock_conflict) || HasCode(isc_update_conflict) || HasCode(isc_deadlock);
}

bool EDatabaseError::IsUniqueViolation() const noexcept {
  return HasCode(isc_unique_key_violation);
}

bool EDatabaseError::IsMultipleRows() const noexcept {
  return HasCode(isc_sing_select_err);
}

}  // namespace qvpsync
