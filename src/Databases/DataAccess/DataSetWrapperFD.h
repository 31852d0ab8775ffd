#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"

namespace qvpsync {

// The one attachment and the one transaction of a connection data module, in slots whose
// addresses never change: wrappers keep a pointer to the session, and a statement prepared in one
// transaction of the attachment runs in the next one. Generation() changes with every new
// attachment, so wrappers know when their prepared statements belong to an old one.
class TFbSession {
public:
  TFbSession() = default;
  TFbSession(const TFbSession&) = delete;
  TFbSession& operator=(const TFbSession&) = delete;
  ~TFbSession();

  TFbAttachment* Attachment() { return FAttachment ? &*FAttachment : nullptr; }
  // The transaction object (active or not); nullptr before the first start.
  TFbTransaction* Transaction() { return FTransaction ? &*FTransaction : nullptr; }
  bool InTransaction() const { return FTransaction && FTransaction->IsActive(); }
  std::uint64_t Generation() const { return FGeneration; }

  // Attaches (replacing nothing: Requires no attachment). Throws EDatabaseError.
  void Attach(const TFbConnectParams& params);
  // Starts a transaction with these options. Requires: attached, none active.
  void StartTransaction(const TFbTransactionOptions& options);
  void Commit();
  void Rollback();
  // Rolls back an open transaction and ends the attachment; never throws.
  void Detach() noexcept;

private:
  std::optional<TFbAttachment> FAttachment;
  std::optional<TFbTransaction> FTransaction;
  std::uint64_t FGeneration = 0;
};

class TDSWParamsFD;

// A parameter of the Firebird query. A text longer than 1000 characters and longer than the
// size the parameter had raises the size and asks the list to prepare the statement again
// before the next ExecSQL.
class TDSWParamFD : public TDSWParam {
public:
  TDSWParamFD(TDSWParamsFD* list, const QString& name);
  int Size() const { return FSize; }
  void SetAsString(const QString& value) override;
  void SetAsWideString(const QString& value) override;
  void SetValue(const QVariant& value) override;

private:
  void CheckSize(const QString& value);
  TDSWParamsFD* FListFD;
  int FSize = 0;
};

class TDSWParamsFD : public TDSWParams {
public:
  bool UnprepareNeeded() const { return FUnprepareNeeded; }
  void SetUnprepareNeeded(bool value) { FUnprepareNeeded = value; }

protected:
  std::unique_ptr<TDSWParam> MakeParam(const QString& name) override;

private:
  bool FUnprepareNeeded = false;
};

// The wrapper over a Firebird statement of the session: prepared on first Open or ExecSQL in the
// session's transaction (which must be active), kept prepared until the SQL changes, a long text
// parameter needs it, or the session attaches again. One-directional: First is not allowed.
class TDataSetWrapperFD : public TDataSetWrapper {
public:
  explicit TDataSetWrapperFD(TFbSession* session);
  ~TDataSetWrapperFD() override;

  // How many times this wrapper prepared a statement (tests, diagnostics).
  int PrepareCount() const { return FPrepareCount; }
  // Whether ExecSQL asks the server for the rows changed (one more round trip per execution);
  // when off ExecSQL returns -1. Default on.
  bool RowsAffectedWanted() const { return FRowsAffectedWanted; }
  void SetRowsAffectedWanted(bool value) override { FRowsAffectedWanted = value; }
  bool IsPrepared() const { return FStatement != nullptr; }
  // Drops the prepared statement; the next run prepares again.
  void Unprepare();

protected:
  void SetDataSetPropsToParams(TDSWParams& params) override;
  std::unique_ptr<TDSWParams> CreateParams() override;
  std::int64_t DoExecSQL() override;
  void UpdateDataSetSQL(const QString& text) override;
  void DoClose() override;
  void HandleDataSetError(const std::exception& error) override;
  bool IsFirstAllowed() const override { return false; }
  void DoOpen() override;
  void DoFirst() override {}
  void DoNext() override;
  bool GetEof() const override { return FEof; }
  bool GetActive() const override { return FActive; }
  int GetFieldCount() const override { return static_cast<int>(FFields.size()); }
  TDSWField& GetField(int index) const override;
  int FindFieldIndex(const QString& name) const override;

private:
  TFbStatement& Prepared();
  void BindParams();

  TFbSession* FSession;
  QString FSqlText;
  std::unique_ptr<TFbStatement> FStatement;
  std::uint64_t FGeneration = 0;
  std::vector<std::unique_ptr<TDSWField>> FFields;
  int FPrepareCount = 0;
  bool FEof = true;
  bool FActive = false;
  bool FRowsAffectedWanted = true;
};

// Field-type code of a Firebird column (text 1, integer 3, double 6, timestamp 11, binary blob 15,
// text blob 16, ...).
TFieldType FieldTypeOfColumn(const TFbColumn& column);

}  // namespace qvpsync
