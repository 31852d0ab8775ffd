/*
 * Checks the texts given to service result codes and the tab-separated record lines exchanged with
 * the service: how text splits into lines, how download and request records are formatted and
 * parsed back, and which fields parse leniently or strictly.
 */
#include <gtest/gtest.h>

#include "base/Exception.h"
#include "support/Printers.h"
#include "webservice/ResultCodes.h"
#include "webservice/SyncWebServiceClientRecords.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// A code with a text reads as CR LF, the text, then " (ERROR CODE n)". A code without one yields
// only the bracketed part, with its leading blank.
TEST(ResultCodesTest, DescriptionsCarryTextAndNumber) {
  EXPECT_EQ(ResultCodeDescription(-2), u"\r\nInvalid SessionID (ERROR CODE -2)"_s);
  EXPECT_EQ(ResultCodeDescription(-16), u"\r\nVersion compatability error (ERROR CODE -16)"_s);
  EXPECT_EQ(ResultCodeDescription(-101), u"\r\nDatabase connection failed (ERROR CODE -101)"_s);
  // Codes without a text: the number alone, no line break.
  for (int code : {-10, -30, 1, 0, -49, 7}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ResultCodeText(code), QString());
    EXPECT_EQ(ResultCodeDescription(code), u" (ERROR CODE %1)"_s.arg(code));
  }
  // Every failure code from -1 to -48 but -10 and -30, and -99 to -101, has a text.
  for (int code = -1; code >= -48; --code) {
    if (code == -10 || code == -30)
      continue;
    EXPECT_FALSE(ResultCodeText(code).isEmpty()) << code;
  }
  for (int code : {-99, -100, -101})
    EXPECT_FALSE(ResultCodeText(code).isEmpty()) << code;
}

// CR, LF and CR LF each end a line. A final break adds no record, but a lone "\n" still yields one
// empty record, and two breaks in a row keep an empty line between them.
TEST(RecordsTest, LinesFollowLineBreaksWithoutATrailingEmptyRecord) {
  struct TCase {
    QString Text;
    QStringList Lines;
  };
  const TCase cases[] = {
      {u""_s, {}},
      {u"a"_s, {u"a"_s}},
      {u"a\r\n"_s, {u"a"_s}},
      {u"a\nb"_s, {u"a"_s, u"b"_s}},
      {u"a\rb\r\n"_s, {u"a"_s, u"b"_s}},
      {u"a\n\nb"_s, {u"a"_s, u""_s, u"b"_s}},
      {u"\n"_s, {u""_s}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RecordLines(c.Text), c.Lines) << c.Text.toStdString();
}

TEST(RecordsTest, DownloadLinesReadInFieldOrderAndRoundTrip) {
  TDownloadRecord r;
  r.FromDBGuid = u"{G1}"_s;
  r.PLXVersion = u"7.1"_s;
  r.QVPVersion = u"12.4.0.18"_s;
  r.SyncOutFileVersion = 33;
  r.StartupLogno = 1207;
  r.EndUpLogNo = 1250;
  r.DownloadNo = 901;
  r.Filename = u"SO_1.sync"_s;
  r.SyncExeFileVersion = u"0.1.0.0"_s;
  r.SyncDBVersion = 14;
  // Fields are joined by tabs in declaration order, with numbers in decimal.
  const QString line = FormatDownloadLine(r);
  EXPECT_EQ(line, u"{G1}\t7.1\t12.4.0.18\t33\t1207\t1250\t901\tSO_1.sync\t0.1.0.0\t14"_s);
  // Two lines joined plus a trailing CR LF must give exactly two records.
  const auto parsed = ParseDownloadRecords(JoinRecordLines({line, line}) + u"\r\n"_s);
  ASSERT_EQ(parsed.size(), 2);
  EXPECT_EQ(parsed[0], r);

  TRequestsRecord q;
  q.ToDBGuid = u"{G2}"_s;
  q.StartUpLogNo = -1;
  q.SyncOutFileVersion = 33;
  q.SyncExeFileVersion = u"a\tb"_s;  // a tab in a text would shift the fields
  const auto requests = ParseRequestRecords(FormatRequestLine(q));
  ASSERT_EQ(requests.size(), 1);
  // The tab inside the text was written as a blank, so the field count stayed right.
  EXPECT_EQ(requests[0].SyncExeFileVersion, u"a b"_s);
  EXPECT_EQ(requests[0].StartUpLogNo, -1);
}

TEST(RecordsTest, MissingTextFieldsAreEmptyButNumbersAreStrict) {
  // Seven fields, where the empty fourth and fifth are texts read as empty.
  const auto r = ParseRequestRecords(u"{G2}\t5\t0\t\t\t14\t33"_s);
  ASSERT_EQ(r.size(), 1);
  EXPECT_EQ(r[0].SyncExeFileVersion, QString());
  EXPECT_EQ(r[0].SyncDBVersion, 14);

  // Each of these is refused: six fields, a blank before a number, trailing letters, a value
  // beyond int, and two trailing breaks that leave an empty record.
  for (const QString& bad :
       {u"{G2}\t5\t0\t\t\t14"_s, u"{G2}\t 5\t0\t\t\t14\t33"_s, u"{G2}\t5x\t0\t\t\t14\t33"_s,
        u"{G2}\t99999999999\t0\t\t\t14\t33"_s, u"{G2}\t5\t0\t\t\t14\t33\n\n"_s}) {
    EXPECT_THROW(ParseRequestRecords(bad), EConvertError) << bad.toStdString();
  }
  EXPECT_THROW(ParseDownloadRecords(u"{G1}\t7\t12\t33"_s), EConvertError);
}

}  // namespace
}  // namespace qvpsync
