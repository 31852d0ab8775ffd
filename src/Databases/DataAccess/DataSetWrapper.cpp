/*
 * Base for wrappers that run one SQL statement with named parameters, leaving the actual dataset
 * work to subclasses through the Do… and Get… hooks. TSQLLines holds the statement text and
 * reports each change through SqlChanged to UpdateDataSetSQL. TDSWParams keeps the parameter names
 * and creates a TDSWParam for each name only when it is first needed. Open and ExecSQL wrap DoOpen
 * and DoExecSQL with the OnAction trace, timing and the HandleDataSetError hook. A process-wide
 * atomic read-only flag and process-wide statement counters are shared by every wrapper.
 */
#include "Databases/DataAccess/DataSetWrapper.h"

#include <QElapsedTimer>
#include <QIODevice>

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "platform/Win1252.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The counters below change only on wrappers that have OnAction set, so they count traced
// statements and nothing else.
std::atomic<bool> GReadOnlyMode{false};
std::atomic<std::int64_t> GStatementsRun{0};
std::atomic<std::int64_t> GStatementsSucceeded{0};
std::atomic<std::int64_t> GTotalTimeMs{0};

// Rethrows the stored exception so its text can be read. An Exception gives Message(), a
// std::exception gives what() decoded as UTF-8, and anything else gives fixed text. Callers still
// rethrow the original exception_ptr afterwards.
QString MessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return u"unknown error"_s;
  }
}

// Used by SetValue only while no data type is set. For example, a qlonglong gives ftLargeint and a
// QDate gives ftDateTime. TScaledDecimal is a custom meta type with no fixed id, so it is checked
// in default. Any other type gives ftUnknown, which lets a later SetValue infer the type again.
TFieldType TypeOfVariant(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::QString:
      return TFieldType::ftString;
    case QMetaType::Int:
    case QMetaType::Short:
      return TFieldType::ftInteger;
    case QMetaType::LongLong:
      return TFieldType::ftLargeint;
    case QMetaType::Double:
    case QMetaType::Float:
      return TFieldType::ftFloat;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
      return TFieldType::ftDateTime;
    case QMetaType::QByteArray:
      return TFieldType::ftBlob;
    case QMetaType::Bool:
      return TFieldType::ftBoolean;
    default:
      if (value.metaType() == QMetaType::fromType<TScaledDecimal>())
        return TFieldType::ftFMTBcd;
      return TFieldType::ftUnknown;
  }
}

}  // namespace

// Drops leading bracket groups one at a time and trims after each: "  [a] [b] deadlock" becomes
// "[b] deadlock" and then "deadlock". A '[' with no ']' after it stops the loop and leaves the
// rest unchanged.
QString CleanDataSetErrorMessage(const QString& message) {
  QString text = message.trimmed();
  while (text.startsWith(u'[')) {
    const qsizetype close = text.indexOf(u']');
    if (close < 0)
      break;
    text = text.mid(close + 1).trimmed();
  }
  return text;
}

// ---- TDSWParam ---------------------------------------------------------------------------------

int TDSWParam::Index() const {
  // Looks the item up among the list's built items only. A parameter with no list gives -1.
  return FList ? FList->IndexOf(this) : -1;
}

// An existing data type is kept. For example, an ftInteger parameter given QString "5" stays
// ftInteger. The value's own type is used only when the type is still unset.
void TDSWParam::SetValue(const QVariant& value) {
  FValue = value;
  if (FDataType == TFieldType::ftUnknown)
    FDataType = TypeOfVariant(value);
  FBound = true;
}

bool TDSWParam::IsNull() const {
  return FValue.isNull();
}

// The type can be set once, from ftUnknown. StoreTyped writes FDataType directly, so the typed
// setters are not bound by this check.
void TDSWParam::SetDataType(TFieldType type) {
  if (type == FDataType)
    return;
  if (FDataType != TFieldType::ftUnknown)
    throw Exception(FormatMsg(
        u"Parameter DataType conversion not allowed.  ParamName=\"%1\"  Current DataType=\"%2\"  New DataType=\"%3\""_s,
        FName, FieldTypeCode(FDataType), FieldTypeCode(type)));
  FDataType = type;
}

// Checks run in this order: null, decimal, bytes (decoded as WIN1252), then QVariant's own
// conversion. A type with no string conversion throws EConvertError.
QString TDSWParam::AsString() const {
  if (FValue.isNull())
    return QString();
  if (FValue.metaType() == QMetaType::fromType<TScaledDecimal>())
    return FValue.value<TScaledDecimal>().ToString();
  if (FValue.metaType().id() == QMetaType::QByteArray)
    return Win1252ToString(FValue.toByteArray());
  if (!FValue.canConvert<QString>())
    throw EConvertError(u"Parameter %1 has no text value"_s.arg(FName));
  return FValue.toString();
}

