/*
 * Maps one InterBase/Firebird field-name row to a TCatalogueFieldRow. Null integer columns read as
 * 0. IsComputed is true whenever CALCFIELD holds any value, and a null NULLFLAG stays "".
 */
#include "schema/dmMetaDataIB.h"

#include "Databases/DataAccess/DataSetWrapper.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TCatalogueFieldRow TdmMetaDataIB::ReadFieldRow(const TDataSetWrapper& dataset) const {
  auto intOf = [&dataset](const QString& name) {
    const TDSWField& field = dataset.FieldByName(name);
    return field.IsNull() ? 0 : field.AsInteger();
  };
  TCatalogueFieldRow row;
  row.FieldName = dataset.FieldByName(u"FIELDNAME"_s).AsString();
  // The numeric type is stored as decimal text, e.g. 37 becomes "37", because FieldType is a
  // string.
  row.FieldType = QString::number(intOf(u"FIELDTYPE"_s));
  row.SubType = intOf(u"SUBTYPE"_s);
  row.FieldSize = intOf(u"FIELDSIZE"_s);
  row.FieldScale = intOf(u"FIELDSCALE"_s);
  row.IsComputed = !dataset.FieldByName(u"CALCFIELD"_s).IsNull();
  const TDSWField& nullFlag = dataset.FieldByName(u"NULLFLAG"_s);
  row.NullFlag = nullFlag.IsNull() ? QString() : nullFlag.AsString();
  return row;
}

}  // namespace qvpsync
