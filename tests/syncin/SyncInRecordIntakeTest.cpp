#include <map>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTimeZone>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "log/SyncLog.h"
#include "schema/MetaDataLoader.h"
#include "schema/SyncMetadata.h"
#include "schema/dmMetaData.h"
#include "syncfile/SyncDateTime.h"
#include "syncfile/SyncRecordBlocks.h"
#include "syncfile/SyncStreamDocument.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncStreamWriter.h"
#include "syncin/SyncInApplier.h"
#include "syncin/SyncInRecordIntake.h"
#include "syncin/SyncInTable.h"
#include "support/Fakes.h"
#include "support/SyncInDatabaseTest.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

double Day(int year, int month, int day) {
  return DateTimeToDayCount(QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC));
}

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

TRec Profile(int recNo, double time, TOpType op = TOpType::sfopInsert) {
  return {u"PROFILE"_s, op,
          {{u"CREATE_DBGUIDNO"_s, TSyncValue::FromInteger(2)},
           {u"CREATE_RECNO1"_s, TSyncValue::FromInteger(recNo)},
           {u"SYNCMODDATETIME"_s, TSyncValue::FromDateTime(time)},
           {u"LASTNAME"_s, TSyncValue::FromString(u"P"_s + QString::number(recNo))}},
          {}, 0, false};
}
TRec Comm(int recNo, double time, int profileRecNo, TOpType op = TOpType::sfopInsert) {
  return {u"COMMUNICATION"_s, op,
          {{u"CREATE_DBGUIDNO"_s, TSyncValue::FromInteger(2)},
           {u"CREATE_RECNO1"_s, TSyncValue::FromInteger(recNo)},
           {u"SYNCMODDATETIME"_s, TSyncValue::FromDateTime(time)},
           {u"COMMVALUE"_s, TSyncValue::FromString(u"555"_s)},
           {u"ISPRIMARY"_s, TSyncValue::FromString(u"N"_s)},
           {u"PROFILE_LINKNO>GUID"_s, TSyncValue::FromInteger(2)},
           {u"PROFILE_LINKNO>REC"_s, TSyncValue::FromInteger(profileRecNo)}},
          {}, 0, false};
}
TRec Keys(const QString& table, TOpType op, QList<std::int32_t> key, double time) {
  return {table, op, {}, key, time, op == TOpType::sfopInsert || op == TOpType::sfopUpdate};
}

// Files written by the stream writer and taken in record by record through the intake, on an
// activated database connected as the synchronization user (this database is the primary, the
// sender copy 2).
class SyncInRecordIntakeTest : public TSyncInDatabaseTest {
protected:
  void TearDown() override {
    FIntake.reset();
    TSyncInDatabaseTest::TearDown();
  }

  void Open(bool eofInDatabase = false) {
    OpenSyncIn();
    FIntake = std::make_unique<TSyncInRecordIntake>(*FApplier, *FFactory, *FDB, FLog.get(), eofInDatabase);
  }

