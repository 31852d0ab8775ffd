#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace qvpsync {

struct TDesktopContext;
class TSyncBaseDB;
class TSyncDMFactoryBase;
class TSyncInCache;
class TSyncUnresolvedController;
class TSyncUnresolvedParams;

// One column of the unresolved-log viewer's list: its caption and the log's field it shows.
struct TUnresolvedLogColumn {
  QString Caption;
  QString Field;
};
// "Log #" SYNCUNRESOLVEDLOGNO, "GUID" DBGUID, "Tablename" TABLENAME, ... "From GUID #"
// ACTIONSOURCE_GUID_LINKNO, in the list's order.
const QList<TUnresolvedLogColumn>& UnresolvedLogColumns();

// One active entry as the list shows it: its number and its values as texts, in column order
// (empty for null).
struct TUnresolvedLogRow {
  int LogNo = 0;
  QStringList Values;
};

// The active entries of the database's agency, without their data, in number order: connects,
// reads in a transaction of its own, commits and disconnects. A failure is rolled back, the
// connection closed and the failure raised.
QList<TUnresolvedLogRow> ReadUnresolvedLog(TSyncDMFactoryBase& factory);

// "%1: %2" with the field name and the value for each non-empty value, then an empty line.
QStringList UnresolvedFieldLines(const TUnresolvedLogRow& row);
// Per row: "# n" (from 1), an empty line, its field lines and a line of 39 "-".
QStringList SummarizeUnresolvedLog(const QList<TUnresolvedLogRow>& rows);
// The record an entry holds, as the controller read it: a line of 43 "=", "Record that went
// UNRESOLVED", an empty line, "%1: %2" per column (name and value), an empty line. Nothing
// without a row.
QStringList UnresolvedRecordLines(const TSyncInCache& record);

// The parameters of one processing from the viewer, with the command line's settings applied:
// the entry logNo, or every entry when logNo is below 0.
std::unique_ptr<TSyncUnresolvedParams> MakeUnresolvedParams(const TDesktopContext& context,
                                                            int logNo);
// The processing controller for the database and those parameters, the desktop's top-level
// controller as parent, raising on errors.
std::unique_ptr<TSyncUnresolvedController> MakeUnresolvedController(
    const TDesktopContext& context, TSyncBaseDB& db, TSyncUnresolvedParams& params);

}  // namespace qvpsync
