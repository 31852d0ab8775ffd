/*
 * Keeps one Firebird attachment and transaction per session and runs wrapper queries through
 * statements prepared in it. TFbSession owns both in fixed slots and counts attachments in a
 * generation number. TDataSetWrapperFD holds a session pointer and prepares its SQL on demand in
 * Prepared. It binds its parameter list by position and shows result columns as TDSWFieldFD
 * objects that read the statement's current row. A long text parameter flags its list so the next
 * ExecSQL prepares again.
 */
#include "Databases/DataAccess/DataSetWrapperFD.h"

#include "Databases/Firebird/DatabaseError.h"
#include "Databases/Firebird/FbSqlText.h"
#include "base/Exception.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

// ---- TFbSession --------------------------------------------------------------------------------

TFbSession::~TFbSession() {
  // Detach cannot throw, so destroying a session with an open transaction rolls it back without an
  // exception leaving the destructor.
  Detach();
}

void TFbSession::Attach(const TFbConnectParams& params) {
  if (FAttachment)
    throw EDeveloperException(u"TFbSession is already attached"_s);
  FAttachment.emplace(TFbAttachment::Attach(params));
  // Each new attachment bumps the generation; Prepared compares it with the one a wrapper stored
  // and drops statements prepared on an earlier attachment.
  ++FGeneration;
}

void TFbSession::StartTransaction(const TFbTransactionOptions& options) {
  if (!FAttachment)
    throw EDeveloperException(u"StartTransaction: not connected"_s);
  if (InTransaction())
    throw EDeveloperException(u"StartTransaction: a transaction is already active"_s);
  // When a transaction object exists and isolation, wait and read-only all match, that object is
  // restarted in place; any difference rebuilds it below with the new options.
  const TFbTransactionOptions& current = FTransaction ? FTransaction->Options() : options;
  if (FTransaction && current.Isolation == options.Isolation && current.Wait == options.Wait &&
      current.ReadOnly == options.ReadOnly) {
    FTransaction->Start();
    return;
  }
  // Same slot, same address: statements that point at it run in the new transaction.
  FTransaction.reset();
  FTransaction.emplace(*FAttachment, options);
}

void TFbSession::Commit() {
  if (!InTransaction())
    throw EDeveloperException(u"Commit: no active transaction"_s);
  FTransaction->Commit();
}

void TFbSession::Rollback() {
  if (!InTransaction())
    throw EDeveloperException(u"Rollback: no active transaction"_s);
  // After a failed rollback the slot is emptied before rethrowing, so InTransaction turns false
  // and Transaction() returns nullptr until the next StartTransaction builds a fresh object.
  try {
    FTransaction->Rollback();
  } catch (const EDatabaseError&) {
    // A broken connection: the server drops the transaction itself. Free our side.
    FTransaction.reset();
    throw;
  }
}

void TFbSession::Detach() noexcept {
  FTransaction.reset();  // rolls back an open one without throwing
  FAttachment.reset();
}

// ---- parameters --------------------------------------------------------------------------------

TDSWParamFD::TDSWParamFD(TDSWParamsFD* list, const QString& name)
    : TDSWParam(list, name), FListFD(list) {}

void TDSWParamFD::CheckSize(const QString& value) {
  // Only texts over 1000 characters count, and only when longer than any before: 1500 characters
  // raise FSize to 1500 and flag the list, a later 1200 changes nothing, a later 3000 raises it
  // and flags again.
  if (value.size() > 1000 && value.size() > FSize) {
    FSize = static_cast<int>(value.size());
    FListFD->SetUnprepareNeeded(true);
  }
}

void TDSWParamFD::SetAsString(const QString& value) {
  CheckSize(value);
  TDSWParam::SetAsString(value);
}

void TDSWParamFD::SetAsWideString(const QString& value) {
  CheckSize(value);
  TDSWParam::SetAsWideString(value);
}

void TDSWParamFD::SetValue(const QVariant& value) {
  if (value.metaType().id() == QMetaType::QString)
    CheckSize(value.toString());
  TDSWParam::SetValue(value);
}

std::unique_ptr<TDSWParam> TDSWParamsFD::MakeParam(const QString& name) {
  return std::make_unique<TDSWParamFD>(this, name);
}

