/*
 * Translates the stream's numeric codes to text and back. Field-type codes become their names for
 * display. Record operations become the one-letter codes of the change log, and are also decoded
 * from letters and from the raw operation byte. On bad input the two decoders differ: an unknown
 * letter throws ESyncFileError, while an out-of-range byte quietly becomes sfopNone.
 */
#include "syncfile/SyncStreamConsts.h"

#include "syncfile/SyncFileError.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString FieldTypeName(std::int32_t code) {
  switch (code) {
    case FieldType::ftString:
      return u"ftString"_s;
    case FieldType::ftSmallint:
      return u"ftSmallint"_s;
    case FieldType::ftInteger:
      return u"ftInteger"_s;
    case FieldType::ftWord:
      return u"ftWord"_s;
    case FieldType::ftBoolean:
      return u"ftBoolean"_s;
    case FieldType::ftFloat:
      return u"ftFloat"_s;
    case FieldType::ftCurrency:
      return u"ftCurrency"_s;
    case FieldType::ftDate:
      return u"ftDate"_s;
    case FieldType::ftTime:
      return u"ftTime"_s;
    case FieldType::ftDateTime:
      return u"ftDateTime"_s;
    case FieldType::ftBlob:
      return u"ftBlob"_s;
    case FieldType::ftMemo:
      return u"ftMemo"_s;
    case FieldType::ftGraphic:
      return u"ftGraphic"_s;
    case FieldType::ftFmtMemo:
      return u"ftFmtMemo"_s;
    case FieldType::ftFMTBcd:
      return u"ftFMTBcd"_s;
    case FieldType::ftWideMemo:
      return u"ftWideMemo"_s;
    default:
      // Codes without a name, such as 8 or 0 (ftUnknown), come back as their decimal text, "8" or
      // "0".
      return QString::number(code);
  }
}

QString OpTypeToLetter(TOpType op) {
  switch (op) {
    case TOpType::sfopInsert:
      return u"I"_s;
    case TOpType::sfopUpdate:
      return u"U"_s;
    case TOpType::sfopDelete:
      return u"D"_s;
    case TOpType::sfopDeleteButDoNotUnresolve:
      return u"E"_s;
    case TOpType::sfopDeleteRefresh:
      return u"F"_s;
    // These two operations have no letter, so they fall out of the switch and get the empty
    // string.
    case TOpType::sfopNone:
    case TOpType::sfopUndelete:
      break;
  }
  return {};
}

TOpType OpTypeFromLetter(QStringView letter) {
  // The empty letter maps back to sfopNone, the inverse of OpTypeToLetter for that case;
  // sfopUndelete has no letter and cannot come out of this function.
  if (letter.isEmpty()) {
    return TOpType::sfopNone;
  }
  // Comparisons are exact and case-sensitive, so "i" or "I " reaches the throw below.
  if (letter == u"I")
    return TOpType::sfopInsert;
  if (letter == u"U")
    return TOpType::sfopUpdate;
  if (letter == u"D")
    return TOpType::sfopDelete;
  if (letter == u"E")
    return TOpType::sfopDeleteButDoNotUnresolve;
  if (letter == u"F")
    return TOpType::sfopDeleteRefresh;
  throw ESyncFileError(u"Unknown ActionType (Value=\"%1\") to write."_s.arg(letter));
}

TOpType OpTypeFromByte(std::uint8_t value) {
  // Bytes 0 to 6 map to the enumerator of the same value, so 4 still gives sfopUndelete; 7 to 255
  // collapse to sfopNone.
  return value > 6 ? TOpType::sfopNone : static_cast<TOpType>(value);
}

bool OpTypeHasKeyOnlyFlag(TOpType op) {
  // Only inserts and updates carry the extra Boolean after the operation byte; the document reader
  // and writer both decide with this.
  return op == TOpType::sfopInsert || op == TOpType::sfopUpdate;
}

}  // namespace qvpsync
