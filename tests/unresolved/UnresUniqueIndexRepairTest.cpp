/*
 * Drives the unresolved processor against payments and invoices whose unique numbers were swapped
 * or rotated at the sender. Each such update, applied alone, collides with a unique index and is
 * parked as an unresolved entry. Each test takes in the inserts and then the crossing updates,
 * checks the parked entries, and runs Process once. It then compares the counters, the final
 * numbers and the trail a trigger writes of every check-number change. That trail shows each
 * record moving to a temporary number above 1073741823 and then on to its wanted value.
 */
#include <gtest/gtest.h>

#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "support/SyncInFiles.h"
#include "unresolved/SyncUnresolvedProcessor.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace test;

// The bank and payment-method links are fixed at 1, so between two payments only CHECKNO differs
// and is the only value that can collide.
TRec Payment(int recNo, double time, int checkNo, TOpType op = TOpType::sfopInsert) {
  return Rec(u"PAYMENT"_s, recNo, time,
             {{u"CHECKNO"_s, TSyncValue::FromInteger(checkNo)},
              {u"BANK_LINKNO"_s, TSyncValue::FromInteger(1)},
              {u"PAYMETHOD_LINKNO"_s, TSyncValue::FromInteger(1)}},
             op);
}
// The branch link is the pair (2, 5), which only resolves where a BRANCH row with CREATE_DBGUIDNO
// 2 and CREATE_RECNO1 5 exists. The type code is the same for every invoice, leaving the number as
// the colliding value.
TRec Invoice(int recNo, double time, int number, TOpType op = TOpType::sfopInsert) {
  return Rec(u"INVOICE"_s, recNo, time,
             {{u"INVOICENUMBER"_s, TSyncValue::FromInteger(number)},
              {u"INVOICETYPE_LINKCODE"_s, TSyncValue::FromString(u"INV"_s)},
              {u"BRANCH_LINKNO>GUID"_s, TSyncValue::FromInteger(2)},
              {u"BRANCH_LINKNO>REC"_s, TSyncValue::FromInteger(5)}},
             op);
}

// Records exchanged their check or invoice numbers at the sender; the updates arrive here while
// the local records still hold the old numbers.
class UnresUniqueIndexRepairTest : public TSyncInIntakeTest {
protected:
  // The processor was built from references to the fixture's applier, intake, factory, metadata
  // and database, so it is destroyed before the base tear-down runs.
  void TearDown() override {
    FProcessor.reset();
    TSyncInIntakeTest::TearDown();
  }
  // The processor is built here, after Open, so every test must call this before taking anything
  // in.
  void OpenAll() {
    // Every change of a check number, in order, to show the way through the temporaries.
    ExecSql(u"CREATE TABLE CHECKNO_TRAIL (TRAILNO INTEGER, RECNO INTEGER, OLDNO INTEGER, NEWNO INTEGER)"_s);
    ExecSql(u"CREATE GENERATOR CHECKNO_TRAIL_GEN"_s);
    ExecSql(u"GRANT ALL ON CHECKNO_TRAIL TO PUBLIC"_s);
    ExecSql(u"GRANT USAGE ON GENERATOR CHECKNO_TRAIL_GEN TO PUBLIC"_s);
    // Writes one row per actual change of CHECKNO, numbered by the generator so that ORDER BY
    // TRAILNO replays the updates in the order they ran. Rows are keyed by CREATE_RECNO1, so they
    // match the record numbers passed to Payment.
    ExecSql(u"CREATE TRIGGER PAYMENT_CHECKNO_TRAIL FOR PAYMENT AFTER UPDATE POSITION 90 AS BEGIN "
            "IF (NEW.CHECKNO IS DISTINCT FROM OLD.CHECKNO) THEN INSERT INTO CHECKNO_TRAIL VALUES "
            "(GEN_ID(CHECKNO_TRAIL_GEN, 1), NEW.CREATE_RECNO1, OLD.CHECKNO, NEW.CHECKNO); END"_s);
    Open();
    FProcessor = std::make_unique<TSyncUnresolvedProcessor>(*FApplier, *FIntake, *FFactory, *FMeta, *FDB,
                                                            FLog.get());
  }
  // Returns "recno|checkno" rows for payments created by database 2, sorted by record number,
  // which is the form the expectations compare against.
  QStringList CheckNos() {
    return Rows(u"SELECT CREATE_RECNO1, CHECKNO FROM PAYMENT WHERE CREATE_DBGUIDNO=2 ORDER BY 1"_s);
  }
  std::unique_ptr<TSyncUnresolvedProcessor> FProcessor;
};

