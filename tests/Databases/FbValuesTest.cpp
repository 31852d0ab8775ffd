#include <QDateTime>
#include <ctime>

#include <gtest/gtest.h>

#include "Databases/Firebird/FbValues.h"
#include "Databases/ScaledDecimal.h"
#include "base/Exception.h"
#include "platform/LocalTimeZone.h"
#include "platform/Win1252.h"
#include "support/Printers.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(Win1252Test, EveryByteRoundTrips) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) {
    all.append(static_cast<char>(b));
  }
  const QString text = Win1252ToString(all);
  ASSERT_EQ(text.size(), 256);
  EXPECT_EQ(text[0x80], QChar(0x20AC));  // euro sign
  EXPECT_EQ(text[0x9F], QChar(0x0178));  // Y with diaeresis
  EXPECT_EQ(text[0x81], QChar(0x0081));  // undefined byte: C1 control of the same value
  EXPECT_EQ(text[0xE4], QChar(0x00E4));  // a umlaut
  bool lossless = false;
  EXPECT_EQ(StringToWin1252(text, &lossless), all);
  EXPECT_TRUE(lossless);
}

// ASCII runs are widened several bytes at a time: a byte of the upper half anywhere in a text
// (before, inside or after such a run) still goes through the code page.
TEST(Win1252Test, MixedTextsDecodeAtEveryPosition) {
  for (int length = 1; length <= 20; ++length) {
    for (int at = 0; at < length; ++at) {
      QByteArray bytes(length, 'a');
      bytes[at] = '\x80';
      QString expected(length, u'a');
      expected[at] = QChar(0x20AC);
      EXPECT_EQ(Win1252ToString(bytes), expected) << length << " " << at;
    }
  }
  EXPECT_FALSE(Win1252ToString(QByteArrayView("", 0)).isNull());  // empty, not null
}

TEST(Win1252Test, UnmappableCharactersBecomeQuestionMarks) {
  bool lossless = true;
  // A CJK character, then an emoji (a surrogate pair: one '?').
  EXPECT_EQ(StringToWin1252(u"a\u4E2Db\U0001F600c"_s, &lossless), QByteArray("a?b?c"));
  EXPECT_FALSE(lossless);
}

// The pinned zone is the system zone: local date-times keep their offsets, and a TZ that is
// set already is left alone.
TEST(FbValuesTest, PinLocalTimeZoneKeepsTheSystemZone) {
  const QByteArray saved = qgetenv("TZ");
  const bool wasSet = qEnvironmentVariableIsSet("TZ");
  qunsetenv("TZ");
  tzset();
  const QDateTime summer(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime);
  const QDateTime winter(QDate(2024, 1, 1), QTime(12, 0), Qt::LocalTime);
  const qint64 summerUtc = summer.toMSecsSinceEpoch();
  const qint64 winterUtc = winter.toMSecsSinceEpoch();
  EXPECT_TRUE(PinLocalTimeZone());
  EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
  EXPECT_EQ(QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch(),
            summerUtc);
  EXPECT_EQ(QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch(),
            winterUtc);
  qputenv("TZ", "Europe/Berlin");
  EXPECT_FALSE(PinLocalTimeZone());
  EXPECT_EQ(qgetenv("TZ"), QByteArray("Europe/Berlin"));
  if (wasSet) {
    qputenv("TZ", saved);
  } else {
    qunsetenv("TZ");
  }
  tzset();
}

TEST(FbValuesTest, TimestampsKeepMillisecondsAndRound) {
  const QDateTime value(QDate(2024, 2, 29), QTime(13, 14, 15, 678), Qt::LocalTime);
  const ISC_TIMESTAMP stored = DateTimeToFbTimestamp(value);
  EXPECT_EQ(stored.timestamp_time,
            static_cast<ISC_TIME>(((13 * 60 + 14) * 60 + 15) * 10000 + 6780));
  EXPECT_EQ(FbTimestampToDateTime(stored), value);

  EXPECT_EQ(DateToFbDate(QDate(1858, 11, 17)), 0);
  EXPECT_EQ(FbDateToDate(1), QDate(1858, 11, 18));

  struct TCase {
    ISC_TIME Units;
    QTime Expected;
    int DayShift;
  };
  const TCase cases[] = {
      {12344, QTime(0, 0, 1, 234), 0},  // 1.2344 s rounds down
      {12345, QTime(0, 0, 1, 235), 0},  // half rounds up
      {863999994, QTime(23, 59, 59, 999), 0},
      {863999995, QTime(0, 0), 1},  // carries into the next day
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Units);
    const QDateTime read = FbTimestampToDateTime({DateToFbDate(QDate(2023, 12, 31)), c.Units});
    EXPECT_EQ(read.time(), c.Expected);
    EXPECT_EQ(read.date(), QDate(2023, 12, 31).addDays(c.DayShift));
  }
  EXPECT_EQ(FbTimeToTime(863999995), QTime(23, 59, 59, 999));  // a plain TIME cannot carry
}

TEST(FbValuesTest, UtcValuesAreStoredAsLocalWallClock) {
  const QDateTime utc(QDate(2024, 7, 1), QTime(10, 0), Qt::UTC);
  EXPECT_EQ(FbTimestampToDateTime(DateTimeToFbTimestamp(utc)), utc.toLocalTime());
}

TEST(FbValuesTest, ScaledNumbers) {
  struct TCase {
    const char* Text;
    int Scale;
    std::optional<std::int64_t> Expected;
  };
  const TCase cases[] = {
      {"12.34", -2, 1234},
      {" -12.3 ", -2, -1230},
      {"12.345", -2, 1235},
      {"-12.345", -2, -1235},
      {"12.3449", -2, 1234},
      {"7", -4, 70000},
      {"0.005", -2, 1},
      {"-0.005", -2, -1},
      {"1e3", -2, 100000},
      {".5", 0, 1},
      {"+3.", 0, 3},
      {"abc", -2, std::nullopt},
      {"", 0, std::nullopt},
      {"1,5", -2, std::nullopt},
      {"92233720368547758.08", -2, std::nullopt},
      {"92233720368547758.07", -2, INT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseScaledDecimal(QString::fromUtf8(c.Text), c.Scale), c.Expected);
  }
  EXPECT_EQ((TScaledDecimal{1234, -2}.ToString()), u"12.34"_s);
  EXPECT_EQ((TScaledDecimal{-5, -2}.ToString()), u"-0.05"_s);
  EXPECT_EQ((TScaledDecimal{INT64_MIN, -2}.ToString()), u"-92233720368547758.08"_s);
  EXPECT_EQ((TScaledDecimal{7, 0}.ToString()), u"7"_s);
  EXPECT_DOUBLE_EQ((TScaledDecimal{1999, -2}.ToDouble()), 19.99);
  EXPECT_EQ(RescaleScaledDecimal({1235, -3}, -2), 124);
  EXPECT_EQ(RescaleScaledDecimal({-1235, -3}, -2), -124);
  EXPECT_EQ(RescaleScaledDecimal({12, -2}, -4), 1200);
  EXPECT_THROW(RescaleScaledDecimal({INT64_MAX / 10, 0}, -2), EConvertError);
}

}  // namespace
}  // namespace qvpsync
