/*
 * An in-memory wrapper: rows live in FRows, and columns are defined with AddFieldDef while the
 * dataset is closed. Each TDSWFieldCDS reads its column through the owner's CurrentValue, which
 * returns values from the edit buffer during Insert/Edit and from the row at FRecNo otherwise.
 * Insert and Edit fill FBuffer, Post writes it into FRows and Cancel discards it. The SQL text is
 * used only to derive parameter names.
 */
#include "Databases/DataAccess/DataSetWrapperCDS.h"

#include "Databases/Firebird/FbSqlText.h"
#include "base/Exception.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

// The field holds no value of its own; every reader goes through Value(), so it follows the cursor
// and the edit buffer.
class TDSWFieldCDS final : public TDSWField {
public:
  TDSWFieldCDS(const TDataSetWrapperCDS& owner, int index, QString name, TFieldType type)
      : FOwner(owner), FIndex(index), FName(std::move(name)), FType(type) {}

  QString FieldName() const override { return FName; }
  TFieldType DataType() const override { return FType; }
  bool IsNull() const override { return Value().isNull(); }
  QString AsString() const override {
    const QVariant& v = Value();
    if (v.metaType() == QMetaType::fromType<TScaledDecimal>())
      return v.value<TScaledDecimal>().ToString();
    return v.toString();
  }
  int AsInteger() const override { return Value().toInt(); }
  std::int64_t AsLargeInt() const override { return Value().toLongLong(); }
  double AsFloat() const override {
    const QVariant& v = Value();
    if (v.metaType() == QMetaType::fromType<TScaledDecimal>())
      return v.value<TScaledDecimal>().ToDouble();
    return v.toDouble();
  }
  QDateTime AsDateTime() const override { return Value().toDateTime(); }
  QByteArray AsBytes() const override { return Value().toByteArray(); }
  TScaledDecimal AsFMTBcd() const override {
    const QVariant& v = Value();
    if (v.metaType() == QMetaType::fromType<TScaledDecimal>())
      return v.value<TScaledDecimal>();
    // A non-decimal value is taken as a whole number with scale 0.
    return {v.toLongLong(), 0};
  }
  QVariant Value() const override { return FOwner.CurrentValue(FIndex); }

private:
  const TDataSetWrapperCDS& FOwner;
  int FIndex;
  QString FName;
  TFieldType FType;
};

TDataSetWrapperCDS::TDataSetWrapperCDS() = default;

TDataSetWrapperCDS::~TDataSetWrapperCDS() = default;

void TDataSetWrapperCDS::AddFieldDef(const QString& name, TFieldType type) {
  // The column index is the definition's position, which is why definitions may not change while
  // open. The name is trimmed.
  if (FActive)
    throw EDeveloperException(u"Fields cannot be defined while the dataset is open."_s);
  FFields.push_back(std::make_unique<TDSWFieldCDS>(*this, static_cast<int>(FFields.size()),
                                                   name.trimmed(), type));
}

void TDataSetWrapperCDS::SetDataSetPropsToParams(TDSWParams& params) {
  // The parameter names come from the current SQL text via ParseNamedParams.
  params.SetNames(ParseNamedParams(FSqlText).Names);
}

std::unique_ptr<TDSWParams> TDataSetWrapperCDS::CreateParams() {
  return std::make_unique<TDSWParams>();
}

std::int64_t TDataSetWrapperCDS::DoExecSQL() {
  // The read-only guard is checked first; no statement is run.
  CheckNotReadOnly();
  return 0;
}

void TDataSetWrapperCDS::UpdateDataSetSQL(const QString& text) {
  // If Params() has not been called yet, it fills the names itself on first use.
  FSqlText = text;
  if (TDSWParams* params = ExistingParams())
    SetDataSetPropsToParams(*params);
}

void TDataSetWrapperCDS::DoOpen() {
  // Opening keeps the existing rows and puts the cursor on row 0.
  FActive = true;
  FState = TDataSetState::dsBrowse;
  FRecNo = 0;
}

