// The dataset wrapper: parameters, trace, read-only guard, converters (no server), and typed
// round trips through a real database.
#include <QLocale>
#include <QSize>

#include <gtest/gtest.h>

#include "Databases/DataAccess/DataConverter.h"
#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapperCDS.h"
#include "Databases/DataAccess/DataSetWrapperFD.h"
#include "Databases/Firebird/DatabaseError.h"
#include "support/FirebirdDbTest.h"
#include "support/Printers.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// Parameters come from the SQL text. Names compare without case, so :Val and :VAL make one
// parameter, and a name inside quotes such as ':NOPARAM' is not a parameter, which gives a count
// of 2. Lookups that miss raise Exception with the fixed texts checked below.
TEST(DataSetWrapperTest, ParamsFollowTheStatement) {
  TDataSetFactoryFD factory;
  TFbSession session;
  factory.SetSession(&session);
  auto wrapper = factory.MakeDataSetWrapper(dstQuery);
  wrapper->SQL().Add(u"SELECT * FROM T WHERE AGENCY_LINKNO=:AGENCY_LINKNO"_s);
  wrapper->SQL().Add(u"AND (A=:Val OR B=:VAL) AND C=':NOPARAM'"_s);
  TDSWParams& params = wrapper->Params();
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params.Items(0).Name(), u"AGENCY_LINKNO"_s);
  // ParamByName finds the same object that Items(0) returns, even in lower case.
  EXPECT_EQ(&params.ParamByName(u"agency_linkno"_s), &params.Items(0));
  // FindParam reports a miss with nullptr, while ParamByName raises for the same name.
  EXPECT_EQ(params.FindParam(u"missing"_s), nullptr);
  try {
    params.ParamByName(u"missing"_s);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Item missing"_s);
  }
  try {
    // Index 2 lies past the last of the two parameters.
    params.Items(2);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"List Index Out Of Bounds"_s);
  }
  // Items(1) is VAL. Its value is set before the text changes so the next step can check that the
  // value carries over.
  params.Items(1).SetAsInteger(5);
  // A value survives a change of text that keeps the parameter; the list follows the new text.
  wrapper->SQL().SetText(u"DELETE FROM T WHERE VAL=:VAL"_s);
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.Items(0).AsInteger(), 5);

  TDSWParam& param = params.Items(0);
  // After SetAsInteger, the parameter's data type is ftInteger.
  EXPECT_EQ(param.DataType(), TFieldType::ftInteger);
  param.SetDataType(TFieldType::ftInteger);  // same type: nothing
  try {
    // A parameter that already has a type refuses a different one. The message shows both types as
    // numbers, 3 for the current one and 1 for the new one here.
    param.SetDataType(TFieldType::ftString);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(
        e.Message(),
        u"Parameter DataType conversion not allowed.  ParamName=\"VAL\"  Current DataType=\"3\"  New DataType=\"1\""_s);
  }

  try {
    // The factory refuses a kind number it does not know with EDeveloperException naming that
    // number.
    factory.MakeDataSetWrapper(7);
    FAIL();
  } catch (const EDeveloperException& e) {
    EXPECT_EQ(e.Message(), u"7 is not a valid type."_s);
  }
  // A factory that was never given a session refuses to make even an exec wrapper.
  TDataSetFactoryFD unbound;
  try {
    unbound.MakeDataSetWrapper(dstExec);
    FAIL();
  } catch (const EDeveloperException& e) {
    EXPECT_EQ(e.Message(), u"SQLConnection must be assigned before TDataSetWrapper can be made."_s);
  }
}

