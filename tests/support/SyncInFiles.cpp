/*
 * Builds Sync In record streams for tests and feeds them through the intake. Rec, Profile, Comm
 * and Keys describe records created on database 2. StreamOf turns a list of them into the bytes of
 * a stream document with one table definition per table used. TSyncInIntakeTest reads those bytes
 * back, sets each table definition on the applier and passes each record to the intake in stream
 * order.
 */
#include "support/SyncInFiles.h"

#include <QBuffer>
#include <QTimeZone>
#include <stdexcept>

#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "schema/SyncMetadata.h"
#include "syncfile/SyncDateTime.h"
#include "syncfile/SyncRecordBlocks.h"
#include "syncfile/SyncStreamDocument.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncStreamWriter.h"
#include "syncin/SyncInTable.h"

namespace qvpsync::test {

using namespace Qt::Literals::StringLiterals;

double Day(int year, int month, int day) {
  return DateTimeToDayCount(QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC));
}

TRec Rec(const QString& table, int recNo, double time, std::map<QString, TSyncValue> values,
         TOpType op) {
  // The creator columns and modification time are assigned after the caller's values, so they
  // override any given in `values`.
  values[u"CREATE_DBGUIDNO"_s] = TSyncValue::FromInteger(2);
  values[u"CREATE_RECNO1"_s] = TSyncValue::FromInteger(recNo);
  values[u"SYNCMODDATETIME"_s] = TSyncValue::FromDateTime(time);
  return {table, op, std::move(values), {}, 0, false};
}

TRec Profile(int recNo, double time, TOpType op) {
  return {u"PROFILE"_s,
          op,
          {{u"CREATE_DBGUIDNO"_s, TSyncValue::FromInteger(2)},
           {u"CREATE_RECNO1"_s, TSyncValue::FromInteger(recNo)},
           {u"SYNCMODDATETIME"_s, TSyncValue::FromDateTime(time)},
           {u"LASTNAME"_s, TSyncValue::FromString(u"P"_s + QString::number(recNo))}},
          {},
          0,
          false};
}
// The profile link is given as the pseudo-columns PROFILE_LINKNO>GUID and PROFILE_LINKNO>REC,
// which StreamOf maps to the real link columns.
TRec Comm(int recNo, double time, int profileRecNo, TOpType op) {
  return {u"COMMUNICATION"_s,
          op,
          {{u"CREATE_DBGUIDNO"_s, TSyncValue::FromInteger(2)},
           {u"CREATE_RECNO1"_s, TSyncValue::FromInteger(recNo)},
           {u"SYNCMODDATETIME"_s, TSyncValue::FromDateTime(time)},
           {u"COMMVALUE"_s, TSyncValue::FromString(u"555"_s)},
           {u"ISPRIMARY"_s, TSyncValue::FromString(u"N"_s)},
           {u"PROFILE_LINKNO>GUID"_s, TSyncValue::FromInteger(2)},
           {u"PROFILE_LINKNO>REC"_s, TSyncValue::FromInteger(profileRecNo)}},
          {},
          0,
          false};
}
TRec Keys(const QString& table, TOpType op, QList<std::int32_t> key, double time) {
  // A key record carries no values, and KeyOnly is set only for inserts and updates.
  return {table, op, {}, key, time, op == TOpType::sfopInsert || op == TOpType::sfopUpdate};
}

