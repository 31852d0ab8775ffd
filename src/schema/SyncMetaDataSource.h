#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// What the sync metadata needs from a database, in plain values: the version information that
// decides whether a metadata cache fits, and the rows of the catalogue statements that describe
// the synchronized tables. The database layer fills these (the metadata data module implements
// ISyncCatalogueSource); the metadata itself never runs SQL.

namespace qvpsync {

// The database information the metadata depends on (filled from the database object after its
// information was refreshed).
struct TSyncMetaDataDBInfo {
  QString DatabaseTypeName;  // "IB" or "Oracle"
  QString QVPVersionNo;
  QString QVPMinorVersionNo;
  QString ZNWVersion;
  QString ZNWMinorVersion;
  std::int32_t SyncVerNo = -1;
  bool HasCipherTest = false;  // the database has a cipher test value
  bool AllowCC = true;         // the own identity allows the excluded card data
  bool IsPrimary = false;      // the own identity is the primary of its group
};

// One row of SYNCTABLEID.
struct TSyncTableIDRow {
  std::int32_t SyncTableIDNo = 0;
  QString TableName;
  QString GeneratorName;
  QString Enabled;  // "Y" enables the table
  QString IgnoreFields;
  QString IgnoreEncryptFields;
};

// One column of a table as the field-name statement gives it.
struct TCatalogueFieldRow {
  QString FieldName;
  // FIELDTYPE as text: the type number in decimal for the InterBase kind, the data-type name for
  // the Oracle kind.
  QString FieldType;
  std::int32_t SubType = 0;
  std::int32_t FieldSize = 0;
  // RDB$FIELD_SCALE (InterBase: 0 or negative) or the Oracle FIELDSCALE.
  std::int32_t FieldScale = 0;
  bool IsComputed = false;  // CALCFIELD not null (InterBase only)
  QString NullFlag;         // InterBase: empty when nullable; Oracle: "Y" when nullable
};

// One row of the constraint statement: a column of a primary- or foreign-key constraint.
struct TCatalogueConstraintRow {
  QString ConstraintType;
  QString ConstraintName;
  QString FieldName1;
  std::int32_t Position1 = 0;
  QString TableName2;
  QString FieldName2;
  QString OnDeleteRule;
};

// One row of the unique-constraint statement: a column of a unique index.
struct TCatalogueUniqueRow {
  QString IndexName;
  QString ConstraintName;
  QString FieldName;
};

// Reads the catalogue rows the metadata is built from. Implemented over a connection by the
// metadata data module; each call returns the complete result of one statement.
class ISyncCatalogueSource {
public:
  virtual ~ISyncCatalogueSource() = default;
  // All rows of SYNCTABLEID ordered by table identity.
  virtual QList<TSyncTableIDRow> GetAllSyncTableIDRows() = 0;
  // Columns of a table in column-position order.
  virtual QList<TCatalogueFieldRow> GetFieldRows(const QString& tableName) = 0;
  virtual QList<TCatalogueConstraintRow> GetConstraintRows(const QString& tableName) = 0;
  // Ordered by index name.
  virtual QList<TCatalogueUniqueRow> GetUniqueConstraintRows(const QString& tableName) = 0;
  // The database character set name; empty when the database reports none.
  virtual QString GetDatabaseCharacterSet() = 0;
};

}  // namespace qvpsync