// DescribeStatement joins the SQL lines with one space and lists each parameter as name=value. A
// cleared parameter shows as null, bytes as "not null blob" and a string in quotes. A value of
// another kind, here a QSize, shows as "not null (DataType=0)".
TEST(DataSetWrapperTest, DescribesStatementsForTheTrace) {
  TFbSession session;
  TDataSetWrapperFD wrapper(&session);
  // With no text and no parameters, both parts have placeholders.
  EXPECT_EQ(wrapper.DescribeStatement(), u"SQL: <unknown>. Params: <none>."_s);
  wrapper.SQL().Add(u"INSERT INTO T (A, B, C, D)"_s);
  wrapper.SQL().Add(u"VALUES (:A, :B, :C, :D)"_s);
  wrapper.ParamByName(u"A"_s).Clear();
  wrapper.ParamByName(u"B"_s).LoadFromBytes(QByteArray("xyz"), TFieldType::ftBlob);
  wrapper.ParamByName(u"C"_s).SetAsString(u"abc"_s);
  wrapper.ParamByName(u"D"_s).SetValue(QVariant(QSize(1, 2)));
  EXPECT_EQ(wrapper.DescribeStatement(),
            u"SQL: INSERT INTO T (A, B, C, D) VALUES (:A, :B, :C, :D). Params: A=null;B=not null "
            u"blob;C=\"abc\";D=not null (DataType=0)."_s);

  // FormatElapsed takes milliseconds and prints only the units that are not zero, with "0 ms" for
  // zero. For example, 3723004 is 3600000 + 120000 + 3000 + 4, which is 1 hour, 2 minutes, 3
  // seconds and 4 ms.
  EXPECT_EQ(TDataSetWrapper::FormatElapsed(0), u"0 ms"_s);
  EXPECT_EQ(TDataSetWrapper::FormatElapsed(3723004), u"1 Hours 2 Minutes 3 Seconds 4 ms"_s);
  // 60000 ms is exactly one minute, so the zero seconds and milliseconds are left out.
  EXPECT_EQ(TDataSetWrapper::FormatElapsed(60000), u"1 Minutes"_s);
  // CleanDataSetErrorMessage drops bracketed tags only at the start. Brackets later in the text
  // stay, as the next check shows.
  EXPECT_EQ(CleanDataSetErrorMessage(u"[Layer][IB][Firebird] violation of PRIMARY"_s),
            u"violation of PRIMARY"_s);
  EXPECT_EQ(CleanDataSetErrorMessage(u"plain [text]"_s), u"plain [text]"_s);
}

// TDataConverterFDOra passes a date-time as text in the form DD-MON-YYYY hh.mm.ss.zzz AM/PM, so
// its field type is ftString. TDataConverterFD passes the QDateTime unchanged as ftDateTime.
TEST(DataSetWrapperTest, ConvertersOfTheKinds) {
  const QDateTime value(QDate(2026, 12, 9), QTime(14, 5, 7, 123));
  TDataConverterFDOra oracle;
  // The default locale is fixed before month names are formatted, so the expected texts hold on
  // any machine.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(oracle.DateTimeToTimeStampString(value), u"09-DEC-2026 02.05.07.123 PM"_s);
  // Hour 0 prints as 12 AM on the 12-hour clock.
  EXPECT_EQ(oracle.DateTimeToTimeStampString(QDateTime(QDate(2026, 1, 2), QTime(0, 1, 2))),
            u"02-JAN-2026 12.01.02.000 AM"_s);
  EXPECT_EQ(oracle.DateTimeFieldTypeUsed(), TFieldType::ftString);
  TDSWParams params;
  params.SetNames({u"D"_s});
  oracle.DateTimeToParam(params.Items(0), value);
  EXPECT_EQ(params.Items(0).Value(), QVariant(u"09-DEC-2026 02.05.07.123 PM"_s));
  TDSWParams ibParams;
  ibParams.SetNames({u"D"_s});
  TDataConverterFD ib;
  ib.DateTimeToParam(ibParams.Items(0), value);
  EXPECT_EQ(ibParams.Items(0).AsDateTime(), value);
  EXPECT_EQ(ib.DateTimeFieldTypeUsed(), TFieldType::ftDateTime);
}

// For the memory kind, fields are defined before Open and field names compare without case.
// ExecSQL runs nothing and returns 0.
TEST(DataSetWrapperTest, MemoryDataSet) {
  TDataSetFactoryFD factory;
  auto wrapper = factory.MakeDataSetWrapper(dstMemory);
  auto& cds = dynamic_cast<TDataSetWrapperCDS&>(*wrapper);
  cds.AddFieldDef(u"NAME"_s, TFieldType::ftString);
  cds.Open();
  EXPECT_TRUE(cds.Eof());
  cds.Insert();
  cds.SetFieldValue(u"name"_s, u"a"_s);
  cds.Post();
  cds.First();
  EXPECT_EQ(cds.FieldByName(u"NAME"_s).AsString(), u"a"_s);
  EXPECT_EQ(cds.ExecSQL(), 0);
  // Deleting the only record brings RecordCount to 0.
  cds.Delete();
  EXPECT_EQ(cds.RecordCount(), 0);
}