QByteArray StreamOf(const QList<TRec>& records, const TSyncMetaData& meta,
                    const std::map<QString, TSyncStreamTableDef>& defs) {
  TSyncStreamDocument doc;
  doc.Header.FromGuid = u"{SENDER}"_s;
  doc.Header.ToGuid = u"{RECEIVER}"_s;
  // Each table is added once, in the order it is first used. Its definition comes from `defs` when
  // listed there, otherwise from the metadata.
  for (const TRec& rec : records)
    if (!doc.FindTable(rec.Table))
      doc.Tables.append(defs.contains(rec.Table)
                            ? defs.at(rec.Table)
                            : meta.FindSyncTable(rec.Table)->ToStreamTableDef());
  // Log numbers start at 101 and rise by one per record.
  std::int32_t logNo = 100;
  for (const TRec& rec : records) {
    TSyncStreamRecord record;
    record.LogNo = ++logNo;
    record.TableName = rec.Table;
    record.OpByte = static_cast<std::uint8_t>(rec.Op);
    record.KeyOnly = rec.KeyOnly;
    if (!rec.Key.isEmpty()) {
      // A key block holds the record time, converted from a local day count to UTC in the system
      // zone, plus the key values.
      record.Block =
          EncodeKeyBlock({LocalDayCountToUtc(rec.Time, QTimeZone::systemTimeZone()), rec.Key});
    } else {
      const TSyncStreamTableDef& def = *doc.FindTable(rec.Table);
      const TSyncTableDef& table = *meta.FindSyncTable(rec.Table);
      std::map<QString, TSyncValue> values;
      for (const auto& [name, value] : rec.Values) {
        // For a name such as PROFILE_LINKNO>GUID, the part before '>' names the link field. A name
        // ending in >GUID maps to that field's prefix plus _CREATE_DBGUIDNO, and any other suffix
        // maps to the prefix plus _CREATE_RECNO1.
        const TSyncField* link = table.FindField(name.section(u'>', 0, 0));
        if (name.contains(u'>') && !link)
          throw std::invalid_argument("no link column " + name.toStdString());
        values[name.contains(u'>')
                   ? link->LinkFieldPrefix() +
                         (name.endsWith(u">GUID"_s) ? u"_CREATE_DBGUIDNO"_s : u"_CREATE_RECNO1"_s)
                   : name] = value;
      }
      TSyncDataBlock block;
      // Values follow the field order of the stream definition. A field without a value gets a
      // null of its stream type, and values whose names are not in the definition are dropped.
      for (const TSyncStreamField& field : def.Fields) {
        const auto value = values.find(field.FieldName);
        block.append(value != values.end()
                         ? value->second
                         : TSyncValue::Null(StreamCodeOfFieldType(field.FieldType)));
      }
      record.Block = EncodeDataBlock(def, block);
    }
    doc.Records.append(record);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  TSyncStreamWriter writer(&buffer);
  // A fixed header stamp makes the bytes identical on every run.
  writer.SetHeaderStampSource([] {
    return THeaderStamp{u"05/03/2024 14:07:09"_s, u"V0.1.0-TEST"_s};
  });
  doc.WriteTo(writer);
  return bytes;
}

}  // namespace qvpsync::test

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

void TSyncInIntakeTest::TearDown() {
  // The intake is released first, before the applier it was built over.
  FIntake.reset();
  TSyncInDatabaseTest::TearDown();
}

void TSyncInIntakeTest::Open(bool eofInDatabase, int cacheSize) {
  OpenSyncIn(false, cacheSize);
  FIntake =
      std::make_unique<TSyncInRecordIntake>(*FApplier, *FFactory, *FDB, FLog.get(), eofInDatabase);
}

void TSyncInIntakeTest::TakeIn(const QList<test::TRec>& records,
                               const std::map<QString, TSyncStreamTableDef>& defs) {
  QByteArray bytes = test::StreamOf(records, *FMeta, defs);
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  TSyncStreamReader reader(&in);
  TSyncHeaderInfo header;
  reader.ReadHeader(header);
  // The first boolean-prefixed list holds the table definitions, and each is set on the applier's
  // table before any record is read.
  while (reader.ReadBoolean()) {
    const TSyncStreamTableDef def = reader.ReadTableDefinition();
    FApplier->SyncInTable(def.TableName).SetDefinition(def, FSender.AllowCC, false, FLog.get());
  }
  FApplier->StartFile();
  FIntake->StartFile(u"windows-1252"_s);
  // Each record then starts with its log number, table name and operation byte; the intake reads
  // the rest.
  while (reader.ReadBoolean()) {
    const int logNo = reader.ReadInteger();
    const QString table = reader.ReadString();
    const TOpType op = OpTypeFromByte(reader.ReadByte());
    FIntake->ReadAndApplyRecord(reader, FSender, logNo, table, op);
  }
  // Queued records and waiting entries are written out before the applier finishes its records.
  // The files are then finished in order: applier, then intake.
  FIntake->FlushQueued();
  FIntake->WriteWaitingEntries();
  FApplier->FinishRecords();
  FApplier->FinishFile();
  FIntake->FinishFile();
}

QStringList TSyncInIntakeTest::Entries() {
  // The unresolved-log entries, ordered by their log number.
  return Rows(
      u"SELECT LOGACTION, CREATE_SYNCDBGUID_LINKNO, CREATE_RECNO1, FROMSYNCCHANGELOGNO, "
      "STATUS FROM SYNCUNRESOLVEDLOG ORDER BY SYNCUNRESOLVEDLOGNO"_s);
}

}  // namespace qvpsync