// ---- fields ------------------------------------------------------------------------------------

TFieldType FieldTypeOfColumn(const TFbColumn& column) {
  // A negative scale marks a fixed-point number held as an integer: a 32-bit column with scale -2
  // becomes ftBCD, a 64-bit one ftFMTBcd, and scale 0 keeps the integer types. Blob subtype 1 is
  // text and becomes ftMemo.
  switch (column.Type) {
    case SQL_TEXT:
    case SQL_VARYING:
      return TFieldType::ftString;
    case SQL_SHORT:
      return column.Scale < 0 ? TFieldType::ftBCD : TFieldType::ftSmallint;
    case SQL_LONG:
      return column.Scale < 0 ? TFieldType::ftBCD : TFieldType::ftInteger;
    case SQL_INT64:
      return column.Scale < 0 ? TFieldType::ftFMTBcd : TFieldType::ftLargeint;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return TFieldType::ftFloat;
    case SQL_TIMESTAMP:
      return TFieldType::ftDateTime;
    case SQL_TYPE_DATE:
      return TFieldType::ftDate;
    case SQL_TYPE_TIME:
      return TFieldType::ftTime;
    case SQL_BLOB:
      return column.SubType == 1 ? TFieldType::ftMemo : TFieldType::ftBlob;
    case SQL_BOOLEAN:
      return TFieldType::ftBoolean;
    default:
      return TFieldType::ftUnknown;
  }
}

namespace {

// Reads each value live from the statement's current row by column index, so a field shows the row
// the last Fetch left. It stays valid only while its statement exists. Name and type are taken
// once when the field is built.
class TDSWFieldFD final : public TDSWField {
public:
  TDSWFieldFD(TFbStatement& statement, int index)
      : FStatement(statement),
        FIndex(index),
        FName(statement.Column(index).Alias),
        FType(FieldTypeOfColumn(statement.Column(index))) {}

  QString FieldName() const override { return FName; }
  TFieldType DataType() const override { return FType; }
  bool IsNull() const override { return FStatement.IsNull(FIndex); }
  QString AsString() const override { return FStatement.AsString(FIndex); }
  int AsInteger() const override { return FStatement.AsInteger(FIndex); }
  std::int64_t AsLargeInt() const override { return FStatement.AsInt64(FIndex); }
  double AsFloat() const override { return FStatement.AsDouble(FIndex); }
  QDateTime AsDateTime() const override { return FStatement.AsDateTime(FIndex); }
  QDateTime AsClockDateTime() const override { return FStatement.AsClockDateTime(FIndex); }
  QByteArray AsBytes() const override { return FStatement.AsBytes(FIndex); }
  TScaledDecimal AsFMTBcd() const override { return FStatement.AsScaled(FIndex); }
  QVariant Value() const override { return FStatement.AsVariant(FIndex); }

private:
  TFbStatement& FStatement;
  int FIndex;
  QString FName;
  TFieldType FType;
};

}  // namespace

// ---- TDataSetWrapperFD -------------------------------------------------------------------------

TDataSetWrapperFD::TDataSetWrapperFD(TFbSession* session) : FSession(session) {}

TDataSetWrapperFD::~TDataSetWrapperFD() = default;

void TDataSetWrapperFD::SetDataSetPropsToParams(TDSWParams& params) {
  // Parameter names come from the named markers parsed out of the SQL text; BindParams matches
  // them to the statement by position.
  params.SetNames(ParseNamedParams(FSqlText).Names);
}

std::unique_ptr<TDSWParams> TDataSetWrapperFD::CreateParams() {
  return std::make_unique<TDSWParamsFD>();
}

void TDataSetWrapperFD::UpdateDataSetSQL(const QString& text) {
  // The old statement is closed and dropped before the text changes, so the next Open or ExecSQL
  // prepares the new SQL; parameter names are refreshed only when a list already exists.
  DoClose();
  Unprepare();
  FSqlText = text;
  if (TDSWParams* params = ExistingParams())
    SetDataSetPropsToParams(*params);
}

void TDataSetWrapperFD::Unprepare() {
  if (FStatement)
    FStatement->Close();
  // Fields go before the statement because each one holds a reference to it.
  FFields.clear();
  FStatement.reset();
  FActive = false;
  FEof = true;
}