// ---- against the server
// ---------------------------------------------------------------------------

class TDataSetWrapperDbTest : public TFirebirdDbTest {
protected:
  // Every wrapper the factory makes shares this one session and its single open transaction. A
  // skipped or failed base setup returns before any server call.
  void SetUp() override {
    TFirebirdDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    FSession.Attach({ConnectionString(), u"SYSDBA"_s, SysdbaPassword(), u"KORDO_USER"_s});
    FSession.StartTransaction({});
    FFactory.SetSession(&FSession);
  }
  void TearDown() override {
    FSession.Detach();
    // Read-only mode is static on TDataSetWrapper, so it is switched off here; otherwise a test
    // that left it on would affect the tests that follow.
    TDataSetWrapper::SetReadOnlyMode(false);
    TFirebirdDbTest::TearDown();
  }

  TFbSession FSession;
  TDataSetFactoryFD FFactory;
};

TEST_F(TDataSetWrapperDbTest, EveryColumnTypeRoundTrips) {
  // Multiplying by the odd number 7 modulo 256 makes every byte value appear, zero included,
  // across the 100000 bytes.
  QByteArray big(100000, '\0');
  for (int i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7 % 256);
  // A long memo of non-ASCII characters checks that text of this size comes back unchanged.
  const QString bigText = QString(100000, u'ü');
  struct TCase {
    const char* Name;
    QVariant Last, Credit, Discount, Visits, Birth, Notes, Photo;
  };
  const QDateTime birth(QDate(1970, 3, 4), QTime(5, 6, 7, 890));
  const TCase cases[] = {
      {"all null", {}, {}, {}, {}, {}, {}, {}},
      {"values, small blobs", u"Müller  "_s, 1234.56, 0.125, 42, birth, u"x"_s,
       QByteArray("\x01", 1)},
      {"empty blobs", u""_s, 0.0, -1.5, -7, birth, u""_s, QByteArray("")},
      {"big blobs", u"Søren"_s, -0.01, 1e10, 0, birth, bigText, big},
  };
  // Each case gets its own key, 1001 to 1004, so it inserts its own row.
  int key = 1000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ++key;
    auto insert = FFactory.MakeDataSetWrapper(dstExec);
    insert->SQL().Add(u"INSERT INTO PROFILE (AGENCY_LINKNO, PROFILENO, LASTNAME, CREDITLIMIT,"_s);
    insert->SQL().Add(u" DISCOUNTRATE, VISITCOUNT, BIRTHDATE, NOTES, PHOTO, CREATE_RECNO1)"_s);
    insert->SQL().Add(
        u"VALUES (0, :NO, :LAST, :CREDIT, :DISC, :VISITS, :BIRTH, :NOTES, :PHOTO, :NO)"_s);
    TDSWParams& p = insert->Params();
    ASSERT_EQ(p.Count(), 8);  // :NO used twice is one parameter
    p.ParamByName(u"NO"_s).SetAsInteger(key);
    p.ParamByName(u"LAST"_s).SetValue(c.Last);
    p.ParamByName(u"CREDIT"_s).SetValue(c.Credit);
    p.ParamByName(u"DISC"_s).SetValue(c.Discount);
    p.ParamByName(u"VISITS"_s).SetValue(c.Visits);
    p.ParamByName(u"BIRTH"_s).SetValue(c.Birth);
    // A null memo clears the parameter. Otherwise SetAsMemo passes the text as a memo value.
    if (c.Notes.isNull())
      p.ParamByName(u"NOTES"_s).Clear();
    else
      p.ParamByName(u"NOTES"_s).SetAsMemo(c.Notes.toString());
    p.ParamByName(u"PHOTO"_s).SetValue(c.Photo);
    EXPECT_EQ(insert->ExecSQL(), 1);

    auto query = FFactory.MakeDataSetWrapper(dstQuery);
    // The two uses of :NO share one parameter, so one SetAsInteger fills both.
    query->SetSQL({u"SELECT * FROM PROFILE WHERE PROFILENO=:NO AND CREATE_RECNO1=:NO"_s});
    query->ParamByName(u"no"_s).SetAsInteger(key);
    query->Open();
    ASSERT_FALSE(query->Eof());
    // The column types come from the table's definition and are the same in every case, even when
    // all values are null.
    EXPECT_EQ(query->FieldByName(u"LASTNAME"_s).DataType(), TFieldType::ftString);
    EXPECT_EQ(query->FieldByName(u"VISITCOUNT"_s).DataType(), TFieldType::ftInteger);
    EXPECT_EQ(query->FieldByName(u"DISCOUNTRATE"_s).DataType(), TFieldType::ftFloat);
    EXPECT_EQ(query->FieldByName(u"BIRTHDATE"_s).DataType(), TFieldType::ftDateTime);
    EXPECT_EQ(query->FieldByName(u"NOTES"_s).DataType(), TFieldType::ftMemo);
    EXPECT_EQ(query->FieldByName(u"PHOTO"_s).DataType(), TFieldType::ftBlob);
    EXPECT_EQ(query->FieldByName(u"LASTNAME"_s).IsNull(), c.Last.isNull());
    EXPECT_EQ(query->FieldByName(u"LASTNAME"_s).AsString(), c.Last.toString());  // untrimmed
    EXPECT_EQ(query->FieldByName(u"CREDITLIMIT"_s).IsNull(), c.Credit.isNull());
    EXPECT_DOUBLE_EQ(query->FieldByName(u"CREDITLIMIT"_s).AsFloat(), c.Credit.toDouble());
    EXPECT_DOUBLE_EQ(query->FieldByName(u"DISCOUNTRATE"_s).AsFloat(), c.Discount.toDouble());
    EXPECT_EQ(query->FieldByName(u"VISITCOUNT"_s).IsNull(), c.Visits.isNull());
    EXPECT_EQ(query->FieldByName(u"VISITCOUNT"_s).AsInteger(), c.Visits.toInt());
    EXPECT_EQ(query->FieldByName(u"BIRTHDATE"_s).IsNull(), c.Birth.isNull());
    if (!c.Birth.isNull()) {
      // AsDateTime returns the stored value with its milliseconds.
      EXPECT_EQ(query->FieldByName(u"BIRTHDATE"_s).AsDateTime(), birth);
      // The same clock value without zone: date and time as stored.
      const QDateTime clock = query->FieldByName(u"BIRTHDATE"_s).AsClockDateTime();
      EXPECT_EQ(clock.timeSpec(), Qt::UTC);
      EXPECT_EQ(clock.date(), birth.date());
      EXPECT_EQ(clock.time(), birth.time());
    }
    EXPECT_EQ(query->FieldByName(u"NOTES"_s).IsNull(), c.Notes.isNull());
    EXPECT_EQ(query->FieldByName(u"NOTES"_s).AsMemo(), c.Notes.toString());
    EXPECT_EQ(query->FieldByName(u"PHOTO"_s).IsNull(), c.Photo.isNull());
    EXPECT_EQ(query->FieldByName(u"PHOTO"_s).AsBytes(), c.Photo.toByteArray());
    // A missing field gives nullptr from FindField but an Exception from FieldByName.
    EXPECT_EQ(query->FindField(u"NOSUCH"_s), nullptr);
    EXPECT_THROW(query->FieldByName(u"NOSUCH"_s), Exception);
    // First on this query raises EDeveloperException, so rows are read forward with Next only.
    EXPECT_THROW(query->First(), EDeveloperException);
    // The key matches one row, so one Next reaches Eof.
    query->Next();
    EXPECT_TRUE(query->Eof());
    query->Close();
  }
}

