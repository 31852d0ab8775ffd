#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>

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
  void AddColumn(const QString& table, const QString& column, const QString& declaration);

  QString FConnectionName;
  QSqlDatabase FDb;
  bool FPostgres = false;
  qint64 FLoggedBytes = 0;  // byte values written since the last checkpoint (SQLite)
};

}  // namespace qvpsync
