#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qvpsync {

class TAuditDatabase;

// A value as the audit compares it: local keys already replaced by the global identity of the
// row they point at; std::nullopt is null.
using TAuditValue = std::optional<QString>;

struct TAuditColumnDiff {
  QString Column;
  TAuditValue First;
  TAuditValue Second;
};

// A row present on both sides whose values differ.
struct TAuditRowDiff {
  QString Identity;
  std::vector<TAuditColumnDiff> Columns;
};

// The comparison of one synchronized table.
struct TAuditTableResult {
  QString Table;
  qsizetype FirstRows = 0;  // rows compared (rows never synchronized are left out)
  qsizetype SecondRows = 0;
  QStringList OnlyInFirst;  // identities, sorted
  QStringList OnlyInSecond;
  std::vector<TAuditRowDiff> Differing;
  // Differences of the table itself: synchronized on one side only, a column on one side only,
  // one identity held by several rows.
  QStringList Notes;

  bool InStep() const {
    return OnlyInFirst.isEmpty() && OnlyInSecond.isEmpty() && Differing.empty() && Notes.isEmpty();
  }
};

struct TAuditResult {
  QString FirstPath;
  QString SecondPath;
  std::vector<TAuditTableResult> Tables;  // in the first database's dependency order

  bool InStep() const;
  qsizetype TablesOutOfStep() const;
};

// Compares every table that either database synchronizes, row by row by global identity:
// CREATE_DBGUIDNO and CREATE_RECNO1..3 for tables with a generator and for the two more-field
// category tables, the key columns for the other tables (a key column that links to another table
// by that row's identity). In the values, a link is compared by the identity of the row it points
// at, and so are the local keys inside the CONTROL, KORDO_SETTINGS and COLUMNFIELD values that
// carry them. Local keys of tables with a generator, the identity columns, columns that are never
// synchronized, encrypted card data unless both databases exchange it, and rows that are never
// synchronized are left out.
// A database opened for one agency contributes that agency's rows only (and the rows of tables
// without AGENCY_LINKNO), so an agency of a centralized database compares with its primary.
// `ignoredColumns` (upper case, "COLUMN" or "TABLE.COLUMN") are left out as well: e.g.
// SYNCMODDATETIME between sites in different time zones, whose wall-clock values differ by the
// offset since each stores the time in its own zone.
// Throws EDatabaseError when a table cannot be read.
TAuditResult CompareDatabases(TAuditDatabase& first, TAuditDatabase& second,
                              const QStringList& ignoredColumns = {});

}  // namespace qvpsync