TFbStatement& TDataSetWrapperFD::Prepared() {
  if (!FSession || !FSession->Attachment())
    throw EDeveloperException(u"The database is not connected.  SQL: "_s + FSqlText);
  if (!FSession->InTransaction())
    throw EDeveloperException(u"No transaction is active.  SQL: "_s + FSqlText);
  TFbTransaction& transaction = *FSession->Transaction();
  // A statement prepared before the session attached again is discarded and prepared anew on the
  // current attachment.
  if (FStatement && FGeneration != FSession->Generation())
    Unprepare();
  if (!FStatement) {
    FStatement = std::make_unique<TFbStatement>(transaction, FSqlText);
    FGeneration = FSession->Generation();
    ++FPrepareCount;
    for (int i = 0; i < FStatement->ColumnCount(); ++i)
      FFields.push_back(std::make_unique<TDSWFieldFD>(*FStatement, i));
  } else if (&FStatement->Transaction() != &transaction) {
    FStatement->SetTransaction(transaction);
  }
  return *FStatement;
}

void TDataSetWrapperFD::BindParams() {
  TDSWParams& params = Params();
  TFbStatement& statement = *FStatement;
  const int count = params.Count();
  // Binds by position: the list's i-th parameter feeds the statement's i-th marker.
  for (int i = 0; i < count; ++i)
    statement.SetParam(i, params.Items(i).Value());
}

void TDataSetWrapperFD::DoOpen() {
  DoClose();
  TFbStatement& statement = Prepared();
  BindParams();
  // A select is opened and its first row fetched at once, so Eof is already true for an empty
  // result before any Next.
  if (statement.IsSelect()) {
    statement.Open();
    FActive = true;
    FEof = !statement.Fetch();
  } else {
    // EXECUTE PROCEDURE with output values: its one row.
    statement.Execute(TFbRowCount::Skip);
    FActive = true;
    FEof = !statement.HasRow();
  }
}

void TDataSetWrapperFD::DoNext() {
  if (!FActive || FEof)
    return;
  FEof = !FStatement->Fetch();
}

void TDataSetWrapperFD::DoClose() {
  if (FStatement)
    FStatement->Close();
  FActive = false;
  FEof = true;
}

std::int64_t TDataSetWrapperFD::DoExecSQL() {
  CheckNotReadOnly();
  DoClose();
  auto* params = static_cast<TDSWParamsFD*>(&Params());
  // A statement flagged by a long text parameter is dropped here and the flag cleared, so Prepared
  // below builds it again; with no statement yet the flag stays set.
  if (FStatement && params->UnprepareNeeded()) {
    Unprepare();
    params->SetUnprepareNeeded(false);
  }
  TFbStatement& statement = Prepared();
  BindParams();
  const std::int64_t rows =
      statement.Execute(FRowsAffectedWanted ? TFbRowCount::Count : TFbRowCount::Skip);
  // HasRow lets the output row of an executed procedure be read through the fields after ExecSQL.
  FEof = !statement.HasRow();
  return rows;
}

void TDataSetWrapperFD::HandleDataSetError(const std::exception& error) {
  // Only database errors are rewritten: when cleaning changes the message a new EDatabaseError is
  // thrown with the same codes and SQL code; otherwise the function returns without throwing.
  if (const auto* database = dynamic_cast<const EDatabaseError*>(&error)) {
    const QString cleaned = CleanDataSetErrorMessage(database->Message());
    if (cleaned != database->Message())
      throw EDatabaseError(cleaned, database->Codes(), database->SqlCode());
  }
}

TDSWField& TDataSetWrapperFD::GetField(int index) const {
  if (index < 0 || index >= static_cast<int>(FFields.size()))
    throw Exception(u"List Index Out Of Bounds"_s);
  return *FFields[static_cast<std::size_t>(index)];
}

int TDataSetWrapperFD::FindFieldIndex(const QString& name) const {
  // Names are trimmed before lookup, and -1 means no match or no prepared statement.
  return FStatement ? FStatement->FindColumn(name.trimmed()) : -1;
}

}  // namespace qvpsync