void TDataSetWrapperCDS::DoClose() {
  FActive = false;
  FState = TDataSetState::dsInactive;
  // FRows survive Close; only the cursor state and the edit buffer are reset.
  FBuffer.clear();
}

void TDataSetWrapperCDS::DoNext() {
  // The cursor stops at RecordCount, so once at the end Eof stays true.
  if (FRecNo < RecordCount())
    ++FRecNo;
}

bool TDataSetWrapperCDS::GetEof() const {
  return !FActive || FRecNo >= RecordCount();
}

TDataSetState TDataSetWrapperCDS::GetState() const {
  return FState;
}

TDSWField& TDataSetWrapperCDS::GetField(int index) const {
  if (index < 0 || index >= GetFieldCount())
    throw Exception(u"List Index Out Of Bounds"_s);
  return *FFields[static_cast<std::size_t>(index)];
}

int TDataSetWrapperCDS::FindFieldIndex(const QString& name) const {
  for (std::size_t i = 0; i < FFields.size(); ++i)
    if (FFields[i]->FieldName().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

const QVariant& TDataSetWrapperCDS::CurrentValue(int column) const {
  // Out-of-range requests return a reference to a static null, so the reference is always valid.
  static const QVariant null;
  const auto index = static_cast<std::size_t>(column);
  if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsEdit)
    return index < FBuffer.size() ? FBuffer[index] : null;
  if (FRecNo < 0 || FRecNo >= RecordCount())
    return null;
  const auto& row = FRows[static_cast<std::size_t>(FRecNo)];
  return index < row.size() ? row[index] : null;
}

void TDataSetWrapperCDS::CheckActive() const {
  if (!FActive)
    throw EDeveloperException(u"Cannot perform this operation on a closed dataset"_s);
}

void TDataSetWrapperCDS::SetFieldValue(const QString& name, const QVariant& value) {
  if (FState != TDataSetState::dsInsert && FState != TDataSetState::dsEdit)
    throw EDeveloperException(u"Dataset not in edit or insert mode"_s);
  const int index = FindFieldIndex(name);
  if (index < 0)
    throw Exception(u"Field '%1' not found"_s.arg(name));
  // Insert and Edit size the buffer to the field count, so the index is in range.
  FBuffer[static_cast<std::size_t>(index)] = value;
}

void TDataSetWrapperCDS::Insert() {
  CheckActive();
  // The new record starts with one null per defined field.
  FBuffer.assign(FFields.size(), QVariant());
  FState = TDataSetState::dsInsert;
}

void TDataSetWrapperCDS::Edit() {
  CheckActive();
  if (GetEof())
    throw EDeveloperException(u"Cannot edit: no current record"_s);
  // A copy of the current row is padded or cut to the field count before editing.
  FBuffer = FRows[static_cast<std::size_t>(FRecNo)];
  FBuffer.resize(FFields.size());
  FState = TDataSetState::dsEdit;
}

void TDataSetWrapperCDS::Post() {
  if (FState == TDataSetState::dsInsert) {
    // The new row is inserted at the cursor and becomes current. With 3 rows and the cursor at Eof
    // (3), the row is appended at index 3.
    FRecNo = std::min(FRecNo, RecordCount());
    FRows.insert(FRows.begin() + FRecNo, FBuffer);
  } else if (FState == TDataSetState::dsEdit) {
    FRows[static_cast<std::size_t>(FRecNo)] = FBuffer;
  } else {
    throw EDeveloperException(u"Dataset not in edit or insert mode"_s);
  }
  FBuffer.clear();
  FState = TDataSetState::dsBrowse;
}

void TDataSetWrapperCDS::Cancel() {
  // Called outside Insert or Edit, this does nothing and throws nothing.
  if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsEdit) {
    FBuffer.clear();
    FState = TDataSetState::dsBrowse;
  }
}

void TDataSetWrapperCDS::Delete() {
  CheckActive();
  if (GetEof())
    throw EDeveloperException(u"Cannot delete: no current record"_s);
  // FRecNo stays the same, so the next row becomes current. Deleting the last row leaves the
  // dataset at Eof.
  FRows.erase(FRows.begin() + FRecNo);
}

}  // namespace qvpsync