// Text that does not parse as an integer, such as "abc", throws. The message shows the value as
// AsString renders it.
int TDSWParam::AsInteger() const {
  if (FValue.isNull())
    return 0;
  bool ok = false;
  const int result = FValue.toInt(&ok);
  if (!ok)
    throw EConvertError(u"'%1' is not a valid integer value"_s.arg(AsString()));
  return result;
}

// A decimal is handled first because QVariant cannot convert that custom type to double.
double TDSWParam::AsFloat() const {
  if (FValue.isNull())
    return 0.0;
  if (FValue.metaType() == QMetaType::fromType<TScaledDecimal>())
    return FValue.value<TScaledDecimal>().ToDouble();
  bool ok = false;
  const double result = FValue.toDouble(&ok);
  if (!ok)
    throw EConvertError(u"'%1' is not a valid floating point value"_s.arg(AsString()));
  return result;
}

// There is no validity check here: a value that QVariant cannot turn into a date-time comes back
// as an invalid QDateTime rather than an error.
QDateTime TDSWParam::AsDateTime() const {
  if (FValue.isNull())
    return QDateTime();
  return FValue.toDateTime();
}

// For a non-decimal value, the scale is minus the number of digits after the first '.'. For
// "12.345", point is 2 and size is 6, so scale = -(6-2-1) = -3. Text with no point gets scale 0.
// If ParseScaledDecimal gives no value, EConvertError is thrown.
TScaledDecimal TDSWParam::AsFMTBcd() const {
  if (FValue.isNull())
    return {};
  if (FValue.metaType() == QMetaType::fromType<TScaledDecimal>())
    return FValue.value<TScaledDecimal>();
  const QString text = AsString();
  const qsizetype point = text.indexOf(u'.');
  const int scale = point < 0 ? 0 : -static_cast<int>(text.size() - point - 1);
  const std::optional<std::int64_t> value = ParseScaledDecimal(text, scale);
  if (!value)
    throw EConvertError(u"'%1' is not a valid BCD value"_s.arg(text));
  return {*value, scale};
}

void TDSWParam::SetAsString(const QString& value) {
  StoreTyped(value, TFieldType::ftString);
}

void TDSWParam::SetAsWideString(const QString& value) {
  StoreTyped(value, TFieldType::ftWideString);
}

void TDSWParam::SetAsMemo(const QString& value) {
  // Passing the text through WIN1252 and back stores exactly what a WIN1252 column can hold.
  StoreTyped(Win1252ToString(StringToWin1252(value)), TFieldType::ftMemo);
}

void TDSWParam::SetAsInteger(int value) {
  StoreTyped(value, TFieldType::ftInteger);
}

void TDSWParam::SetAsFloat(double value) {
  StoreTyped(value, TFieldType::ftFloat);
}

void TDSWParam::SetAsDateTime(const QDateTime& value) {
  // An invalid date-time is stored as null, but the parameter still gets ftDateTime and is marked
  // Bound.
  StoreTyped(value.isValid() ? QVariant(value) : QVariant(), TFieldType::ftDateTime);
}

void TDSWParam::SetAsSQLTimeStamp(const QDateTime& value) {
  StoreTyped(value.isValid() ? QVariant(value) : QVariant(), TFieldType::ftTimeStamp);
}

void TDSWParam::SetAsFMTBcd(const TScaledDecimal& value) {
  StoreTyped(QVariant::fromValue(value), TFieldType::ftFMTBcd);
}

void TDSWParam::LoadFromStream(QIODevice& stream, TFieldType blobType) {
  LoadFromBytes(stream.readAll(), blobType);
}

// Memo kinds are decoded from WIN1252. ftWideMemo reads the bytes as UTF-16 with size/2 code
// units, so of 5 bytes only 4 are used, giving 2 characters. Other kinds keep the raw bytes, and a
// null array is stored as an empty, non-null array.
void TDSWParam::LoadFromBytes(const QByteArray& bytes, TFieldType blobType) {
  // A memo holds text: the bytes are WIN1252.
  if (blobType == TFieldType::ftMemo || blobType == TFieldType::ftFmtMemo ||
      blobType == TFieldType::ftOraClob)
    StoreTyped(Win1252ToString(bytes), blobType);
  else if (blobType == TFieldType::ftWideMemo)
    StoreTyped(
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2),
        blobType);
  else
    StoreTyped(bytes.isNull() ? QByteArray("") : bytes, blobType);
}

