/*
 * Builds a data set of the given type from the SQL and binds the agency number to AGENCY_LINKNO.
 */
#include "initialsync/InitialSyncDataModule.h"

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"

namespace qvpsync {

std::unique_ptr<TDataSetWrapper> AgencyStatement(TDataSetFactory& factory, int dataSetType,
                                                 const QStringList& sql, int agencyNo) {
  std::unique_ptr<TDataSetWrapper> statement = factory.MakeDataSetWrapper(dataSetType);
  statement->SetSQL(sql);
  // A missing parameter is skipped rather than treated as an error, so one helper serves
  // statements with and without the agency filter.
  if (TDSWParam* agency = statement->Params().FindParam(QStringLiteral("AGENCY_LINKNO")))
    agency->SetAsInteger(agencyNo);
  return statement;
}

}  // namespace qvpsync