// PrepareCount shows when the statement is prepared again. Strings of 10 and 900 characters reuse
// the first preparation. 1500 characters cause a second one, and a further 1500 reuses it.
TEST_F(TDataSetWrapperDbTest, LongTextPreparesAgainOnce) {
  auto insert = FFactory.MakeDataSetWrapper(dstExec);
  auto& fd = dynamic_cast<TDataSetWrapperFD&>(*insert);
  insert->SetSQL(
      {u"INSERT INTO PROFILE (AGENCY_LINKNO, PROFILENO, NOTES) VALUES (0, :NO, :NOTES)"_s});
  int key = 2000;
  // Each run inserts under a new key, so no insert hits a duplicate row.
  auto run = [&](int length) {
    insert->ParamByName(u"NO"_s).SetAsInteger(++key);
    insert->ParamByName(u"NOTES"_s).SetAsString(QString(length, u'x'));
    insert->ExecSQL();
  };
  run(10);
  EXPECT_EQ(fd.PrepareCount(), 1);
  run(900);
  EXPECT_EQ(fd.PrepareCount(), 1);
  run(1500);
  EXPECT_EQ(fd.PrepareCount(), 2);
  run(1500);
  EXPECT_EQ(fd.PrepareCount(), 2);
}

// TDataSetReadOnlyScope turns read-only mode on for its lifetime. Inside it, ExecSQL raises an
// error naming the SQL, while Open still runs. After the scope ends, the same ExecSQL works and
// changes 0 rows because of WHERE 1=0.
TEST_F(TDataSetWrapperDbTest, ReadOnlyGuardStopsExecOnly) {
  auto exec = FFactory.MakeDataSetWrapper(dstExec);
  exec->SetSQL({u"UPDATE PROFILE SET VISITCOUNT=1 WHERE 1=0"_s});
  auto query = FFactory.MakeDataSetWrapper(dstQuery);
  query->SetSQL({u"SELECT COUNT(*) AS N FROM PROFILE"_s});
  {
    TDataSetReadOnlyScope readOnly;
    try {
      exec->ExecSQL();
      FAIL() << "no exception";
    } catch (const EDeveloperException& e) {
      EXPECT_EQ(
          e.Message(),
          u"ExecSQL cannot be called in readonly mode.  SQL: UPDATE PROFILE SET VISITCOUNT=1 WHERE 1=0"_s);
    }
    EXPECT_NO_THROW(query->Open());
    query->Close();
  }
  EXPECT_EQ(exec->ExecSQL(), 0);
}