// The name and the owning list are not copied.
void TDSWParam::Assign(const TDSWParam& source) {
  FValue = source.FValue;
  FDataType = source.FDataType;
  FBound = source.FBound;
}

// This overwrites the data type directly, so the SetDataType rule against changing a set type does
// not apply.
void TDSWParam::AssignFieldValue(TFieldType fieldType, const QVariant& value) {
  FDataType = fieldType;
  FValue = value;
  FBound = true;
}

// ---- TDSWParams --------------------------------------------------------------------------------

void TDSWParams::Sync() const {
  // Makes FItems match FNames position by position. Extra items are cut first, then items are
  // created for the names past the end. For example, with 3 names and 1 item, items are made for
  // names 1 and 2. The const_cast is needed because Sync runs from const readers while MakeParam
  // is non-const.
  if (static_cast<int>(FItems.size()) > FNames.size())
    FItems.resize(FNames.size());
  auto* self = const_cast<TDSWParams*>(this);
  while (static_cast<int>(FItems.size()) < FNames.size())
    FItems.push_back(self->MakeParam(FNames.at(static_cast<qsizetype>(FItems.size()))));
}

int TDSWParams::Count() const {
  return static_cast<int>(FNames.size());
}

// The bound is checked against the names before Sync, so an out-of-range index never causes items
// to be created.
TDSWParam& TDSWParams::Items(int index) const {
  if (index < 0 || index >= Count())
    throw Exception(u"List Index Out Of Bounds"_s);
  Sync();
  return *FItems[static_cast<std::size_t>(index)];
}

// Only the wanted name is trimmed; stored names are compared as they are. The match goes through
// Items, so the found parameter is built if it does not exist yet.
TDSWParam* TDSWParams::FindParam(const QString& name) const {
  const QString wanted = name.trimmed();
  for (int i = 0; i < Count(); ++i)
    if (FNames.at(i).compare(wanted, Qt::CaseInsensitive) == 0)
      return &Items(i);
  return nullptr;
}

TDSWParam& TDSWParams::ParamByName(const QString& name) const {
  TDSWParam* param = FindParam(name);
  if (!param)
    throw Exception(u"Item missing"_s);
  return *param;
}

int TDSWParams::IndexOf(const TDSWParam* param) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == param)
      return static_cast<int>(i);
  return -1;
}

// An identical list is a no-op. Otherwise items are rebuilt in the new order. An old item with
// exactly the same name (case-sensitive) is moved over and keeps its value, type and Bound. The
// `old &&` test skips items already moved, so a repeated name gets a fresh item. For example, old
// [A,B] with new [B,C] keeps B, makes C and destroys A. References to destroyed items must not be
// used afterwards.
void TDSWParams::SetNames(const QStringList& names) {
  if (names == FNames)
    return;
  std::vector<std::unique_ptr<TDSWParam>> kept;
  kept.reserve(static_cast<std::size_t>(names.size()));
  for (const QString& name : names) {
    std::unique_ptr<TDSWParam> item;
    for (auto& old : FItems) {
      if (old && old->Name() == name) {
        item = std::move(old);
        break;
      }
    }
    if (!item)
      item = MakeParam(name);
    kept.push_back(std::move(item));
  }
  FItems = std::move(kept);
  FNames = names;
}

// Subclasses override this to supply their own parameter type. Passing this makes Index() search
// this list.
std::unique_ptr<TDSWParam> TDSWParams::MakeParam(const QString& name) {
  return std::make_unique<TDSWParam>(this, name);
}

// ---- TDataSetWrapper::TSQLLines -----------------------------------------------------------------

void TDataSetWrapper::TSQLLines::Clear() {
  // Every mutator ends with SqlChanged, so the dataset's statement text and parameters follow each
  // edit immediately.
  FLines.clear();
  FOwner.SqlChanged();
}

void TDataSetWrapper::TSQLLines::Add(const QString& line) {
  FLines.append(line);
  FOwner.SqlChanged();
}

void TDataSetWrapper::TSQLLines::AddStrings(const QStringList& lines) {
  FLines.append(lines);
  FOwner.SqlChanged();
}

void TDataSetWrapper::TSQLLines::SetText(const QString& text) {
  // "a\r\nb" becomes ["a","b"], with one trailing '\r' removed per line. Empty text gives no lines
  // rather than a single empty line.
  FLines = text.isEmpty() ? QStringList() : text.split(u'\n');
  for (QString& line : FLines)
    if (line.endsWith(u'\r'))
      line.chop(1);
  FOwner.SqlChanged();
}

