#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>
#include <memory>
#include <optional>

#include "syncfile/SyncStreamConsts.h"
#include "syncin/SyncInApplier.h"
#include "syncin/SyncInCompositeReader.h"
#include "syncin/SyncInUnresolvedLog.h"

namespace qvpsync {

class TBaseLog;
class TSyncBaseDB;
class TSyncDMFactoryBase;
class TSyncStreamReader;

// Takes each record of a file's records section after its change-log number, table name and
// operation were read: reads its block into the table object's cache, has the engine apply it
// and, when it cannot be applied, writes it to the unresolved log as a new entry or as a rewrite
// of the entry already waiting for the same record. It also keeps the register of the file's
// key-only records (records the sender could no longer find), so that their deletes later in the
// same file are not recorded as unresolved.
//
// One per run, working in the caller's transaction; it never commits.
class TSyncInRecordIntake {
public:
  // storeEofInDatabase: keep the register as unresolved-log entries with LOGACTION "N" instead of
  // in memory (for files with very many key-only records).
  TSyncInRecordIntake(TSyncInApplier& applier, TSyncDMFactoryBase& factory, TSyncBaseDB& db,
                      TBaseLog* log, bool storeEofInDatabase);
  TSyncInRecordIntake(const TSyncInRecordIntake&) = delete;
  TSyncInRecordIntake& operator=(const TSyncInRecordIntake&) = delete;
  ~TSyncInRecordIntake();

  // Starts a file: its input encoding goes into every entry written; the register starts empty.
  void StartFile(const QString& inputEncoding);
  // Reads the rest of the record from the reader (key-only flag, block length and block) and
  // applies or records it. A common insert or update may wait in the applier's queue for the next
  // records of its table and kind, to be written with them in one request; any other record, and
  // the end of the records, runs the queue first (FlushQueued), so every record takes effect in
  // file order. Throws when the file must fail (a block that cannot be read, a failed write to the
  // unresolved log: ELogExceptionError 98 / 101 / 102, the register's 97).
  void ReadAndApplyRecord(TSyncStreamReader& reader, TSyncInSender& sender, int logNo,
                          const QString& tableName, TOpType op);
  // Reads a record block as it stood in the file into the table's insert cache (inserts and
  // updates) or delete cache (deletes and delete-refreshes), in this database's values. False: the
  // record cannot be applied as it stands (reasons with the applier). Throws for a block that
  // cannot be read; the caches are then empty.
  bool LoadRecordBlock(TSyncInTable& table, TOpType op, const QByteArray& block);
  // The file's input encoding for the texts read from now on.
  void SetInputEncoding(const QString& encoding) { FComposites->SetInputEncoding(encoding); }
  // Runs the queued inserts until none waits: the first record a batch did not take is applied
  // or recorded on its own, and those after it are taken again in order, queued where they can
  // be. Returns whether any table's caches were reloaded on the way. Throws as
  // ReadAndApplyRecord.
  bool FlushQueued();
  // Writes the file's unresolved entries still waiting to go several to a request (they are
  // written before anything of this run reads the log). Throws ELogExceptionError 98 when they
  // cannot be written.
  void WriteWaitingEntries();
  // Writes what still waits, then closes the register (the database form deletes its "N"
  // entries).
  void FinishFile();

  // After the caller rolled the file back: the register is forgotten (its "N" entries went with
  // the transaction) and the file's entries no longer count for the run.
  void FileRolledBack();

  // Entries added in the current file and in the run.
  int FileUnresolvedCount() const { return FFileUnresolved; }
  int RunUnresolvedCount() const { return FRunUnresolved; }
  bool StoreEofInDatabase() const { return FStoreEofInDatabase; }

private:
  void ReadEofKeys(TSyncInTable& table, const QByteArray& block, TSyncInSender& sender, int logNo);
  // The register entry of the record, when it holds one (database form: its entry number).
  bool FindEof(const TUnresolvedIdentity& id, int* entryNo);
  void MarkEofDeleteFound(TSyncInTable& table, const TUnresolvedIdentity& id, TSyncInSender& sender,
                          int logNo);
  void UnresolvedHandling(TSyncInTable& table, TSyncInSender& sender, int logNo, TOpType op,
                          const QByteArray& block);
  void LogUnresolvedRecord(TSyncInTable& table, TSyncInSender& sender, int logNo, TOpType op,
                           const QByteArray& block, const TUnresolvedIdentity& id);
  TUnresolvedEntryValues EntryValues(TSyncInTable& table, TSyncInSender& sender, int logNo,
                                     TOpType op, const QByteArray& block, bool deleteMode);
  void Status(const QString& text);
  // Queues the record whose block was read (loaded: into the table's caches, clean: as it
  // stands) or, once the queue before it ran, applies or records it.
  void TakeRecord(TSyncInTable& table, TSyncInSender& sender, int logNo, TOpType op,
                  const QByteArray& block, bool loaded, bool clean);
  // Applies the record loaded in the table's caches, or records it as unresolved.
  void ApplyOrRecord(TSyncInTable& table, TSyncInSender& sender, int logNo, TOpType op,
                     const QByteArray& block);
  void TranslateDeleteKeys(TSyncInTable& table);

  TSyncInApplier& FApplier;
  TSyncDMFactoryBase& FFactory;
  TSyncBaseDB& FDB;
  TBaseLog* FLog;
  bool FStoreEofInDatabase;
  std::unique_ptr<TSyncUnresolvedLogStatements> FStatements;
  std::unique_ptr<TSyncInCompositeReader> FComposites;
  QString FInputEncoding;
  // This machine's zone, asked once per file (the record blocks' times are read in it).
  QTimeZone FTimeZone = QTimeZone::systemTimeZone();
  QHash<QString, bool> FEofRecords;  // memory form: identity -> delete found
  int FFileUnresolved = 0;
  // The records queued in the applier, in order, kept until the batch says what it applied.
  struct TQueuedRecord {
    TSyncInTable* Table;
    TSyncInSender* Sender;
    int LogNo;
    TOpType Op;
    QByteArray Block;
  };
  QList<TQueuedRecord> FQueued;
  int FRunUnresolved = 0;
};

}  // namespace qvpsync
