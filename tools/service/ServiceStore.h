#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <optional>
#include <utility>

#include "base/Exception.h"

namespace qvpsync {

// The store could not be opened or a statement failed.
class EStoreError : public Exception {
public:
  using Exception::Exception;
};

// The service's state in a database through Qt SQL: sessions, users, registered databases and
// their links, requests, transfers and the files' chunks, the service log. "sqlite:PATH" is one
// embedded file for a single instance, made private to the service's user (mode 0600, in a
// folder made 0700 when missing); "postgresql://USER:PASSWORD@HOST:PORT/DB" is shared by several
// instances, so any of them can answer any call (without a password in the text, libpq's own
// PGPASSWORD and PGPASSFILE apply). The tables are in docs/webservice/service.md. One store is
// used by one thread.
class TServiceStore {
public:
  // Opens (creating the tables when missing) the store named by `url`. Throws EStoreError.
  explicit TServiceStore(const QString& url);
  TServiceStore(const TServiceStore&) = delete;
  TServiceStore& operator=(const TServiceStore&) = delete;
  ~TServiceStore();

  bool IsPostgres() const noexcept { return FPostgres; }

  // Runs one statement with positional (?) values. Throws EStoreError.
  QSqlQuery Exec(const QString& sql, const QVariantList& values = {});
  // The first column of the first row, or nothing.
  std::optional<QVariant> Scalar(const QString& sql, const QVariantList& values = {});
  // Reads a table of the service's own: throws EStoreError when the store does not answer, has
  // lost its file or its tables.
  void Probe();
  // SQLite: copies the write-ahead log back into the database file once the byte values written
  // since the last copy pass CheckpointBytes. Called by a worker after its answer is on the way:
  // SQLite's own copy runs inside the commit that fills the log, and a chunk's upload waited for
  // it (close to half of the time of storing a chunk). Nothing on PostgreSQL.
  void CheckpointIfDue();
  static constexpr qint64 CheckpointBytes = 32 * 1024 * 1024;
  // Starts the disk on the chunk bytes written since the last call (without waiting for it),
  // so that the sync of a finished file finds them written. Called by a worker after its answer
  // is on the way: started inside the call, it took a third of the chunk's write.
  void StartChunkWriteback();

  // A file's chunks. On SQLite their bytes go to one file per transfer in a folder beside the
  // store ("PATH-chunks/DOWNLOAD_NO", mode 0600 in a folder of mode 0700), each chunk at its
  // place in the file (`offset`), and the chunks table keeps each chunk's name and length: a
  // chunk written as a row went through SQLite's log and was copied again into the database
  // file, which took more of an upload's time than anything but the transport. PostgreSQL keeps
  // them in the table, where every instance sharing the store reads them. Chunks written by an
  // earlier version, in the table, are read from there on either store.
  struct TChunk {
    QString Name;
    QByteArray Data;
  };
  // Stores (or replaces) one chunk. Throws EStoreError.
  void PutChunk(qint64 downloadNo, int chunkNo, qint64 offset, const QString& name,
                const QByteArray& data);
  // The chunk, or nothing when it was never stored. Throws EStoreError when its bytes are gone.
  std::optional<TChunk> GetChunk(qint64 downloadNo, int chunkNo, qint64 offset);
  // How many chunks of the transfer are stored, and their bytes.
  std::pair<qint64, qint64> ChunkTotals(qint64 downloadNo);
  // Puts the transfer's bytes on the disk before it is offered: SQLite's commit is not synced
  // (synchronous=NORMAL) and so cannot reach the disk before them. Throws EStoreError.
  void SyncChunks(qint64 downloadNo);
  // Drops the chunks of the transfers that `selectDownloadNos` (a SELECT of download numbers)
  // finds. Their file goes once the transaction commits (at once outside one): a rolled-back
  // drop leaves the rows and their bytes as they were.
  void DropChunks(const QString& selectDownloadNos, const QVariantList& values);
  // Removes chunk files whose transfer is no longer in the store (left by a process killed
  // between a commit and the removal), as DropChunks does once the transaction commits. Returns
  // how many go.
  int RemoveOrphanChunkFiles();

  // The next number of a named sequence (download numbers, request numbers...), atomic across
  // instances that share the store.
  qint64 NextNumber(const QString& counter);

  // One transaction; rolled back unless committed. Nested use is not supported.
  class TTransaction {
  public:
    explicit TTransaction(TServiceStore& store);
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    ~TTransaction();
    void Commit();

  private:
    TServiceStore& FStore;
    bool FOpen = true;
  };

private:
  void CreateSchema();
  QString ChunkFilePath(qint64 downloadNo) const;
  void RemoveChunkFiles(const QList<qint64>& downloadNos);
  // At once outside a transaction, else when it commits (never after a rollback).
  void RemoveChunkFilesAfterCommit(const QList<qint64>& downloadNos);
  void AddColumn(const QString& table, const QString& column, const QString& declaration);

  QString FConnectionName;
  QSqlDatabase FDb;
  bool FPostgres = false;
  qint64 FLoggedBytes = 0;  // byte values written since the last checkpoint (SQLite)
  QString FChunkFolder;     // SQLite: where the chunks' bytes are; empty on PostgreSQL
  bool FInTransaction = false;
  QList<qint64> FDroppedChunkFiles;  // to remove when the transaction commits
  struct TWritten {
    qint64 DownloadNo, Offset, Bytes;
  };
  QList<TWritten> FUnsynced;  // chunk bytes written whose writeback is not started yet
};

}  // namespace qvpsync
