#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qvpsync {

class TSyncDMFactoryBase;
class TSyncIB;
class TSyncMetaData;
class TSyncTableDef;
class TdmSyncDBConnection;

// How to reach one database: a path as the program's DBPATH takes it ("/path/db.fdb" or
// "host:/path/db.fdb"), user and password; and the agency whose rows are compared (none: every
// row of every agency).
struct TAuditConnectParams {
  QString DBPath;
  QString UserName;
  QString Password;
  std::optional<int> Agency;
};

// One row as read: the agency (0 for a table without AGENCY_LINKNO) and the values in the order of
// TAuditTableRows::Columns. Null is an invalid QVariant; timestamps are "yyyy-MM-dd HH:mm:ss.zzz"
// texts of the stored clock value; text blobs are QString, binary blobs QByteArray.
struct TAuditRow {
  int Agency = 0;
  std::vector<QVariant> Values;
};

// Every row of one table.
class TAuditTableRows {
public:
  bool HasAgency = false;
  QStringList Columns;  // upper case, in the table's column order
  std::vector<TAuditRow> Rows;

  void AddColumn(const QString& name) {
    FIndexes.insert(name, static_cast<int>(Columns.size()));
    Columns.append(name);
  }
  // -1 when the table has no such column.
  int ColumnIndex(const QString& name) const { return FIndexes.value(name, -1); }

private:
  QHash<QString, int> FIndexes;
};

// A read-only view of one database for the audit: attached with the given login, its information
// checked as every operation checks it, the sync metadata built from the catalogue (no cache file
// is read or written), and all reads in one snapshot transaction, so that the rows of all tables
// belong to one moment even while users or a sync run keep working. Nothing is written: the
// transaction is rolled back at the end. With an agency, the information is that agency's, and
// in a centralized database its own identity is the one the agency names.
// Throws on construction: EDatabaseError (cannot attach), ELogExceptionError (the database is not
// prepared, too old or cannot be identified) and the metadata load's exceptions.
class TAuditDatabase {
public:
  explicit TAuditDatabase(const TAuditConnectParams& params);
  TAuditDatabase(const TAuditDatabase&) = delete;
  TAuditDatabase& operator=(const TAuditDatabase&) = delete;
  ~TAuditDatabase();

  const QString& DBPath() const { return FDBPath; }
  const TSyncMetaData& MetaData() const { return *FMetaData; }
  // This database's own identity allows the encrypted card data (true when it has none).
  bool AllowCC() const;
  bool IsMultiAgency() const { return FMultiAgency; }
  // The agency whose rows are compared; none: all of them.
  std::optional<int> Agency() const { return FAgency; }

  // The rows of a table, read on first use and kept. Throws EDatabaseError.
  const TAuditTableRows& Rows(const QString& tableName);

private:
  QString FDBPath;
  bool FMultiAgency = false;
  std::optional<int> FAgency;
  std::unique_ptr<TSyncIB> FDB;
  std::unique_ptr<TSyncDMFactoryBase> FFactory;
  std::unique_ptr<TSyncMetaData> FMetaData;
  std::map<QString, TAuditTableRows> FRows;
};

}  // namespace qvpsync