void TDataSetWrapper::TSQLLines::Assign(const QStringList& lines) {
  FLines = lines;
  FOwner.SqlChanged();
}

// ---- TDataSetWrapper ---------------------------------------------------------------------------

TDataSetWrapper::TDataSetWrapper() = default;

TDataSetWrapper::~TDataSetWrapper() = default;

TDataSetWrapper::TSQLLines& TDataSetWrapper::SQL() {
  // Created on first use. Text() joins the lines with '\n'.
  if (!FSQL)
    FSQL = std::make_unique<TSQLLines>(*this);
  return *FSQL;
}

void TDataSetWrapper::SqlChanged() {
  UpdateDataSetSQL(FSQL ? FSQL->Text() : QString());
}

TDSWParams& TDataSetWrapper::Params() {
  if (!FParams) {
    // The subclass creates the list, and it is filled once from the current dataset state. After
    // that, UpdateDataSetSQL keeps it in step through ExistingParams.
    FParams = CreateParams();
    SetDataSetPropsToParams(*FParams);
  }
  return *FParams;
}

void TDataSetWrapper::HandleDataSetError(const std::exception& error) {
  // This default swallows nothing and rethrows nothing, so the original exception propagates. An
  // override that throws replaces the original.
  Q_UNUSED(error);
}

void TDataSetWrapper::CheckNotReadOnly() {
  if (ReadOnlyMode())
    throw EDeveloperException(u"ExecSQL cannot be called in readonly mode.  SQL: "_s +
                              (FSQL ? FSQL->Text() : QString()));
}

void TDataSetWrapper::Open() {
  QElapsedTimer timer;
  // Timing and counting happen only while traced. GStatementsRun is incremented after the "Before"
  // line is sent.
  if (FOnAction) {
    Trace(u"Before Open. "_s + DescribeStatement());
    ++GStatementsRun;
    timer.start();
  }
  try {
    DoOpen();
  } catch (const std::exception& e) {
    // If HandleDataSetError throws, that exception replaces the original. The trace line then
    // reports the final error, and that same error is rethrown.
    std::exception_ptr failure = std::current_exception();
    try {
      HandleDataSetError(e);
    } catch (...) {
      failure = std::current_exception();
    }
    if (FOnAction)
      Trace(u"Open Failed. Reason: "_s + MessageOf(failure));
    std::rethrow_exception(failure);
  }
  if (FOnAction) {
    const std::int64_t elapsed = timer.elapsed();
    Trace(u"After Open. Execute Time: %1ms."_s.arg(elapsed));
    ++GStatementsSucceeded;
    // Only successful traced opens add their time to TotalTimeMs.
    GTotalTimeMs += elapsed;
  }
}

void TDataSetWrapper::Close() {
  DoClose();
}

void TDataSetWrapper::First() {
  if (!IsFirstAllowed())
    throw EDeveloperException(u"First is not allowed."_s);
  DoFirst();
}

void TDataSetWrapper::Next() {
  DoNext();
}

// Works like Open. The elapsed time appears only in the trace line and is not added to
// TotalTimeMs.
std::int64_t TDataSetWrapper::ExecSQL() {
  QElapsedTimer timer;
  if (FOnAction) {
    ++GStatementsRun;
    Trace(u"Before ExecSQL. "_s + DescribeStatement());
    timer.start();
  }
  std::int64_t rows = 0;
  try {
    rows = DoExecSQL();
  } catch (const std::exception& e) {
    std::exception_ptr failure = std::current_exception();
    try {
      HandleDataSetError(e);
    } catch (...) {
      failure = std::current_exception();
    }
    if (FOnAction)
      Trace(u"ExecSQL Failed. Reason: "_s + MessageOf(failure));
    std::rethrow_exception(failure);
  }
  if (FOnAction) {
    Trace(
        u"After ExecSQL. Execute Time: %1ms.  Rows Affected: %2"_s.arg(timer.elapsed()).arg(rows));
    ++GStatementsSucceeded;
  }
  return rows;
}

void TDataSetWrapper::Insert() {
  // The base wrapper is read-only for rows; subclasses that support editing override these
  // operations.
  throw EDeveloperException(u"Insert is not supported by this dataset."_s);
}
void TDataSetWrapper::Edit() {
  throw EDeveloperException(u"Edit is not supported by this dataset."_s);
}
void TDataSetWrapper::Post() {
  throw EDeveloperException(u"Post is not supported by this dataset."_s);
}
void TDataSetWrapper::Cancel() {
  throw EDeveloperException(u"Cancel is not supported by this dataset."_s);
}
void TDataSetWrapper::Delete() {
  throw EDeveloperException(u"Delete is not supported by this dataset."_s);
}

