/*
 * Maps a dataset type code to a new wrapper: an in-memory one, or a connection-bound one for
 * queries, exec statements and stored procedures.
 */
#include "Databases/DataAccess/DataSetFactory.h"

#include "Databases/DataAccess/DataSetWrapperCDS.h"
#include "Databases/DataAccess/DataSetWrapperFD.h"
#include "base/Exception.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

std::unique_ptr<TDataSetWrapper> TDataSetFactoryFD::MakeDataSetWrapper(int dataSetType) {
  switch (dataSetType) {
    case dstMemory:
      return std::make_unique<TDataSetWrapperCDS>();
    case dstQuery:
    case dstExec:
    case dstStoredProc: {
      // Only the connection-bound types need a session; the in-memory wrapper is made without one.
      if (!FSession)
        throw EDeveloperException(
            u"SQLConnection must be assigned before TDataSetWrapper can be made."_s);
      auto wrapper = std::make_unique<TDataSetWrapperFD>(FSession);
      // Each wrapper receives the factory's callback as it stands at creation.
      wrapper->SetOnAction(FOnAction);
      return wrapper;
    }
    default:
      throw EDeveloperException(u"%1 is not a valid type."_s.arg(dataSetType));
  }
}

}  // namespace qvpsync