// Payments 41 and 42 swap 100 and 200, and each update alone would duplicate the other's number.
// The trail expects four changes: 41 to 1073741825 and 42 to 1073741826, freeing both numbers,
// then each temporary to its wanted value. So UniqueValuesMoved counts the two records moved
// aside.
TEST_F(UnresUniqueIndexRepairTest, ExchangedCheckNumbersMoveThroughTemporariesAndApply) {
  OpenAll();
  const double t = Day(2024, 3, 1);
  const double later = Day(2024, 3, 2);
  TakeIn({Payment(41, t, 100), Payment(42, t, 200)});
  TakeIn({Payment(41, later, 200, TOpType::sfopUpdate), Payment(42, later, 100, TOpType::sfopUpdate)});
  ASSERT_EQ(Entries(), (QStringList{u"U|2|41|101|A"_s, u"U|2|42|102|A"_s}));
  // Every parked entry must name the unique index it collided with.
  for (const QString& reason : Rows(u"SELECT ERRORMSG FROM SYNCUNRESOLVEDLOG"_s))
    ASSERT_TRUE(reason.contains(u"PAYMENT_UNIQUECHECKNO"_s)) << reason.toStdString();

  const TUnresolvedRunResult result = FProcessor->Process();
  EXPECT_EQ(result.UniqueValuesMoved, 2);
  EXPECT_EQ(result.Resolved, 2);
  EXPECT_TRUE(Entries().isEmpty());
  EXPECT_EQ(CheckNos(), (QStringList{u"41|200"_s, u"42|100"_s}));
  EXPECT_EQ(Rows(u"SELECT RECNO, OLDNO, NEWNO FROM CHECKNO_TRAIL ORDER BY TRAILNO"_s),
            (QStringList{u"41|100|1073741825"_s, u"42|200|1073741826"_s, u"41|1073741825|200"_s,
                         u"42|1073741826|100"_s}));
}

// The three updates form a closed ring, which is applied by moving all three aside. The chain of
// 54 ends at 55, which has no pending update, so 500 cannot be freed and 54 stays parked with its
// old 400.
TEST_F(UnresUniqueIndexRepairTest, RingOfThreeIsRepairedAndAnOpenChainIsLeft) {
  OpenAll();
  const double t = Day(2024, 3, 1);
  const double later = Day(2024, 3, 2);
  // 56 holds a number in the first window of temporaries, so the repair looks further up.
  TakeIn({Payment(51, t, 100), Payment(52, t, 200), Payment(53, t, 300), Payment(54, t, 400),
          Payment(55, t, 500), Payment(56, t, 1073741830)});
  // 51 -> 200 -> 52 -> 300 -> 53 -> 100 closes; 54 wants 500, held by 55 which wants nothing.
  TakeIn({Payment(51, later, 200, TOpType::sfopUpdate), Payment(52, later, 300, TOpType::sfopUpdate),
          Payment(53, later, 100, TOpType::sfopUpdate), Payment(54, later, 500, TOpType::sfopUpdate)});
  ASSERT_EQ(Entries().size(), 4);

  // Three moves, one per ring member; the open chain is left untouched, so 55 keeps 500.
  const TUnresolvedRunResult result = FProcessor->Process();
  EXPECT_EQ(result.UniqueValuesMoved, 3);
  EXPECT_EQ(Rows(u"SELECT CREATE_RECNO1 FROM SYNCUNRESOLVEDLOG"_s), QStringList{u"54"_s});
  EXPECT_EQ(CheckNos(), (QStringList{u"51|200"_s, u"52|300"_s, u"53|100"_s, u"54|400"_s, u"55|500"_s,
                                     u"56|1073741830"_s}));
  // The first window (1073741824..1073741837) is in use; the temporaries come from the next.
  EXPECT_EQ(Rows(u"SELECT MIN(NEWNO), MAX(NEWNO) FROM CHECKNO_TRAIL WHERE NEWNO > 1073741823"_s),
            QStringList{u"1073741839|1073741841"_s});
}

