#pragma once

#include <QString>

#include "Databases/Firebird/FbStatus.h"

namespace qvpsync {

class TFbAttachment;

enum class TFbIsolation {
  ReadCommitted,  // read committed, record versions: sees what others committed
  Snapshot,       // concurrency: one stable view for the whole transaction
  Serializable,   // consistency: also locks the tables it reads
};

struct TFbTransactionOptions {
  TFbIsolation Isolation = TFbIsolation::ReadCommitted;
  bool Wait = true;  // wait for a conflicting transaction instead of failing at once
  bool ReadOnly = false;
};

// Owns one transaction. Commit() is explicit; one still open at destruction is rolled back, so an
// exception can never leave half a batch applied. After Commit() or Rollback() the object can
// Start() again with the same options.
// Requires: the attachment outlives the transaction object.
class TFbTransaction {
public:
  // Starts the transaction. Throws EDatabaseError.
  explicit TFbTransaction(TFbAttachment& attachment, TFbTransactionOptions options = {});
  TFbTransaction(TFbAttachment& attachment, TFbIsolation isolation);
  TFbTransaction(const TFbTransaction&) = delete;
  TFbTransaction& operator=(const TFbTransaction&) = delete;
  ~TFbTransaction();  // rolls back through the non-throwing status path

  bool IsActive() const noexcept { return FHandle != nullptr; }
  // Requires: !IsActive(). Starts a new transaction with the same options.
  void Start();
  void Commit();
  void CommitRetaining();  // commits and keeps the same context running
  void Rollback();

  // Runs one statement without parameters and without a result (DDL, SET GENERATOR, ...).
  // The text is not scanned for named parameters. Throws EDatabaseError.
  void ExecuteImmediate(const QString& sql);

  // Savepoints by name (letters, digits, '_' and '$'; EDeveloperException otherwise).
  void Savepoint(const QString& name);
  void RollbackToSavepoint(const QString& name);
  void ReleaseSavepoint(const QString& name);

  TFbAttachment& Attachment() const noexcept { return FAttachment; }
  const TFbTransactionOptions& Options() const noexcept { return FOptions; }
  // Requires: IsActive().
  Firebird::ITransaction* Handle() const;

private:
  TFbAttachment& FAttachment;
  TFbTransactionOptions FOptions;
  Firebird::ITransaction* FHandle = nullptr;
};

}  // namespace qvpsync
