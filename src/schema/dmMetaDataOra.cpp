/*
 * Maps one Oracle field-name row to a TCatalogueFieldRow. FIELDTYPE is kept as its text, and a
 * null size or scale reads as 0. SubType and IsComputed are not set here.
 */
#include "schema/dmMetaDataOra.h"

#include "Databases/DataAccess/DataSetWrapper.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TCatalogueFieldRow TdmMetaDataOra::ReadFieldRow(const TDataSetWrapper& dataset) const {
  auto intOf = [&dataset](const QString& name) {
    const TDSWField& field = dataset.FieldByName(name);
    return field.IsNull() ? 0 : field.AsInteger();
  };
  TCatalogueFieldRow row;
  row.FieldName = dataset.FieldByName(u"FIELDNAME"_s).AsString();
  row.FieldType = dataset.FieldByName(u"FIELDTYPE"_s).AsString();
  row.FieldSize = intOf(u"FIELDSIZE"_s);
  row.FieldScale = intOf(u"FIELDSCALE"_s);
  row.NullFlag = dataset.FieldByName(u"NULLFLAG"_s).AsString();
  return row;
}

}  // namespace qvpsync
