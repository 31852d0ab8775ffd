#include "Databases/Firebird/FbClient.h"

#include <dlfcn.h>

#include "Databases/Firebird/FbStatus.h"

namespace qvpsync {

QString FbClientLibraryPath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&Firebird::fb_get_master_interface), &info) &&
      info.dli_fname)
    return QString::fromLocal8Bit(info.dli_fname);
  return {};
}

unsigned FbClientVersion() {
  return FbUtil()->getClientVersion();
}

}  // namespace qvpsync
