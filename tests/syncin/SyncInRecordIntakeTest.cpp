#include <QBuffer>
#include <QTimeZone>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "log/SyncLog.h"
#include "schema/MetaDataLoader.h"
#include "schema/SyncMetadata.h"
#include "schema/dmMetaData.h"
#include "support/Fakes.h"
#include "support/SyncInFiles.h"
#include "syncfile/SyncDateTime.h"
#include "syncfile/SyncRecordBlocks.h"
#include "syncfile/SyncStreamDocument.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncStreamWriter.h"
#include "syncin/SyncInApplier.h"
#include "syncin/SyncInRecordIntake.h"
#include "syncin/SyncInTable.h"
#include "syncin/SyncInUnresolvedLog.h"
#include "syncin/dmSyncIn.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace test;

// Files written by the stream writer and taken in record by record through the intake, on an
// activated database connected as the synchronization user (this database is the primary, the
// sender copy 2).
class SyncInRecordIntakeTest : public TSyncInIntakeTest {
protected:
  // A reservation card whose restricting link keeps the profile from being deleted.
  void RestrictDelete(int profileRecNo) {
    Exec(
        u"INSERT INTO RESCARD (AGENCY_LINKNO, RESCARDNO, PROFILE_LINKNO) SELECT 0, %1, "
        "PROFILENO FROM PROFILE WHERE CREATE_DBGUIDNO=2 AND CREATE_RECNO1=%2"_s
            .arg(9000 + profileRecNo)
            .arg(profileRecNo));
  }
  // Runs `take` on a fresh database for each form of the end-of-file register (memory, then the
  // database), and returns what each run gave.
  std::array<QStringList, 2> InBothRegisterForms(const std::function<QStringList()>& take) {
    std::array<QStringList, 2> results;
    for (const bool inDatabase : {false, true}) {
      SCOPED_TRACE(inDatabase ? "database" : "memory");
      if (inDatabase) {
        TearDown();
        SetUp();
      }
      Open(inDatabase);
      results[inDatabase] = take();
    }
    return results;
  }
  // The change log's rows with the records their local keys name (keys drawn by an undone batch
  // are not given back, so the numbers themselves may differ).
  static inline const QString RelayedRows =
      u"SELECT L.SYNCTABLEID_LINKNO, L.LOGACTION, L.CREATE_RECNO1, "
      "COALESCE(P.CREATE_RECNO1, C.CREATE_RECNO1, B.CREATE_RECNO1) FROM SYNCCHANGELOG L "
      "LEFT JOIN PROFILE P ON L.SYNCTABLEID_LINKNO=1 AND P.PROFILENO=L.LOCAL_RECNO1 "
      "LEFT JOIN COMMUNICATION C ON L.SYNCTABLEID_LINKNO=2 AND C.COMMNO=L.LOCAL_RECNO1 "
      "LEFT JOIN BOOKING B ON L.SYNCTABLEID_LINKNO=30 AND B.BOOKINGNO=L.LOCAL_RECNO1 "
      "ORDER BY L.SYNCCHANGELOGNO"_s;
  // What the run left (see Outcome), with whether batches applied records as they were to; the
  // next run starts on a fresh database.
  QStringList EndRun(const QStringList& queries, bool batches) {
    const QStringList seen = Outcome(queries);
    EXPECT_EQ(FApplier->BatchedCount() > 0, batches);
    TearDown();
    SetUp();
    return seen;
  }
  // What a file left: the applier's counts, the log's entries and the rows of the queries.
  QStringList Outcome(const QStringList& queries) {
    QStringList seen{u"counts %1 %2 %3 %4 %5 last %6"_s.arg(FApplier->InsCount())
                         .arg(FApplier->ModCount())
                         .arg(FApplier->DelCount())
                         .arg(FApplier->IgnoreCount())
                         .arg(FApplier->UnresCount())
                         .arg(FSender.LastKnownUpLogFromDB)};
    seen.append(Entries());
    for (const QString& sql : queries)
      seen.append(Rows(sql));
    return seen;
  }
  // Each touch of an invoice row adds its CREATE_RECNO1 to TOUCHED (K, in order of N).
  void RecordInvoiceTouches() {
    ExecSql(u"CREATE TABLE TOUCHED (N INTEGER, K INTEGER)"_s);
    ExecSql(u"CREATE GENERATOR TOUCHED_GEN"_s);
    ExecSql(u"GRANT ALL ON TOUCHED TO PUBLIC"_s);
    ExecSql(u"GRANT USAGE ON GENERATOR TOUCHED_GEN TO PUBLIC"_s);
    ExecSql(
        u"CREATE TRIGGER INVOICE_TOUCHED FOR INVOICE AFTER UPDATE AS BEGIN "
        "INSERT INTO TOUCHED VALUES (GEN_ID(TOUCHED_GEN, 1), OLD.CREATE_RECNO1); END"_s);
  }
  // An update of a profile whose parent profile is missing here: it cannot be applied.
  static TRec OrphanUpdate(int recNo, double time) {
    TRec rec = Profile(recNo, time, TOpType::sfopUpdate);
    rec.Values[u"PARENT_PROFILE_LINKNO>GUID"_s] = TSyncValue::FromInteger(2);
    rec.Values[u"PARENT_PROFILE_LINKNO>REC"_s] = TSyncValue::FromInteger(999);
    return rec;
  }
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
  EXPECT_TRUE(msg.first().startsWith(u"Could not find in table PROFILE"_s))
      << msg.first().toStdString();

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
  const auto profiles = InBothRegisterForms([&] {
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
    return Rows(
        u"SELECT CREATE_RECNO1, LASTNAME FROM PROFILE WHERE CREATE_DBGUIDNO=2 ORDER BY 1"_s);
  });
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

// An entry's letter says how its data is read: a record of the other kind never rewrites a
// waiting entry (it would be read by the wrong letter and stay for ever), it is added beside it;
// a delete-refresh of a record with only an insert or update waiting changes nothing.
TEST_F(SyncInRecordIntakeTest, AWaitingEntryOfTheOtherKindKeepsItsData) {
  Open();
  const double t1 = Day(2024, 3, 1), t2 = Day(2024, 3, 2), t3 = Day(2024, 3, 3);
  TakeIn({Profile(74, t1), Profile(76, t1), Profile(77, t1)});
  RestrictDelete(74);
  RestrictDelete(76);
  // 74: a delete waits, then a later update arrives; 76: an update waits, then a delete of the
  // same time; 77: an update waits, then a delete-refresh.
  TakeIn({Keys(u"PROFILE"_s, TOpType::sfopDelete, {2, 74}, t2), OrphanUpdate(76, t2),
          OrphanUpdate(77, t2)});
  TakeIn({OrphanUpdate(74, t3), Keys(u"PROFILE"_s, TOpType::sfopDelete, {2, 76}, t2),
          Keys(u"PROFILE"_s, TOpType::sfopDeleteRefresh, {2, 77}, t3)});
  EXPECT_EQ(Entries(), (QStringList{u"D|2|74|101|A"_s, u"U|2|76|102|A"_s, u"U|2|77|103|A"_s,
                                    u"U|2|74|101|A"_s, u"D|2|76|102|A"_s}));
  // Every entry's data reads by its own letter.
  auto query = FFactory->DataSetFactory().MakeDataSetWrapper(dstQuery);
  query->SetSQL({u"SELECT LOGACTION, UNRESOLVEDDATA FROM SYNCUNRESOLVEDLOG"_s});
  for (query->Open(); !query->Eof(); query->Next()) {
    const bool withDefinition = query->Fields(0).AsString().trimmed() != u"D"_s;
    EXPECT_NO_THROW(ReadUnresolvedData(query->Fields(1).AsBytes(), withDefinition));
  }
}

// The end-of-file register kept in the database holds entries of its own ("N"); the entry lookup
// of a record does not see them, so both register forms leave the same log: 78, a delete-refresh
// after a key-only record while an update waits; 79, an older update that cannot be applied after
// a key-only record of the same file.
TEST_F(SyncInRecordIntakeTest, RecordsAfterAKeyOnlyRecordInBothRegisterForms) {
  const auto entries = InBothRegisterForms([&] {
    const double t1 = Day(2024, 3, 1), t2 = Day(2024, 3, 2), t3 = Day(2024, 3, 3);
    TakeIn({Profile(78, t1), Profile(79, t1)});
    TakeIn({OrphanUpdate(78, t2)});
    TakeIn({Keys(u"PROFILE"_s, TOpType::sfopUpdate, {2, 78}, t3),
            Keys(u"PROFILE"_s, TOpType::sfopDeleteRefresh, {2, 78}, t3),
            Keys(u"PROFILE"_s, TOpType::sfopUpdate, {2, 79}, t3), OrphanUpdate(79, t2)});
    return Entries();
  });
  EXPECT_EQ(entries[0], entries[1]);
  EXPECT_EQ(entries[1], (QStringList{u"U|2|78|101|A"_s, u"U|2|79|104|A"_s}));
}

// Common inserts wait to be written several in one request; the result is the one record by
// record: the same rows, logs, entries and counts. The second file holds what stops a batch in
// its middle (a record here already, one deleted here, the same record twice, a parent still
// waiting in the batch, a missing parent, a second primary row of one owner), what a batch waits
// beside (a missing parent; not for a parent deleted here, nor for a record that is also in the
// batch) and a record the server refuses, which undoes its whole batch.
TEST_F(SyncInRecordIntakeTest, InsertsInBatchesReachTheRecordByRecordResult) {
  const double t = Day(2024, 3, 1), later = Day(2024, 3, 2);
  const auto child = [&](int recNo, int parent) {
    TRec rec = Profile(recNo, t);
    rec.Values[u"PARENT_PROFILE_LINKNO>GUID"_s] = TSyncValue::FromInteger(2);
    rec.Values[u"PARENT_PROFILE_LINKNO>REC"_s] = TSyncValue::FromInteger(parent);
    return rec;
  };
  const auto primaryComm = [&](int recNo, int profile, double time) {
    TRec rec = Comm(recNo, time, profile);
    rec.Values[u"ISPRIMARY"_s] = TSyncValue::FromString(u"Y"_s);
    rec.Values[u"COMMTYPE_LINKNO"_s] = TSyncValue::FromInteger(1);
    return rec;
  };
  TRec tooLong = Profile(84, t);
  tooLong.Values[u"LASTNAME"_s] = TSyncValue::FromString(QString(400, u'x'));
  QList<TRec> second{Keys(u"PROFILE"_s, TOpType::sfopDelete, {2, 50}, t)};
  for (int p = 1; p <= 20; ++p)
    second.append(Profile(p, t));
  second << Profile(51, t) << Profile(50, t) << Profile(52, t) << Profile(70, later)
         << Profile(53, t) << Profile(5, later) << Profile(40, t) << child(41, 40) << Comm(60, t, 1)
         << Comm(61, t, 999) << Comm(62, t, 41) << Comm(67, t, 50) << Comm(68, later, 3)
         << Comm(68, t, 998) << Comm(69, t, 4) << primaryComm(63, 2, t) << Comm(64, t, 2)
         << primaryComm(65, 2, later) << primaryComm(66, 3, t) << Profile(81, t) << Profile(82, t)
         << Profile(83, t) << tooLong << Profile(85, t);

  const auto outcome = [&](bool batches, int cacheSize) {
    Open(false, cacheSize);
    FApplier->SetSingleStatementsForTest(batches);
    TakeIn({Profile(70, t)});
    TakeIn(second);
    return EndRun({u"SELECT P.CREATE_RECNO1, P.LASTNAME, Q.CREATE_RECNO1 FROM PROFILE P "
                   "LEFT JOIN PROFILE Q ON Q.PROFILENO=P.PARENT_PROFILE_LINKNO ORDER BY 1"_s,
                   u"SELECT C.CREATE_RECNO1, C.ISPRIMARY, P.CREATE_RECNO1 FROM COMMUNICATION C "
                   "LEFT JOIN PROFILE P ON P.PROFILENO=C.PROFILE_LINKNO ORDER BY 1"_s,
                   u"SELECT SYNCTABLEID_LINKNO, CREATE_RECNO1 FROM SYNCDELETELOG ORDER BY 1, 2"_s,
                   RelayedRows},
                  batches);
  };
  const QStringList recordByRecord = outcome(false, 100000);
  EXPECT_TRUE(recordByRecord.contains(u"65|Y|2"_s)) << recordByRecord.join(u'\n').toStdString();
  // Without the identity cache the batches look their links up themselves.
  for (const int cacheSize : {100000, 0}) {
    SCOPED_TRACE(cacheSize);
    EXPECT_EQ(outcome(true, cacheSize), recordByRecord);
  }
  EXPECT_EQ(outcome(false, 0), recordByRecord);
}

// A profile whose parent profile still waits in the batch is not looked up (the lookup could
// only say "not here yet"): the batch runs, and the child starts the next one. Every record of
// the file goes in a batch, the child linked to its parent.
TEST_F(SyncInRecordIntakeTest, AChildOfAQueuedParentStartsTheNextBatch) {
  const double t = Day(2024, 3, 1);
  TRec child = Profile(4, t);
  child.Values[u"PARENT_PROFILE_LINKNO>GUID"_s] = TSyncValue::FromInteger(2);
  child.Values[u"PARENT_PROFILE_LINKNO>REC"_s] = TSyncValue::FromInteger(2);
  Open();
  FApplier->SetSingleStatementsForTest(true);
  TakeIn({Profile(1, t), Profile(2, t), Profile(3, t), child, Profile(5, t)});
  EXPECT_EQ(FApplier->BatchedCount(), 5);
  EXPECT_EQ(FApplier->InsCount(), 5);
  EXPECT_EQ(Rows(u"SELECT P.CREATE_RECNO1 || ' ' || COALESCE(Q.CREATE_RECNO1, 0) FROM PROFILE P "
                 "LEFT JOIN PROFILE Q ON Q.PROFILENO=P.PARENT_PROFILE_LINKNO "
                 "WHERE P.CREATE_DBGUIDNO=2 ORDER BY P.CREATE_RECNO1"_s),
            (QStringList{u"1 0"_s, u"2 0"_s, u"3 0"_s, u"4 2"_s, u"5 0"_s}));
}

// Updates that go several to a request end as they end one by one: applied, older than the row
// here (ignored), not here (inserted), deleted here (ignored), with a parent not here
// (recorded), as a primary row, twice in a row, moving bookings between invoices (each touched
// once), with and without the identity cache.
TEST_F(SyncInRecordIntakeTest, UpdatesInBatchesReachTheRecordByRecordResult) {
  const double t = Day(2024, 3, 1), later = Day(2024, 3, 2), latest = Day(2024, 3, 3);
  const auto named = [](TRec rec, const QString& name) {
    rec.Values[rec.Table == u"PROFILE"_s ? u"LASTNAME"_s : u"COMMVALUE"_s] =
        TSyncValue::FromString(name);
    return rec;
  };
  const auto booking = [](int recNo, double time, int invoice, TOpType op) {
    return Rec(u"BOOKING"_s, recNo, time,
               {{u"INVOICE_LINKNO>GUID"_s, TSyncValue::FromInteger(2)},
                {u"INVOICE_LINKNO>REC"_s, TSyncValue::FromInteger(invoice)}},
               op);
  };
  QList<TRec> first;
  for (int n = 1; n <= 30; ++n)
    first << Profile(n, t) << Comm(n, t, n);
  for (int i = 1; i <= 4; ++i)
    first << Rec(u"INVOICE"_s, i, t, {{u"INVOICENUMBER"_s, TSyncValue::FromInteger(i)}});
  for (int b = 1; b <= 8; ++b)
    first << booking(b, t, 1 + b % 2, TOpType::sfopInsert);
  constexpr TOpType update = TOpType::sfopUpdate;
  QList<TRec> second{Keys(u"PROFILE"_s, TOpType::sfopDelete, {2, 25}, later)};
  for (int n = 1; n <= 20; ++n)
    second << named(Profile(n, later, update), u"U%1"_s.arg(n));
  second << named(Profile(5, t, update), u"OLD"_s) << named(Profile(99, later, update), u"NEW"_s)
         << named(Profile(25, latest, update), u"GONE"_s)
         << named(Profile(21, later, update), u"U21"_s);
  for (int n = 1; n <= 10; ++n)
    second << named(Comm(n, later, n + 1, update), u"C%1"_s.arg(n));
  TRec primary = Comm(12, later, 12, update);
  primary.Values[u"ISPRIMARY"_s] = TSyncValue::FromString(u"Y"_s);
  primary.Values[u"COMMTYPE_LINKNO"_s] = TSyncValue::FromInteger(1);
  second << Comm(11, later, 999, update) << primary << named(Comm(13, later, 13, update), u"A"_s)
         << named(Comm(13, latest, 14, update), u"B"_s);
  for (int b = 1; b <= 8; ++b)
    second << booking(b, later, 3 + b % 2, update);

  const auto outcome = [&](bool batches, int cacheSize) {
    Open(false, cacheSize);
    RecordInvoiceTouches();
    FApplier->SetSingleStatementsForTest(batches);
    TakeIn(first);
    Exec(u"DELETE FROM TOUCHED"_s);
    TakeIn(second);
    return EndRun(
        {u"SELECT CREATE_RECNO1, LASTNAME FROM PROFILE ORDER BY 1"_s,
         u"SELECT C.CREATE_RECNO1, C.COMMVALUE, C.ISPRIMARY, P.CREATE_RECNO1 FROM COMMUNICATION C "
         "LEFT JOIN PROFILE P ON P.PROFILENO=C.PROFILE_LINKNO ORDER BY 1"_s,
         u"SELECT B.CREATE_RECNO1, I.CREATE_RECNO1 FROM BOOKING B "
         "JOIN INVOICE I ON I.INVOICENO=B.INVOICE_LINKNO ORDER BY 1"_s,
         u"SELECT K FROM TOUCHED ORDER BY N"_s, RelayedRows},
        batches);
  };
  const QStringList recordByRecord = outcome(false, 100000);
  for (const QString& row : {u"5|U5"_s, u"99|NEW"_s, u"13|B|N|14"_s, u"12|555|Y|12"_s})
    EXPECT_TRUE(recordByRecord.contains(row)) << row.toStdString();
  for (const int cacheSize : {100000, 0}) {
    SCOPED_TRACE(cacheSize);
    EXPECT_EQ(outcome(true, cacheSize), recordByRecord);
  }
}

// Without the identity cache a batch looks its records' links up itself. Bookings under
// invoices go in batches, and each invoice is touched once after them, in key order; a booking
// whose invoice is not here stops its batch and is recorded, and the bookings after it still go
// in batches.
TEST_F(SyncInRecordIntakeTest, BatchesLookTheirLinksUpThemselves) {
  const double t = Day(2024, 3, 1);
  const auto booking = [&](int recNo, int invoice) {
    return Rec(u"BOOKING"_s, recNo, t,
               {{u"INVOICE_LINKNO>GUID"_s, TSyncValue::FromInteger(2)},
                {u"INVOICE_LINKNO>REC"_s, TSyncValue::FromInteger(invoice)}});
  };
  QList<TRec> invoices, bookings;
  for (int i = 1; i <= 20; ++i)
    invoices.append(Rec(u"INVOICE"_s, i, t, {{u"INVOICENUMBER"_s, TSyncValue::FromInteger(i)}}));
  for (int b = 101; b <= 140; ++b)
    bookings.append(booking(b, b == 110 ? 999 : 1 + b % 20));
  Open(false, 0);
  RecordInvoiceTouches();
  FApplier->SetSingleStatementsForTest(true);
  TakeIn(invoices);
  Exec(u"DELETE FROM TOUCHED"_s);
  TakeIn(bookings);

  EXPECT_EQ(FApplier->BatchedCount(), 39);
  EXPECT_EQ(FApplier->InsCount(), 39);
  EXPECT_EQ(FApplier->UnresCount(), 1);
  EXPECT_EQ(Entries(), QStringList{u"I|2|110|110|A"_s});
  QStringList linked;
  for (int b = 101; b <= 140; ++b)
    if (b != 110)
      linked.append(u"%1 %2"_s.arg(b).arg(1 + b % 20));
  EXPECT_EQ(Rows(u"SELECT B.CREATE_RECNO1 || ' ' || I.CREATE_RECNO1 FROM BOOKING B "
                 "JOIN INVOICE I ON I.INVOICENO=B.INVOICE_LINKNO ORDER BY B.CREATE_RECNO1"_s),
            linked);
  EXPECT_EQ(
      Rows(u"SELECT K FROM TOUCHED ORDER BY N"_s),
      Rows(u"SELECT CREATE_RECNO1 FROM INVOICE WHERE CREATE_DBGUIDNO=2 ORDER BY INVOICENO"_s));
}

// Entries that wait and go several to a request are the entries written one by one: the same
// columns in the same order, across key counts, null and set parts, data inline and too long for
// it, a reason cut to the column. A lookup finds an entry still waiting.
TEST_F(SyncInRecordIntakeTest, EntriesWrittenInBlocksAreThoseWrittenOneByOne) {
  Open();
  TdmSyncIn& dm = *dmSyncIn(*FFactory);
  TSyncUnresolvedLogStatements statements(*dm.DataSetFactory(), *dm.SQLLibrary(), 0);
  std::vector<std::pair<TUnresolvedIdentity, TUnresolvedEntryValues>> entries;
  for (int i = 0; i < 45; ++i) {
    TUnresolvedIdentity id;
    const bool threeKeys = i >= 20 && i < 38;  // COMMUNICATION, then PROFILEPASSENGER, then back
    id.TableId = threeKeys ? 3 : 2;
    id.CreateDbGuidNo = 2;
    id.KeyCount = threeKeys ? 3 : 1;
    for (int k = 0; k < id.KeyCount; ++k) {
      if (k == 0 || i % 3 != 0)
        id.CreateRecNo[std::size_t(k)] = 1000 * i + k;
      if (threeKeys && i % 2 == 0) {
        id.LinkTableId[std::size_t(k)] = 1;
        id.LinkGuidNo[std::size_t(k)] = 2;
        id.LinkNo[std::size_t(k)] = 500 + i;
      }
    }
    TUnresolvedEntryValues values;
    if (i % 5 != 0)
      values.SyncModDateTime = QDateTime(QDate(2024, 3, 1 + i % 28), QTime(10, i, 7, 250));
    values.LogAction = QString(u"IUD"_s.at(i % 3));
    values.SenderGuidNo = 2;
    values.FromChangeLogNo = 100 + i;
    values.ErrorMsg = i == 7 ? QString(300, u'e') : u"reason %1"_s.arg(i);
    values.ZNWVersionNo = u"9.1"_s;
    values.QVPVersionNo = u"5.2.0.%1"_s.arg(i);
    if (i % 4 != 0)
      values.Data = QByteArray(i == 9 ? 5000 : 10 + i, char('a' + i % 26));
    entries.emplace_back(id, values);
  }
  const QString columns =
      u"SELECT CREATE_SYNCDBGUID_LINKNO, SYNCTABLEID_LINKNO, CREATE_RECNO1, CREATE_RECNO2, "
      "CREATE_RECNO3, SYNCMODDATETIME, LINKTABLEID1, LINKGUIDNO1, LINKNO1, LINKTABLEID2, "
      "LINKGUIDNO2, LINKNO2, LINKTABLEID3, LINKGUIDNO3, LINKNO3, LOGACTION, "
      "ACTIONSOURCE_GUID_LINKNO, ERRORMSG, ZNWVERSIONNO, QVPVERSIONNO, UNRESOLVEDDATA, "
      "FROMGUID_LINKNO, FROMSYNCCHANGELOGNO, STATUS, AGENCY_LINKNO "
      "FROM SYNCUNRESOLVEDLOG ORDER BY SYNCUNRESOLVEDLOGNO"_s;
  for (const auto& [id, values] : entries)
    statements.Insert(id, values);
  const QStringList oneByOne = Rows(columns);
  ASSERT_EQ(oneByOne.size(), 45);
  Exec(u"DELETE FROM SYNCUNRESOLVEDLOG"_s);
  statements.ForgetKnownKeys();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    statements.Add(entries[i].first, entries[i].second);
    if (i == 40 || i == 43) {
      // Three entries wait; the lookup (the first one reading the log's keys) writes them first.
      const QList<TUnresolvedEntryRef> found = statements.FindActive(
          *FMeta->SyncTables().FindTableDefByTableName(u"COMMUNICATION"_s), entries[i - 1].first);
      ASSERT_EQ(found.size(), 1);
      EXPECT_EQ(found.first().LogAction, entries[i - 1].second.LogAction);
    }
  }
  statements.Flush();
  EXPECT_EQ(Rows(columns), oneByOne);
}

TEST(SyncInUnresolvedData, HostileBlobsAreRefusedWithAReason) {
  const QByteArray good = WriteUnresolvedData(u"windows-1252"_s, nullptr, QByteArray("abc"));
  EXPECT_EQ(ReadUnresolvedData(good, false).Block, QByteArray("abc"));
  const QList<std::pair<const char*, QByteArray>> bad = {
      {"truncated", good.left(good.size() - 1)},
      {"empty", QByteArray()},
      {"trailing", good + "x"},
      {"huge length",
       good.left(good.size() - 11) + QByteArray("\xff\xff\xff\x7f\0\0\0\0", 8) + "abc"},
      {"other version", WriteUnresolvedData(u"x"_s, nullptr, {})
                            .replace(QByteArray("!\0\0\0", 4), QByteArray("K\0\0\0", 4))},
  };
  for (const auto& [name, blob] : bad) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ReadUnresolvedData(blob, false), Exception);
  }
}

}  // namespace
}  // namespace qvpsync