  static QByteArray StreamOf(const QList<TRec>& records, const TSyncMetaData& meta) {
    TSyncStreamDocument doc;
    doc.Header.FromGuid = u"{SENDER}"_s;
    doc.Header.ToGuid = u"{RECEIVER}"_s;
    for (const TRec& rec : records)
      if (!doc.FindTable(rec.Table))
        doc.Tables.append(meta.FindSyncTable(rec.Table)->ToStreamTableDef());
    std::int32_t logNo = 100;
    for (const TRec& rec : records) {
      TSyncStreamRecord record;
      record.LogNo = ++logNo;
      record.TableName = rec.Table;
      record.OpByte = static_cast<std::uint8_t>(rec.Op);
      record.KeyOnly = rec.KeyOnly;
      if (!rec.Key.isEmpty()) {
        record.Block = EncodeKeyBlock({LocalDayCountToUtc(rec.Time, QTimeZone::systemTimeZone()), rec.Key});
      } else {
        const TSyncStreamTableDef& def = *doc.FindTable(rec.Table);
        const TSyncTableDef& table = *meta.FindSyncTable(rec.Table);
        std::map<QString, TSyncValue> values;
        for (const auto& [name, value] : rec.Values) {
          const TSyncField* link = table.FindField(name.section(u'>', 0, 0));
          values[name.contains(u'>') ? link->LinkFieldPrefix() + (name.endsWith(u">GUID"_s)
                                                                      ? u"_CREATE_DBGUIDNO"_s
                                                                      : u"_CREATE_RECNO1"_s)
                                     : name] = value;
        }
        TSyncDataBlock block;
        for (const TSyncStreamField& field : def.Fields) {
          const auto value = values.find(field.FieldName);
          block.append(value != values.end() ? value->second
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
    writer.SetHeaderStampSource([] { return THeaderStamp{u"05/03/2024 14:07:09"_s, u"V0.1.0-TEST"_s}; });
    doc.WriteTo(writer);
    return bytes;
  }

  // Takes the file in as the controller does: definitions, then each record through the intake.
  void TakeIn(const QList<TRec>& records) {
    QByteArray bytes = StreamOf(records, *FMeta);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TSyncStreamReader reader(&in);
    TSyncHeaderInfo header;
    reader.ReadHeader(header);
    while (reader.ReadBoolean()) {
      const TSyncStreamTableDef def = reader.ReadTableDefinition();
      FApplier->SyncInTable(def.TableName).SetDefinition(def, true, false, FLog.get());
    }
    FApplier->StartFile();
    FIntake->StartFile(u"windows-1252"_s);
    while (reader.ReadBoolean()) {
      const int logNo = reader.ReadInteger();
      const QString table = reader.ReadString();
      const TOpType op = OpTypeFromByte(reader.ReadByte());
      FIntake->ReadAndApplyRecord(reader, FSender, logNo, table, op);
    }
    FApplier->FinishRecords();
    FApplier->FinishFile();
    FIntake->FinishFile();
  }

  // A reservation card whose restricting link keeps the profile from being deleted.
  void RestrictDelete(int profileRecNo) {
    Exec(u"INSERT INTO RESCARD (AGENCY_LINKNO, RESCARDNO, PROFILE_LINKNO) SELECT 0, %1, "
         "PROFILENO FROM PROFILE WHERE CREATE_DBGUIDNO=2 AND CREATE_RECNO1=%2"_s.arg(9000 + profileRecNo)
             .arg(profileRecNo));
  }

  QStringList Entries() {
    return Rows(u"SELECT LOGACTION, CREATE_SYNCDBGUID_LINKNO, CREATE_RECNO1, FROMSYNCCHANGELOGNO, "
                "STATUS FROM SYNCUNRESOLVEDLOG ORDER BY SYNCUNRESOLVEDLOGNO"_s);
  }

  std::unique_ptr<TSyncInRecordIntake> FIntake;
};

TEST_F(SyncInRecordIntakeTest, MissingParentGivesOneEntryWithDefinitionAndBlock) {
  Open();
  const double t = Day(2024, 3, 1);
  TakeIn({Profile(1, t), Comm(11, t, 999), Comm(11, Day(2024, 3, 2), 999, TOpType::sfopUpdate)});
  // The update of the waiting insert rewrites it and keeps its letter.
  EXPECT_EQ(Entries(), QStringList{u"I|2|11|103|A"_s});
  EXPECT_EQ(FIntake->FileUnresolvedCount(), 1);
  EXPECT_EQ(FApplier->InsCount(), 1);
  EXPECT_EQ(FSender.LastKnownUpLogFromDB, 103);
  const QStringList msg = Rows(u"SELECT ERRORMSG FROM SYNCUNRESOLVEDLOG"_s);
  ASSERT_EQ(msg.size(), 1);
  EXPECT_TRUE(msg.first().startsWith(u"Could not find in table PROFILE"_s)) << msg.first().toStdString();

  auto query = FFactory->DataSetFactory().MakeDataSetWrapper(dstQuery);
  query->SetSQL({u"SELECT UNRESOLVEDDATA FROM SYNCUNRESOLVEDLOG"_s});
  query->Open();
  const TUnresolvedData data = ReadUnresolvedData(query->Fields(0).AsBytes(), true);
  EXPECT_EQ(data.InputEncoding, u"windows-1252"_s);
  EXPECT_EQ(data.KeyNames, QStringList{u"COMMNO"_s});
  EXPECT_TRUE(data.FieldList.contains(u"_CREATE_DBGUIDNO"_s)) << data.FieldList.toStdString();
  EXPECT_FALSE(data.Block.isEmpty());
}

TEST_F(SyncInRecordIntakeTest, KeyOnlyUpdateThenFailingDeleteLeavesNoEntryInBothRegisterForms) {
  QStringList profiles[2];
  for (const bool inDatabase : {false, true}) {
    SCOPED_TRACE(inDatabase ? "database" : "memory");
    if (inDatabase) {
      TearDown();
      SetUp();
    }
    Open(inDatabase);
    const double t = Day(2024, 3, 1);
    TakeIn({Profile(70, t), Profile(71, t)});
    RestrictDelete(70);
    RestrictDelete(71);
    // 70: the sender could no longer find it, so its delete is expected and not recorded;
    // 71: a plain delete that cannot apply waits in the log.
    TakeIn({Keys(u"PROFILE"_s, TOpType::sfopUpdate, {2, 70}, t),
            Keys(u"PROFILE"_s, TOpType::sfopDelete, {2, 70}, Day(2024, 3, 2)),
            Keys(u"PROFILE"_s, TOpType::sfopDelete, {2, 71}, Day(2024, 3, 2))});
    EXPECT_EQ(Entries(), QStringList{u"D|2|71|103|A"_s});
    EXPECT_EQ(FApplier->IgnoreCount(), 1);
    EXPECT_EQ(FSender.LastKnownUpLogFromDB, 103);
    profiles[inDatabase] = Rows(u"SELECT CREATE_RECNO1, LASTNAME FROM PROFILE WHERE CREATE_DBGUIDNO=2 ORDER BY 1"_s);
  }
  EXPECT_EQ(profiles[0], profiles[1]);
}

TEST_F(SyncInRecordIntakeTest, KeyOnlyInsertRemovesAWaitingLaterDelete) {
  Open();
  const double t = Day(2024, 3, 1);
  TakeIn({Profile(72, t), Profile(73, t)});
  RestrictDelete(72);
  RestrictDelete(73);
  TakeIn({Keys(u"PROFILE"_s, TOpType::sfopDelete, {2, 72}, Day(2024, 3, 5)),
          Keys(u"PROFILE"_s, TOpType::sfopDelete, {2, 73}, Day(2024, 3, 5))});
  ASSERT_EQ(Entries().size(), 2);
  // 72: the key-only insert is older than the waiting delete: the delete is done with.
  // 73: the key-only insert is newer: the delete keeps waiting.
  TakeIn({Keys(u"PROFILE"_s, TOpType::sfopInsert, {2, 72}, Day(2024, 3, 4)),
          Keys(u"PROFILE"_s, TOpType::sfopInsert, {2, 73}, Day(2024, 3, 6))});
  EXPECT_EQ(Entries(), QStringList{u"D|2|73|102|A"_s});
}

TEST(SyncInUnresolvedData, HostileBlobsAreRefusedWithAReason) {
  const QByteArray good = WriteUnresolvedData(u"windows-1252"_s, nullptr, QByteArray("abc"));
  EXPECT_EQ(ReadUnresolvedData(good, false).Block, QByteArray("abc"));
  const QList<std::pair<const char*, QByteArray>> bad = {
      {"truncated", good.left(good.size() - 1)},
      {"empty", QByteArray()},
      {"trailing", good + "x"},
      {"huge length", good.left(good.size() - 11) + QByteArray("\xff\xff\xff\x7f\0\0\0\0", 8) + "abc"},
      {"other version", WriteUnresolvedData(u"x"_s, nullptr, {}).replace(QByteArray("!\0\0\0", 4),
                                                                         QByteArray("K\0\0\0", 4))},
  };
  for (const auto& [name, blob] : bad) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ReadUnresolvedData(blob, false), Exception);
  }
}

}  // namespace
}  // namespace qvpsync