// Payment 42 holds 200, so the refusal hits the second temporary move. The trail stays empty
// because the first move and its trail row are undone with it. The invoice swap of 7 and 8 is an
// independent pair, so UniqueValuesMoved is 2 from the invoices alone and both payment entries
// remain.
TEST_F(UnresUniqueIndexRepairTest, AnIndexThatCannotBeRepairedIsSkippedAndTheOtherRepaired) {
  // The database refuses the second payment's temporary number: the first one's move must be
  // undone, the invoices still repaired.
  ExecSql(u"CREATE EXCEPTION TEMPORARY_REFUSED 'temporary check number refused'"_s);
  ExecSql(u"CREATE TRIGGER PAYMENT_REFUSE_TEMPORARY FOR PAYMENT BEFORE UPDATE POSITION 91 AS BEGIN "
          "IF (NEW.CHECKNO > 1073741823 AND OLD.CHECKNO = 200) THEN EXCEPTION TEMPORARY_REFUSED; END"_s);
  ExecSql(u"GRANT USAGE ON EXCEPTION TEMPORARY_REFUSED TO PUBLIC"_s);
  OpenAll();
  const double t = Day(2024, 3, 1);
  const double later = Day(2024, 3, 2);
  // The branch the invoices link to through the pair (2, 5), so their inserts apply.
  Exec(u"INSERT INTO BRANCH (AGENCY_LINKNO, BRANCHNO, CREATE_DBGUIDNO, CREATE_RECNO1) VALUES (0, 905, 2, 5)"_s);
  TakeIn({Payment(41, t, 100), Payment(42, t, 200), Invoice(61, t, 7), Invoice(62, t, 8)});
  TakeIn({Payment(41, later, 200, TOpType::sfopUpdate), Payment(42, later, 100, TOpType::sfopUpdate),
          Invoice(61, later, 8, TOpType::sfopUpdate), Invoice(62, later, 7, TOpType::sfopUpdate)});
  ASSERT_EQ(Entries().size(), 4);

  const TUnresolvedRunResult result = FProcessor->Process();
  EXPECT_EQ(result.UniqueValuesMoved, 2);
  EXPECT_EQ(Rows(u"SELECT CREATE_RECNO1 FROM SYNCUNRESOLVEDLOG ORDER BY 1"_s), (QStringList{u"41"_s, u"42"_s}));
  EXPECT_EQ(CheckNos(), (QStringList{u"41|100"_s, u"42|200"_s}));
  EXPECT_EQ(Rows(u"SELECT COUNT(*) FROM CHECKNO_TRAIL"_s), QStringList{u"0"_s});
  EXPECT_EQ(Rows(u"SELECT CREATE_RECNO1, INVOICENUMBER FROM INVOICE WHERE CREATE_DBGUIDNO=2 ORDER BY 1"_s),
            (QStringList{u"61|8"_s, u"62|7"_s}));
  // Exactly one log line reports the skipped payment index.
  EXPECT_EQ(FLogLines.filter(u"Unique index PAYMENT_UNIQUECHECKNO of table PAYMENT was not repaired"_s).size(), 1)
      << FLogLines.join(u'\n').toStdString();
}

}  // namespace
}  // namespace qvpsync
