#pragma once

namespace qvpsync {

// Field-type codes of the dataset layer. The numbers are part of the sync stream's table
// definitions and typed values: never renumber them.
enum class TFieldType : int {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftBoolean = 5,
  ftFloat = 6,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftFixedChar = 23,
  ftWideString = 24,
  ftLargeint = 25,
  ftOraBlob = 30,
  ftOraClob = 31,
  ftTimeStamp = 36,
  ftFMTBcd = 37,
  ftWideMemo = 39,
};

constexpr int FieldTypeCode(TFieldType type) {
  return static_cast<int>(type);
}

// Blob, memo, graphic, formatted memo, Oracle blob, Oracle clob and wide memo.
constexpr bool IsLargeObjectType(TFieldType type) {
  switch (type) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob:
    case TFieldType::ftWideMemo:
      return true;
    default:
      return false;
  }
}

}  // namespace qvpsync
