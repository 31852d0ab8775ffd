#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

#include "syncfile/SyncValue.h"

// The composite entries of a data block: columns whose entry is a fixed group of values rather
// than one typed value (docs/formats/sync-stream.md, "Composite entries"). This unit fixes their
// layout only; finding the referenced rows belongs to Sync Out (writing) and Sync In (reading).

namespace qvpsync {

class TSyncStreamReader;
class TSyncStreamWriter;

// The global identity of a referenced row: typed Integer CREATE_DBGUIDNO, typed Integer
// CREATE_RECNO1; both null when the row was not found.
struct TVPKPair {
  std::optional<std::int32_t> CreateDbGuidNo;
  std::optional<std::int32_t> CreateRecNo1;
  bool operator==(const TVPKPair&) const = default;
};

// CONTROL.CONTROLNAME. Name is the first typed String: one of the kinds below, or the whole
// value for any other control. A kind is followed by Resolved and then, resolved, by the pairs
// (MARKETINGLIST: First the category, Second the code, then the bare TrailingNumber; CCCOLOR,
// MFMOREFIELDS, MFRESCARDMOREFIELDS: First alone), not resolved by the typed String Text. Any other
// value is followed by Boolean F and the typed String Text (empty, not null).
struct TControlNameEntry {
  std::optional<QString> Name;
  bool Resolved = false;
  TVPKPair First;
  TVPKPair Second;
  std::int32_t TrailingNumber = 0;
  std::optional<QString> Text;
  bool operator==(const TControlNameEntry&) const = default;
};

// CONTROL.NUMERICVALUE: typed Integer CONTROLID, then for a control that refers to a table the
// VPK pair, else one typed Integer (integer columns) or typed Double (float columns) in Value.
struct TControlNumericEntry {
  std::optional<std::int32_t> ControlId;
  bool RefersToTable = false;  // decided by ControlReferencedTable, not stored in the stream
  TVPKPair Pair;
  TSyncValue Value;
  bool operator==(const TControlNumericEntry&) const = default;
};

// KORDO_SETTINGS.FIELDSTRVALUE of a vendor row (FIELDNAME DEFINSVENDOR_LINKNO or
// DEFSERVFEEVENDOR_LINKNO): typed Integer, then a typed value whose payload is a String. Resolved
// it is CREATE_DBGUIDNO and the CREATE_RECNO1 as text under code 1; not resolved a null code 3,
// then code 3 with the trimmed text.
struct TKordoSettingsVendorEntry {
  std::optional<std::int32_t> CreateDbGuidNo;
  std::int32_t TextCode = 1;
  std::optional<QString> Text;
  bool operator==(const TKordoSettingsVendorEntry&) const = default;
};

// A string column of COLUMNFIELD: typed String; for the TABLENAME column with the value
// "MOREFIELDSTABLE" followed by the VPK pair of the more-fields category.
struct TColumnFieldEntry {
  std::optional<QString> Value;
  std::optional<TVPKPair> Category;
  bool operator==(const TColumnFieldEntry&) const = default;
};

// Kinds of CONTROLNAME values that carry references.
inline constexpr char16_t ControlKindMarketingList[] = u"MARKETINGLIST";
inline constexpr char16_t ControlKindCcColor[] = u"CCCOLOR";
inline constexpr char16_t ControlKindMfMoreFields[] = u"MFMOREFIELDS";
inline constexpr char16_t ControlKindMfResCardMoreFields[] = u"MFRESCARDMOREFIELDS";
inline constexpr char16_t ColumnFieldMoreFieldsTable[] = u"MOREFIELDSTABLE";

// Whether a CONTROLNAME entry's first String is one of the four kinds.
bool IsControlNameKind(const std::optional<QString>& name);

// The table a control refers to by its name and identifier ("RESCARD", "PROFILE",
// "SPECIALDATETYPE", "HOMEHOST"), or an empty text. The name is compared trimmed, without case.
QString ControlReferencedTable(const std::optional<QString>& controlName,
                               std::optional<std::int32_t> controlId);

// Whether a KORDO_SETTINGS row of this FIELDNAME holds a profile key in FIELDSTRVALUE.
bool IsKordoSettingsVendorRow(const std::optional<QString>& fieldName);

// A CONTROLNAME value taken apart as Sync Out needs it: the kind ("" for any other value), the
// rest after "KIND.", and for MARKETINGLIST the numbers of "category.code;trailing" (Resolved when
// category and code parse and the trailing number, 0 when it does not parse, lies in 0..255).
struct TControlNameParts {
  QString Kind;
  QString Rest;
  bool Resolved = false;
  std::int32_t First = 0;   // MARKETINGLIST category number; the number of the other kinds
  std::int32_t Second = 0;  // MARKETINGLIST code number
  std::int32_t TrailingNumber = 0;
};
TControlNameParts ParseControlNameValue(const std::optional<QString>& value);

void WriteVPKPair(TSyncStreamWriter& writer, const TVPKPair& pair);
TVPKPair ReadVPKPair(TSyncStreamReader& reader);

void WriteControlNameEntry(TSyncStreamWriter& writer, const TControlNameEntry& entry);
TControlNameEntry ReadControlNameEntry(TSyncStreamReader& reader);

// `controlName` is the row's CONTROLNAME; `fieldType` the NUMERICVALUE column's field-type code.
// Throws EDeveloperException when entry.RefersToTable disagrees with the control or the value does
// not fit the column; the reader throws ESyncFileError "Cannot Read Control Numeric Value field
// Unknown FieldType(%1)" (32) for a column that is neither integer nor float.
void WriteControlNumericEntry(TSyncStreamWriter& writer, const TControlNumericEntry& entry,
                              const std::optional<QString>& controlName, std::int32_t fieldType);
TControlNumericEntry ReadControlNumericEntry(TSyncStreamReader& reader,
                                             const std::optional<QString>& controlName,
                                             std::int32_t fieldType);

void WriteKordoSettingsVendorEntry(TSyncStreamWriter& writer,
                                   const TKordoSettingsVendorEntry& entry);
TKordoSettingsVendorEntry ReadKordoSettingsVendorEntry(TSyncStreamReader& reader);

// `fieldName` is the column's name (only TABLENAME carries the category).
void WriteColumnFieldEntry(TSyncStreamWriter& writer, const TColumnFieldEntry& entry,
                           QStringView fieldName);
TColumnFieldEntry ReadColumnFieldEntry(TSyncStreamReader& reader, QStringView fieldName);

}  // namespace qvpsync
