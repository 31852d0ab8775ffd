#pragma once

#include "base/SyncBase.h"
#include "startup/CmdKeySettings.h"

namespace qvpsync {

class TSyncCmdParams;
class TSyncWebService;

// The settings of a web-service transfer that command-line keys change.
TWebServiceKeySettings WebServiceKeySettingsOf(const TSyncWebService& transfer);

// Reads the web-service transfer's command-line keys into a TSyncWebService. A password not given
// on the command line comes from the environment: QVPSYNC_WSPASSWORD, or the first line of the
// file named by QVPSYNC_WSPASSWORD_FILE (likewise QVPSYNC_PROXYPASSWORD[_FILE] for the proxy), so
// a scheduled run need not show it to every user of the machine.
// Requires: object is a TSyncWebService. May throw EConvertError (PROXYPORT) or EInOutError (an
// unreadable password file).
void ReadWebServiceCmdKeys(TCustomSync& object, const TSyncCmdParams& params);

}  // namespace qvpsync
