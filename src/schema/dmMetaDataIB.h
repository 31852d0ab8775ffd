#pragma once

#include "schema/dmMetaData.h"

namespace qvpsync {

// The metadata data module of InterBase/Firebird databases: FIELDTYPE is the catalogue's type
// number, SUBTYPE tells text blobs, CALCFIELD marks computed columns, NULLFLAG is null for a
// nullable column.
class TdmMetaDataIB : public TdmMetaData {
public:
  using TdmMetaData::TdmMetaData;

protected:
  TCatalogueFieldRow ReadFieldRow(const TDataSetWrapper& dataset) const override;
};

}  // namespace qvpsync
