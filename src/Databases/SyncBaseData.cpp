/*
 * Constructs the data-module base on its parent and gives it the action name DATAMODULE.
 */
#include "Databases/SyncBaseData.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TdmSyncBaseData::TdmSyncBaseData(TCustomSync* aParent) : TCustomSync(aParent) {}

QString TdmSyncBaseData::GetActionName() const {
  return u"DATAMODULE"_s;
}

}  // namespace qvpsync
