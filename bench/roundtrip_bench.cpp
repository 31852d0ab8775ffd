// The floor under a round trip of changed rows: what the two databases cannot avoid when every
// row changed at the sender since a change-log number reaches the receiver. Per table, parents
// first, one plain SELECT at the sender reads the changed rows (all stored columns, found through
// the change log) and one prepared INSERT at the receiver writes them, values passed through as
// they come: no identity mapping, no stream, no archive, no checks. The receiver's triggers see
// the program's login, as they do for Sync In. Only the copying is timed (both attachments, the
// reads, the writes, the commits); finding the tables and columns is not.
//   qvpsync_bench_roundtrip SENDER.FDB RECEIVER.FDB [START_LOGNO]
// Prints "rows=N seconds=S". bench/roundtrip_sync.sh sets it beside Sync Out at the sender and
// Sync In at the receiver of the same rows.
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchDb.h"
#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "base/Exception.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

struct TTablePlan {
  QString Select;
  QString Insert;
};

// The stored (not computed) columns of a table, in their order.
QStringList StoredColumns(TFbTransaction& transaction, const QString& table) {
  TFbStatement columns(transaction,
                       u"SELECT TRIM(RF.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS RF "
                       "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                       "WHERE RF.RDB$RELATION_NAME = :T AND F.RDB$COMPUTED_SOURCE IS NULL "
                       "ORDER BY RF.RDB$FIELD_POSITION"_s);
  columns.SetParam(u"T"_s, table);
  columns.Open();
  QStringList names;
  while (columns.Fetch())
    names.append(columns.AsString(0));
  return names;
}

// The tables with change-log rows from startLogNo on, parents first, each with its two statements.
std::vector<TTablePlan> Plan(const QString& senderPath, int startLogNo) {
  bench::TBenchSite sender(senderPath, bench::TBenchLogin::SysDba);
  TFbAttachment catalogue = TFbAttachment::Attach({senderPath, u"SYSDBA"_s, bench::Password()});
  TFbTransaction transaction(catalogue);
  TFbStatement changed(transaction,
                       u"SELECT DISTINCT SYNCTABLEID_LINKNO FROM SYNCCHANGELOG "
                       "WHERE AGENCY_LINKNO = 0 AND SYNCCHANGELOGNO >= :S"_s);
  changed.SetParam(u"S"_s, startLogNo);
  changed.Open();
  QStringList tables;
  while (changed.Fetch()) {
    if (const TSyncTableDef* def = sender.Meta->SyncTables().FindTableDefByID(changed.AsInteger(0)))
      tables.append(def->TableName());
  }
  sender.Meta->OrderTableListByDependancy(tables);

  std::vector<TTablePlan> plans;
  for (const QString& table : tables) {
    const TSyncTableDef& def = *sender.Meta->SyncTables().FindTableDefByTableName(table);
    // The change log names a row by its key columns other than the agency, in key order.
    QStringList match;
    QStringList order;
    for (const TSyncField* key : def.PrimaryKeys()) {
      if (key->FieldName() == u"AGENCY_LINKNO")
        continue;
      match.append(u"SCL.LOCAL_RECNO%1 = T.%2"_s.arg(match.size() + 1).arg(key->FieldName()));
      order.append(u"T."_s + key->FieldName());
    }
    const QStringList columns = StoredColumns(transaction, table);
    QStringList qualified;
    for (const QString& column : columns)
      qualified.append(u"T."_s + column);
    // The log number's range stays off the index, as in the program's own query: combined with
    // the lookup of the row's entries it would read the whole range for every row.
    plans.push_back(
        {u"SELECT %1 FROM %2 T WHERE T.AGENCY_LINKNO = 0 AND EXISTS (SELECT 1 FROM SYNCCHANGELOG SCL "
         "WHERE SCL.SYNCTABLEID_LINKNO = %3 AND %4 AND SCL.SYNCCHANGELOGNO+0 >= %5) ORDER BY %6"_s
             .arg(qualified.join(u", "_s), table, QString::number(def.SyncTableIDNo()),
                  match.join(u" AND "_s), QString::number(startLogNo), order.join(u", "_s)),
         u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(
             table, columns.join(u", "_s), QStringList(columns.size(), u"?"_s).join(u", "_s))});
  }
  transaction.Commit();
  return plans;
}

// Copies the rows; returns how many.
qint64 Copy(const std::vector<TTablePlan>& plans, const QString& senderPath,
            const QString& receiverPath) {
  TFbAttachment sender = TFbAttachment::Attach({senderPath, u"SYSDBA"_s, bench::Password()});
  TFbAttachment receiver = TFbAttachment::Attach({receiverPath, u"SYSDBA"_s, bench::Password()});
  TFbTransaction reading(sender, TFbTransactionOptions{TFbIsolation::Snapshot, true, true});
  TFbTransaction writing(receiver);
  // The triggers treat the rows as the program's, not a user's, as they do for Sync In.
  TFbStatement login(writing,
                     u"SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'AGENTLOGINNAME', 'SYNCUSER') "
                     "FROM RDB$DATABASE"_s);
  login.Open();
  login.Fetch();
  login.Close();
  qint64 rows = 0;
  for (const TTablePlan& plan : plans) {
    TFbStatement select(reading, plan.Select);
    TFbStatement insert(writing, plan.Insert, TFbParamStyle::Positional);
    std::vector<bool> scaled;
    for (int i = 0; i < select.ColumnCount(); ++i)
      scaled.push_back(select.Column(i).Scale < 0);
    select.Open();
    while (select.Fetch()) {
      for (int i = 0; i < select.ColumnCount(); ++i) {
        if (select.IsNull(i))
          insert.SetParam(i, QVariant());
        else if (scaled[static_cast<std::size_t>(i)])
          insert.SetParam(i, QVariant::fromValue(select.AsScaled(i)));
        else
          insert.SetParam(i, select.AsVariant(i));
      }
      insert.Execute(TFbRowCount::Skip);
      ++rows;
    }
  }
  writing.Commit();
  reading.Commit();
  return rows;
}

int Run(const QString& senderPath, const QString& receiverPath, int startLogNo) {
  const std::vector<TTablePlan> plans = Plan(senderPath, startLogNo);
  const auto start = std::chrono::steady_clock::now();
  const qint64 rows = Copy(plans, senderPath, receiverPath);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("rows=%lld seconds=%.3f\n", static_cast<long long>(rows), seconds);
  return 0;
}

}  // namespace
}  // namespace qvpsync

int main(int argc, char** argv) {
  return qvpsync::bench::ToolMain(argc, argv, "SENDER.FDB RECEIVER.FDB [START_LOGNO]",
                                  "roundtrip bench", 0, qvpsync::Run);
}
