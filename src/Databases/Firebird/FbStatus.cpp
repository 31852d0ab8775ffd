#include "Databases/Firebird/FbStatus.h"

#include "Databases/Firebird/DatabaseError.h"

namespace qvpsync {

Firebird::IMaster* FbMaster() {
  static Firebird::IMaster* const master = Firebird::fb_get_master_interface();
  return master;
}

Firebird::IUtil* FbUtil() {
  static Firebird::IUtil* const util = FbMaster()->getUtilInterface();
  return util;
}

TFbStatus::TFbStatus() : BaseStatusWrapper(FbMaster()->getStatus()) {}

TFbStatus::~TFbStatus() {
  status->dispose();
}

void TFbStatus::checkException(TFbStatus* status) {
  if (status->dirty && (status->getState() & IStatus::STATE_ERRORS)) {
    EDatabaseError error = EDatabaseError::FromStatus(status->status);
    status->clearException();
    throw error;
  }
}

TFbCheckStatus::TFbCheckStatus() : BaseStatusWrapper(FbMaster()->getStatus()) {}

TFbCheckStatus::~TFbCheckStatus() {
  status->dispose();
}

}  // namespace qvpsync
