#pragma once

#include "schema/dmMetaData.h"

namespace qvpsync {

// The metadata data module of Oracle schemas: FIELDTYPE is the data-type name, FIELDSCALE may be
// null, NULLFLAG is "Y" for a nullable column; there are no computed columns.
class TdmMetaDataOra : public TdmMetaData {
public:
  using TdmMetaData::TdmMetaData;

protected:
  TCatalogueFieldRow ReadFieldRow(const TDataSetWrapper& dataset) const override;
};

}  // namespace qvpsync
