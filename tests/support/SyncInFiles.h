#pragma once

#include <QList>
#include <QString>
#include <map>
#include <memory>

#include "support/SyncInDatabaseTest.h"
#include "syncfile/SyncStreamConsts.h"
#include "syncfile/SyncStreamTableDef.h"
#include "syncfile/SyncValue.h"
#include "syncin/SyncInRecordIntake.h"

namespace qvpsync::test {

// A day count at noon UTC.
double Day(int year, int month, int day);

// A record of a test file: values by stream column name ("COLUMN>GUID"/"COLUMN>REC" name the
// identity pair of a link column); key-only records and deletes carry key integers.
struct TRec {
  QString Table;
  TOpType Op = TOpType::sfopInsert;
  std::map<QString, TSyncValue> Values;
  QList<std::int32_t> Key;
  double Time = 0;
  bool KeyOnly = false;
};

// A record of a table with a generator created by database 2 with its identity and time.
TRec Rec(const QString& table, int recNo, double time, std::map<QString, TSyncValue> values,
         TOpType op = TOpType::sfopInsert);
TRec Profile(int recNo, double time, TOpType op = TOpType::sfopInsert);
TRec Comm(int recNo, double time, int profileRecNo, TOpType op = TOpType::sfopInsert);
// A key block: a delete, or a key-only insert or update.
TRec Keys(const QString& table, TOpType op, QList<std::int32_t> key, double time);

// A whole sync stream of the records, definitions from the metadata unless given (log numbers
// from 101).
QByteArray StreamOf(const QList<TRec>& records, const TSyncMetaData& meta,
                    const std::map<QString, TSyncStreamTableDef>& defs = {});

}  // namespace qvpsync::test

namespace qvpsync {

// Files written by the stream writer and taken in record by record through the intake.
class TSyncInIntakeTest : public TSyncInDatabaseTest {
protected:
  void TearDown() override;
  void Open(bool eofInDatabase = false, int cacheSize = 100000);
  // Takes the file in as the controller does: definitions (as given in defs, else this database's
  // own, read with the sender's card-data rule), then each record through the intake.
  void TakeIn(const QList<test::TRec>& records,
              const std::map<QString, TSyncStreamTableDef>& defs = {});
  // The log's entries: action, identity, change-log number, status.
  QStringList Entries();

  std::unique_ptr<TSyncInRecordIntake> FIntake;
};

}  // namespace qvpsync