TDataSetState TDataSetWrapper::GetState() const {
  // The default state follows GetActive alone; it never reports an edit or insert state.
  return GetActive() ? TDataSetState::dsBrowse : TDataSetState::dsInactive;
}

TDSWField& TDataSetWrapper::FieldByName(const QString& name) const {
  TDSWField* field = FindField(name);
  if (!field)
    throw Exception(u"Field '%1' not found"_s.arg(name));
  return *field;
}

TDSWField* TDataSetWrapper::FindField(const QString& name) const {
  // A negative index from FindFieldIndex means absent, and then nullptr is returned.
  const int index = FindFieldIndex(name);
  return index < 0 ? nullptr : &GetField(index);
}

// Calling this creates Params if they do not exist yet. "\r\n" is replaced first so it becomes one
// space rather than two. Null parameters show as "=null" and large objects as "not null blob". A
// value whose AsString throws is shown with its type code instead. Example: "SQL: select 1.
// Params: A=\"5\";B=null."
QString TDataSetWrapper::DescribeStatement() {
  QString text = FSQL ? FSQL->Text() : QString();
  text.replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ').replace(u'\r', u' ');
  QString result = text.isEmpty() ? u"SQL: <unknown>"_s : u"SQL: "_s + text;
  TDSWParams& params = Params();
  if (params.Count() == 0)
    return result + u". Params: <none>."_s;
  QStringList parts;
  for (int i = 0; i < params.Count(); ++i) {
    const TDSWParam& param = params.Items(i);
    if (param.IsNull()) {
      parts.append(param.Name() + u"=null"_s);
    } else if (IsLargeObjectType(param.DataType())) {
      parts.append(param.Name() + u"=not null blob"_s);
    } else {
      try {
        parts.append(param.Name() + u"=\""_s + param.AsString() + u'"');
      } catch (const std::exception&) {
        parts.append(
            u"%1=not null (DataType=%2)"_s.arg(param.Name()).arg(FieldTypeCode(param.DataType())));
      }
    }
  }
  return result + u". Params: "_s + parts.join(u';') + u'.';
}

void TDataSetWrapper::ResetCounters() {
  // Each counter is reset on its own, not in one atomic step.
  GStatementsRun = 0;
  GStatementsSucceeded = 0;
  GTotalTimeMs = 0;
}

std::int64_t TDataSetWrapper::StatementsRun() {
  return GStatementsRun;
}
std::int64_t TDataSetWrapper::StatementsSucceeded() {
  return GStatementsSucceeded;
}
std::int64_t TDataSetWrapper::TotalTimeMs() {
  return GTotalTimeMs;
}

// Hours are not wrapped. For example, 3723004 gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3
// seconds and 4 ms, so "1 Hours 2 Minutes 3 Seconds 4 ms". 60000 gives "1 Minutes".
QString TDataSetWrapper::FormatElapsed(std::int64_t milliseconds) {
  const std::int64_t hours = milliseconds / 3600000;
  const std::int64_t minutes = milliseconds / 60000 % 60;
  const std::int64_t seconds = milliseconds / 1000 % 60;
  const std::int64_t ms = milliseconds % 1000;
  QStringList parts;
  if (hours)
    parts.append(u"%1 Hours"_s.arg(hours));
  if (minutes)
    parts.append(u"%1 Minutes"_s.arg(minutes));
  if (seconds)
    parts.append(u"%1 Seconds"_s.arg(seconds));
  if (ms || parts.isEmpty())
    parts.append(u"%1 ms"_s.arg(ms));
  return parts.join(u' ');
}

QString TDataSetWrapper::StatisticsText() {
  return FormatMsg(u"%1 SQL statements run (%2 successfully.)  Execution Time: %3"_s,
                   QString::number(StatementsRun()), QString::number(StatementsSucceeded()),
                   FormatElapsed(TotalTimeMs()));
}

bool TDataSetWrapper::ReadOnlyMode() {
  return GReadOnlyMode;
}

void TDataSetWrapper::SetReadOnlyMode(bool on) {
  GReadOnlyMode = on;
}

QDateTime TDSWField::AsClockDateTime() const {
  const QDateTime value = AsDateTime();
  // The stored date and time are relabelled as UTC without converting them, so a value of 10:00
  // stays 10:00. An invalid value passes through unchanged.
  return value.isValid() ? QDateTime(value.date(), value.time(), Qt::UTC) : value;
}

}  // namespace qvpsync
