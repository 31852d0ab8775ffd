#pragma once

#include <QStringList>
#include <memory>

namespace qvpsync {

class TDataSetFactory;
class TDataSetWrapper;

// A statement of the SQL with AGENCY_LINKNO set when the statement has that parameter.
std::unique_ptr<TDataSetWrapper> AgencyStatement(TDataSetFactory& factory, int dataSetType,
                                                 const QStringList& sql, int agencyNo);

}  // namespace qvpsync