// OnAction gets one line before each statement and one line after it. A failed statement's second
// line is a Failed line carrying the server's reason. The counters are static and so are reset
// first; the failed exec counts as run but not as succeeded, which gives 2 run and 1 succeeded.
TEST_F(TDataSetWrapperDbTest, TraceLinesAndCounters) {
  QStringList lines;
  FFactory.SetOnAction([&](TDataSetWrapper*, const QString& text) { lines.append(text); });
  TDataSetWrapper::ResetCounters();
  auto query = FFactory.MakeDataSetWrapper(dstQuery);
  query->SetSQL({u"SELECT PROFILENO"_s, u"FROM PROFILE WHERE PROFILENO=:NO"_s});
  query->ParamByName(u"NO"_s).SetAsInteger(1);
  query->Open();
  query->Close();
  auto bad = FFactory.MakeDataSetWrapper(dstExec);
  bad->SetSQL({u"DELETE FROM NO_SUCH_TABLE"_s});
  EXPECT_THROW(bad->ExecSQL(), EDatabaseError);
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(
      lines[0],
      u"Before Open. SQL: SELECT PROFILENO FROM PROFILE WHERE PROFILENO=:NO. Params: NO=\"1\"."_s);
  EXPECT_TRUE(lines[1].startsWith(u"After Open. Execute Time: "_s)) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].endsWith(u"ms."_s));
  EXPECT_EQ(lines[2], u"Before ExecSQL. SQL: DELETE FROM NO_SUCH_TABLE. Params: <none>."_s);
  EXPECT_TRUE(lines[3].startsWith(u"ExecSQL Failed. Reason: "_s));
  EXPECT_TRUE(lines[3].contains(u"NO_SUCH_TABLE"_s));
  EXPECT_EQ(TDataSetWrapper::StatementsRun(), 2);
  EXPECT_EQ(TDataSetWrapper::StatementsSucceeded(), 1);
  EXPECT_TRUE(TDataSetWrapper::StatisticsText().startsWith(
      u"2 SQL statements run (1 successfully.)  Execution Time: "_s));
}

}  // namespace
}  // namespace qvpsync
