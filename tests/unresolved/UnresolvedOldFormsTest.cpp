/*
 * Checks how entry data written by older program versions is read, and how such entries are
 * retried on a real database. TOldFormWriter builds those blobs byte by byte, so the unit tests
 * can give ExtendedToDouble, OldLinkColumnAlias, OldFormTextsOfVersion and ReadOldFormData exact
 * inputs. These include every truncation of a good blob and crafted damage. The database tests
 * insert blobs straight into SYNCUNRESOLVEDLOG with a version number and run the processor once.
 * They then check which entries were re-keyed and applied, which stayed with their reason, and
 * what reached the tables.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include <QtEndian>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/DataAccess/FieldTypes.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "support/SyncInFiles.h"
#include "unresolved/SyncUnresolvedProcessor.h"
#include "unresolved/UnresolvedOldFormKeys.h"
#include "unresolved/UnresolvedOldForms.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;
using namespace test;

// Writes entry data of the older form from its layout: Byte 0, the field list as text lines, then
// per column a null Byte and the value.
class TOldFormWriter {
public:
  // utf16 selects how Text and the field list are written: a count of UTF-16 code units followed
  // by the units, or a byte count followed by one byte per character.
  explicit TOldFormWriter(bool utf16) : FUtf16(utf16) {}

  // Each column becomes a line "name;type;size" ended by CR LF. Values are appended separately, so
  // columns and values must be added in the same order and number.
  TOldFormWriter& Column(const QString& name, int type, int size = 0) {
    FList += name + u';' + QString::number(type) + u';' + QString::number(size) + u"\r\n"_s;
    return *this;
  }
  // A null is only the flag byte 1 with no value bytes; every other value writer starts with flag
  // 0.
  TOldFormWriter& Null() { FValues.append('\1'); return *this; }
  TOldFormWriter& Text(const QString& text) { FValues.append('\0'); AppendText(FValues, text); return *this; }
  TOldFormWriter& Int(qint32 value) { FValues.append('\0'); AppendLE(FValues, value); return *this; }
  // Ten bytes, little-endian: the 64-bit mantissa with its explicit integer bit, then a 16-bit
  // word whose top bit is the sign and whose low 15 bits are the biased exponent.
  TOldFormWriter& Extended(bool negative, quint16 exponent, quint64 mantissa) {
    FValues.append('\0');
    AppendLE(FValues, mantissa);
    AppendLE(FValues, quint16(exponent | (negative ? 0x8000 : 0)));
    return *this;
  }
  TOldFormWriter& Currency(qint64 scaled) { FValues.append('\0'); AppendLE(FValues, scaled); return *this; }
  // The day count is stored as the raw bits of an IEEE double, written little-endian, so fractions
  // of a day survive exactly.
  TOldFormWriter& Date(double dayCount) {
    FValues.append('\0');
    quint64 bits = 0;
    std::memcpy(&bits, &dayCount, 8);
    AppendLE(FValues, bits);
    return *this;
  }
  // A 32-bit byte count precedes the bytes; the memo and blob columns in these tests both use this
  // form.
  TOldFormWriter& Bytes(const QByteArray& bytes) {
    FValues.append('\0');
    AppendLE(FValues, qint32(bytes.size()));
    FValues.append(bytes);
    return *this;
  }
  // The blob starts with byte 0, which the reader requires, then the whole field list as one text,
  // then the values.
  QByteArray Blob() const {
    QByteArray blob(1, '\0');
    AppendText(blob, FList);
    return blob + FValues;
  }

private:
  template <typename T> static void AppendLE(QByteArray& to, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    to.append(bytes, sizeof(T));
  }
  // In the 8-bit form each character is cut to its low byte, so only Latin-1 text keeps its value;
  // the length written is the byte count.
  void AppendText(QByteArray& to, const QString& text) const {
    if (FUtf16) {
      AppendLE(to, qint32(text.size()));
      for (const QChar c : text) AppendLE(to, quint16(c.unicode()));
    } else {
      QByteArray bytes;
      for (const QChar c : text) bytes.append(char(c.unicode()));  // Latin-1 range in these tests
      AppendLE(to, qint32(bytes.size()));
      to.append(bytes);
    }
  }
  bool FUtf16;
  QString FList;
  QByteArray FValues;
};

// Same ten-byte layout as TOldFormWriter::Extended but without the flag byte, for direct calls to
// ExtendedToDouble.
std::array<std::uint8_t, 10> ExtendedBytes(bool negative, quint16 exponent, quint64 mantissa) {
  std::array<std::uint8_t, 10> bytes{};
  qToLittleEndian(mantissa, bytes.data());
  qToLittleEndian(quint16(exponent | (negative ? 0x8000 : 0)), bytes.data() + 8);
  return bytes;
}

// The 64-bit mantissa loses 11 bits to fit a double's 53. In the tie cases the dropped bits are
// exactly 0x400, half of the last kept bit 0x800. With that bit clear (0x400) the value stays 1.0;
// with it set (0xC00) it rounds up to 1 + 2^-51. The same tie on the largest mantissa carries into
// 2^1024, which no double holds, so that case gives no value.
TEST(UnresolvedOldForms, ExtendedFloatsBecomeDoubles) {
  struct TCase {
    const char* Name;
    bool Negative;
    quint16 Exponent;
    quint64 Mantissa;
    std::optional<double> Expected;
  };
  // Exponent 0x3BCD is 16383 - 1074, giving the smallest subnormal exactly. Exponent 1 lies far
  // below that and rounds to zero. A nonzero exponent with the top mantissa bit clear is refused.
  const TCase cases[] = {
      {"one", false, 0x3FFF, 0x8000000000000000, 1.0},
      {"minus two and a half", true, 0x4000, 0xA000000000000000, -2.5},
      {"0.1 rounded to the nearest double", false, 0x3FFB, 0xCCCCCCCCCCCCCCCD, 0.1},
      {"zero", false, 0, 0, 0.0},
      {"largest double", false, 0x43FE, 0xFFFFFFFFFFFFF800, DBL_MAX},
      {"tie goes to even (down)", false, 0x3FFF, 0x8000000000000400, 1.0},
      {"tie goes to even (up)", false, 0x3FFF, 0x8000000000000C00, 1.0 + std::ldexp(1.0, -51)},
      {"smallest subnormal", false, 0x3BCD, 0x8000000000000000, std::ldexp(1.0, -1074)},
      {"below every double", false, 0x0001, 0x8000000000000000, 0.0},
      {"rounds past the largest double", false, 0x43FE, 0xFFFFFFFFFFFFFC00, std::nullopt},
      {"2^1024", false, 0x43FF, 0x8000000000000000, std::nullopt},
      {"infinity", false, 0x7FFF, 0x8000000000000000, std::nullopt},
      {"not a number", true, 0x7FFF, 0xC000000000000000, std::nullopt},
      {"no integer bit", false, 0x3FFF, 0x4000000000000000, std::nullopt}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QString problem;
    const std::optional<double> value = ExtendedToDouble(ExtendedBytes(c.Negative, c.Exponent, c.Mantissa), problem);
    // A refused value must come with a non-empty problem text.
    ASSERT_EQ(value.has_value(), c.Expected.has_value()) << problem.toStdString();
    if (value) {
      EXPECT_EQ(*value, *c.Expected);
      EXPECT_EQ(std::signbit(*value), std::signbit(*c.Expected));
    } else {
      EXPECT_FALSE(problem.isEmpty());
    }
  }
  QString problem;
  // Negative zero must keep its sign bit.
  EXPECT_TRUE(std::signbit(*ExtendedToDouble(ExtendedBytes(true, 0, 0), problem)));
}

// The _LINKNO part is dropped with the case kept, and text after it is appended, so
// INVOICE_LINKNO_X gives INVOICEX.
TEST(UnresolvedOldForms, LinkColumnAliasOfTheOlderVersions) {
  EXPECT_EQ(OldLinkColumnAlias(u"PROFILE_LINKNO"_s), u"PROFILE"_s);
  EXPECT_EQ(OldLinkColumnAlias(u"Passenger_LinkNo"_s), u"Passenger"_s);
  EXPECT_EQ(OldLinkColumnAlias(u"INVOICE_LINKNO_X"_s), u"INVOICEX"_s);
  // 13 characters: "PAR", then the 4th, 7th, 10th and 13th, then the xor of all (87).
  EXPECT_EQ(OldLinkColumnAlias(u"PARENT_PROFILE_LINKNO"_s), u"PAREPFE87"_s);
}

// One column of each kind the reader handles, with a null last. RATE has exponent 0x4000 (2^1) and
// mantissa 0xC000... (1.5), so it reads as 3.0.
QByteArray SampleRecord(bool utf16) {
  return TOldFormWriter(utf16)
      .Column(u"NAME"_s, 1, 20).Column(u"COUNT"_s, 2).Column(u"RATE"_s, 6).Column(u"PRICE"_s, 7)
      .Column(u"WHEN"_s, 9).Column(u"NOTES"_s, 16).Column(u"GONE"_s, 3)
      .Text(u"M\u00fcller"_s).Int(-7).Extended(false, 0x4000, 0xC000000000000000).Currency(123450000)
      .Date(45352.5).Bytes("memo").Null()
      .Blob();
}

// Both text forms must give the same columns. A null keeps its declared type 3, bytes carry type
// 16, and IndexOf matches names regardless of case. The version text is trimmed before lookup, and
// 116 maps to no text form.
TEST(UnresolvedOldForms, ReadsBothTextForms) {
  for (const bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16" : "8-bit");
    const TOldFormRecord record =
        ReadOldFormData(SampleRecord(utf16), utf16 ? TOldFormTexts::Utf16 : TOldFormTexts::Ansi);
    ASSERT_EQ(record.Columns.size(), 7);
    EXPECT_EQ(record.Columns[0].Value, TSyncValue::FromString(u"M\u00fcller"_s));
    EXPECT_EQ(record.Columns[0].Size, 20);
    EXPECT_EQ(record.Columns[1].Value, TSyncValue::FromInteger(-7));
    EXPECT_EQ(record.Columns[2].Value, TSyncValue::FromDouble(3.0));
    EXPECT_EQ(record.Columns[3].Value, TSyncValue::FromCurrency(123450000));
    EXPECT_EQ(record.Columns[4].Value, TSyncValue::FromDateTime(45352.5));
    EXPECT_EQ(record.Columns[5].Value, TSyncValue::FromBytes(16, "memo"));
    EXPECT_EQ(record.Columns[6].Value, TSyncValue::Null(3));
    EXPECT_EQ(record.IndexOf(u"notes"), 5);
  }
  EXPECT_EQ(OldFormTextsOfVersion(u" 86 "_s), TOldFormTexts::Ansi);
  EXPECT_EQ(OldFormTextsOfVersion(u"111"_s), TOldFormTexts::Utf16);
  EXPECT_EQ(OldFormTextsOfVersion(u"116"_s), std::nullopt);
}

TEST(UnresolvedOldForms, DamagedDataIsRefusedWithAReason) {
  const QByteArray good = SampleRecord(true);
  // Every cut ends in a reason, never in a read past the end.
  for (qsizetype cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_THROW(ReadOldFormData(good.left(cut), TOldFormTexts::Utf16), Exception);
  }
  struct TCase {
    const char* Name;
    QByteArray Blob;
    TOldFormTexts Texts;
    const char16_t* Reason;
  };
  // The last five bytes here are the length of "x" and the character itself. Writing 0x7FFFFFFF
  // into the length asks for far more bytes than remain, and 0xFFFFFFFE reads as -2.
  QByteArray huge = TOldFormWriter(false).Column(u"A"_s, 1, 10).Text(u"x"_s).Blob();
  huge.replace(huge.size() - 5, 4, QByteArray("\xff\xff\xff\x7f", 4));
  QByteArray negative = huge;
  negative.replace(negative.size() - 5, 4, QByteArray("\xfe\xff\xff\xff", 4));
  // The third argument of ReadOldFormData is the table name that the unknown-type reason quotes as
  // T. Names differing only in case count as repeated, a semicolon inside a name breaks the list,
  // and a good UTF-16 blob read as 8-bit must fail.
  const TCase cases[] = {
      {"lead byte", QByteArray(1, '\1') + good.mid(1), TOldFormTexts::Utf16, u"starts with 1 instead of 0"},
      {"bytes after the record", good + 'x', TOldFormTexts::Utf16, u"1 bytes after the record"},
      {"huge length", huge, TOldFormTexts::Ansi, u"cannot be read"},
      {"negative length", negative, TOldFormTexts::Ansi, u"a length of -2"},
      {"unknown type", TOldFormWriter(true).Column(u"A"_s, 8).Int(1).Blob(), TOldFormTexts::Utf16,
       u"Unknown FieldType.  TableName=\"T\"  FieldName=\"A\"  FieldType=\"8\""},
      {"repeated column", TOldFormWriter(true).Column(u"A"_s, 3).Column(u"a"_s, 3).Int(1).Int(2).Blob(),
       TOldFormTexts::Utf16, u"names a twice"},
      {"damaged field list", TOldFormWriter(true).Column(u"A;B"_s, 3).Int(1).Blob(), TOldFormTexts::Utf16,
       u"field list of the entry data is damaged"},
      {"infinite float", TOldFormWriter(true).Column(u"R"_s, 6).Extended(false, 0x7FFF, 1ull << 63).Blob(),
       TOldFormTexts::Utf16, u"R in the entry data is infinite"},
      {"date out of range", TOldFormWriter(true).Column(u"D"_s, 11).Date(1e300).Blob(), TOldFormTexts::Utf16,
       u"outside the years 1 to 9999"},
      {"text read as 8-bit", good, TOldFormTexts::Ansi, u"entry data"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      ReadOldFormData(c.Blob, c.Texts, u"T"_s);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_TRUE(e.Message().contains(QStringView(c.Reason))) << e.Message().toStdString();
    }
  }
}

// Entries that older program versions wrote, processed on a real database.
class UnresolvedOldFormsDbTest : public TSyncInIntakeTest {
protected:
  // Destroyed first, since the processor was built from references to the fixture's objects.
  void TearDown() override {
    FProcessor.reset();
    TSyncInIntakeTest::TearDown();
  }
  // withoutLaterTables: the table list of the databases those versions knew (no identities 5, 11,
  // 12), which the name translation of versions 75 and 86 needs.
  void OpenAll(bool withoutLaterTables) {
    if (withoutLaterTables)
      ExecSql(u"DELETE FROM SYNCTABLEID WHERE SYNCTABLEIDNO IN (5, 11, 12)"_s);
    Open();
    FProcessor = std::make_unique<TSyncUnresolvedProcessor>(*FApplier, *FIntake, *FFactory, *FMeta, *FDB,
                                                            FLog.get());
  }
  // An active entry with no identity, as the older versions wrote it.
  void AddOldEntry(int no, int tableId, const QString& action, const QString& version, const QByteArray& data) {
    auto exec = FFactory->DataSetFactory().MakeDataSetWrapper(dstExec);
    exec->SetSQL({u"INSERT INTO SYNCUNRESOLVEDLOG (SYNCUNRESOLVEDLOGNO, SYNCTABLEID_LINKNO, LOGACTION, "
                  "ACTIONSOURCE_GUID_LINKNO, FROMGUID_LINKNO, ERRORMSG, ZNWVERSIONNO, QVPVERSIONNO, "
                  "UNRESOLVEDDATA, STATUS, AGENCY_LINKNO) VALUES (:NO, :TABLEID, :ACTION, 2, 2, 'old reason', "
                  "'OLD', :VERSION, :DATA, 'A', 0)"_s});
    exec->ParamByName(u"NO"_s).SetAsInteger(no);
    exec->ParamByName(u"TABLEID"_s).SetAsInteger(tableId);
    exec->ParamByName(u"ACTION"_s).SetAsString(action);
    exec->ParamByName(u"VERSION"_s).SetAsString(version);
    exec->ParamByName(u"DATA"_s).LoadFromBytes(data, TFieldType::ftBlob);
    exec->ExecSQL();
  }
  std::unique_ptr<TSyncUnresolvedProcessor> FProcessor;
};

// Profiles 11 and 12 and communication 72 arrive first, so the old entries have records to link to
// and to delete. Entry 905 removes 72, which is why only 71 and 73 are found joined to their
// profiles afterwards.
TEST_F(UnresolvedOldFormsDbTest, OlderFormsAreReKeyedThenRetried) {
  OpenAll(true);
  const double t = Day(2024, 3, 1);
  const double later = Day(2024, 3, 9);
  TakeIn({Profile(11, t), Profile(12, t), Comm(72, t, 11)});
  ASSERT_TRUE(Entries().isEmpty());
  // The current prefix of the profile link in COMMUNICATION is taken from the metadata, so the
  // version 99 entry uses the names of the current schema.
  const QString commPrefix = FMeta->FindSyncTable(u"COMMUNICATION"_s)->FindField(u"PROFILE_LINKNO")->LinkFieldPrefix();
  // 99: UTF-16 texts, current names.
  AddOldEntry(901, 2, u"I"_s, u"99"_s,
              TOldFormWriter(true)
                  .Column(u"COMMNO"_s, 3).Column(u"COMMVALUE"_s, 1, 80).Column(u"ISPRIMARY"_s, 1, 1)
                  .Column(u"CREATE_DBGUIDNO"_s, 3).Column(u"CREATE_RECNO1"_s, 3).Column(u"SYNCMODDATETIME"_s, 11)
                  .Column(commPrefix + u"_CREATE_DBGUIDNO"_s, 3).Column(commPrefix + u"_CREATE_RECNO1"_s, 3)
                  .Int(5).Text(u"\u20acuro Stra\u00dfe"_s).Text(u"N"_s).Int(2).Int(71).Date(t).Int(2).Int(11)
                  .Blob());
  // 86: 8-bit texts, link identities under the names of that version (COMMUNICATION was the
  // second table: prefix C3).
  AddOldEntry(902, 2, u"I"_s, u"86"_s,
              TOldFormWriter(false)
                  .Column(u"COMMVALUE"_s, 1, 80).Column(u"CREATE_DBGUIDNO"_s, 3).Column(u"CREATE_RECNO1"_s, 3)
                  .Column(u"SYNCMODDATETIME"_s, 11).Column(u"C3PROFILE_CREATE_DBGUIDNO"_s, 3)
                  .Column(u"C3PROFILE_CREATE_RECNO1"_s, 3)
                  .Text(u"M\u00fcller"_s).Int(2).Int(73).Date(t).Int(2).Int(12)
                  .Blob());
  // 111: a profile with extended floats, a date, a memo and a blob.
  AddOldEntry(903, 1, u"I"_s, u"111"_s,
              TOldFormWriter(true)
                  .Column(u"LASTNAME"_s, 1, 60).Column(u"DISCOUNTRATE"_s, 6).Column(u"CREDITLIMIT"_s, 6)
                  .Column(u"VISITCOUNT"_s, 2).Column(u"BIRTHDATE"_s, 9).Column(u"NOTES"_s, 16)
                  .Column(u"PHOTO"_s, 15).Column(u"CREATE_DBGUIDNO"_s, 3).Column(u"CREATE_RECNO1"_s, 3)
                  .Column(u"SYNCMODDATETIME"_s, 11)
                  .Text(u"Old"_s).Extended(false, 0x3FFB, 0xCCCCCCCCCCCCCCCD).Extended(false, 0x4009, 0x9A50000000000000)
                  .Int(4).Date(Day(1970, 5, 17) - 0.5).Bytes("old notes").Bytes(QByteArray("\0\1\2", 3))
                  .Int(2).Int(13).Date(t)
                  .Blob());
  // 75: a table without generator whose keys are links: both pairs under the old names (P5).
  AddOldEntry(904, 3, u"I"_s, u"75"_s,
              TOldFormWriter(false)
                  .Column(u"RELATIONSHIP"_s, 1, 20).Column(u"SYNCMODDATETIME"_s, 11)
                  .Column(u"P5PROFILE_CREATE_DBGUIDNO"_s, 3).Column(u"P5PROFILE_CREATE_RECNO1"_s, 3)
                  .Column(u"P5PASSENGER_CREATE_DBGUIDNO"_s, 3).Column(u"P5PASSENGER_CREATE_RECNO1"_s, 3)
                  .Text(u"Gatte"_s).Date(t).Int(2).Int(11).Int(2).Int(12)
                  .Blob());
  // 86: the delete of a communication held here.
  AddOldEntry(905, 2, u"D"_s, u"86"_s,
              TOldFormWriter(false)
                  .Column(u"CREATE_DBGUIDNO"_s, 3).Column(u"CREATE_RECNO1"_s, 3).Column(u"SYNCMODDATETIME"_s, 11)
                  .Int(2).Int(72).Date(later)
                  .Blob());

  const TUnresolvedRunResult result = FProcessor->Process();
  EXPECT_TRUE(Entries().isEmpty()) << Rows(u"SELECT SYNCUNRESOLVEDLOGNO, ERRORMSG FROM SYNCUNRESOLVEDLOG"_s)
                                          .join(u'\n').toStdString();
  // All five entries, from four versions and three tables, must be re-keyed and applied in one
  // run.
  EXPECT_EQ(result.Resolved, 5);
  EXPECT_EQ(Rows(u"SELECT C.CREATE_RECNO1, C.COMMVALUE, P.CREATE_RECNO1 FROM COMMUNICATION C "
                 "JOIN PROFILE P ON P.PROFILENO=C.PROFILE_LINKNO ORDER BY 1"_s),
            (QStringList{u"71|\u20acuro Stra\u00dfe|11"_s, u"73|M\u00fcller|12"_s}));
  // CREDITLIMIT was written with exponent 0x4009 (2^10) and a mantissa starting 0x9A5, that is
  // 1.20556640625, giving 1234.5 and so 123450 after times 100. DISCOUNTRATE compares equal to 0.1
  // only if the extended value was rounded to the nearest double.
  EXPECT_EQ(Rows(u"SELECT LASTNAME, CASE WHEN DISCOUNTRATE = 0.1 THEN 'exact' END, CAST(CREDITLIMIT * 100 AS INTEGER), "
                 "VISITCOUNT, EXTRACT(YEAR FROM BIRTHDATE) || '-' || EXTRACT(MONTH FROM BIRTHDATE) || '-' || "
                 "EXTRACT(DAY FROM BIRTHDATE), NOTES, OCTET_LENGTH(PHOTO) FROM PROFILE WHERE CREATE_RECNO1=13"_s),
            QStringList{u"Old|exact|123450|4|1970-5-17|old notes|3"_s});
  // The version 75 entry names both links with the old P5 prefix; the row is found only if each
  // pair mapped to the right profile, 11 and 12.
  EXPECT_EQ(Rows(u"SELECT PP.RELATIONSHIP FROM PROFILEPASSENGER PP JOIN PROFILE A ON A.PROFILENO=PP.PROFILE_LINKNO "
                 "JOIN PROFILE B ON B.PROFILENO=PP.PASSENGER_LINKNO WHERE A.CREATE_RECNO1=11 AND B.CREATE_RECNO1=12"_s),
            QStringList{u"Gatte"_s});
}

// Without the deletion of the later tables, version 86 names cannot be mapped. Entry 912 is cut to
// 30 bytes and cannot be read, while 913 is intact and is the one resolved entry.
TEST_F(UnresolvedOldFormsDbTest, OlderFormsThatCannotBeReadStayWithTheirReason) {
  OpenAll(false);
  const double t = Day(2024, 3, 1);
  TakeIn({Profile(11, t)});
  const auto comm = [&](int recNo, bool utf16, const QString& linkPrefix) {
    return TOldFormWriter(utf16)
        .Column(u"CREATE_DBGUIDNO"_s, 3).Column(u"CREATE_RECNO1"_s, 3).Column(u"SYNCMODDATETIME"_s, 11)
        .Column(linkPrefix + u"_CREATE_DBGUIDNO"_s, 3).Column(linkPrefix + u"_CREATE_RECNO1"_s, 3)
        .Int(2).Int(recNo).Date(t).Int(2).Int(11)
        .Blob();
  };
  const QString commPrefix = FMeta->FindSyncTable(u"COMMUNICATION"_s)->FindField(u"PROFILE_LINKNO")->LinkFieldPrefix();
  // With the tables added later in the list, the names of 86 cannot be told apart.
  AddOldEntry(911, 2, u"I"_s, u"86"_s, comm(81, false, u"C3PROFILE"_s));
  AddOldEntry(912, 2, u"I"_s, u"99"_s, comm(82, true, commPrefix).left(30));
  AddOldEntry(913, 2, u"I"_s, u"99"_s, comm(83, true, commPrefix));
  // A text this database cannot hold: the retry fails with a reason that quotes it, and that
  // reason must still be storable (as must the entry the intake writes for such a record).
  AddOldEntry(914, 2, u"I"_s, u"99"_s,
              TOldFormWriter(true)
                  .Column(u"CREATE_DBGUIDNO"_s, 3).Column(u"CREATE_RECNO1"_s, 3).Column(u"SYNCMODDATETIME"_s, 11)
                  .Column(commPrefix + u"_CREATE_DBGUIDNO"_s, 3).Column(commPrefix + u"_CREATE_RECNO1"_s, 3)
                  .Column(u"COMMVALUE"_s, 1, 80)
                  .Int(2).Int(84).Date(t).Int(2).Int(11).Text(u"\u0141\u00f3d\u017a"_s)
                  .Blob());
  // The same text sent through the intake must also be parked, as record 85, with a reason the
  // database can store.
  TakeIn({Rec(u"COMMUNICATION"_s, 85, t,
              {{u"COMMVALUE"_s, TSyncValue::FromString(u"\u0141\u00f3d\u017a"_s)},
               {u"PROFILE_LINKNO>GUID"_s, TSyncValue::FromInteger(2)},
               {u"PROFILE_LINKNO>REC"_s, TSyncValue::FromInteger(11)}})});
  const TUnresolvedRunResult result = FProcessor->Process();
  EXPECT_EQ(result.Resolved, 1);
  // Entries that could not be read keep their old version and no record identity. 914 was read and
  // retried, so it now carries the current version and record number 84 even though the retry
  // failed.
  EXPECT_EQ(Rows(u"SELECT SYNCUNRESOLVEDLOGNO, QVPVERSIONNO, CREATE_RECNO1 FROM SYNCUNRESOLVEDLOG "
                 "WHERE SYNCUNRESOLVEDLOGNO > 900 ORDER BY 1"_s),
            (QStringList{u"911|86|<null>"_s, u"912|99|<null>"_s, u"914|"_s + FDB->QVPVersionNo() + u"|84"_s}));
  // Characters the database cannot hold show up as question marks in the stored reasons of both 84
  // and 85.
  EXPECT_EQ(Rows(u"SELECT CREATE_RECNO1 FROM SYNCUNRESOLVEDLOG WHERE ERRORMSG CONTAINING '?\u00f3d?' ORDER BY 1"_s),
            (QStringList{u"84"_s, u"85"_s}));
  const QStringList reasons = Rows(u"SELECT ERRORMSG FROM SYNCUNRESOLVEDLOG WHERE SYNCUNRESOLVEDLOGNO IN (911, 912) "
                                   "ORDER BY SYNCUNRESOLVEDLOGNO"_s);
  ASSERT_EQ(reasons.size(), 2);
  // The reason of the failed name translation comes first, followed by the entry's earlier message
  // after OLDMSG:.
  EXPECT_TRUE(reasons[0].startsWith(u"SyncTableIDNo 5 should not exist.\r\nOLDMSG:old reason"_s)) << reasons[0].toStdString();
  EXPECT_TRUE(reasons[1].startsWith(u"The entry data cannot be read"_s)) << reasons[1].toStdString();
  // The filter matches any log line naming an entry number that starts with 91; exactly two are
  // expected.
  EXPECT_EQ(FLogLines.filter(u"Unresolved Log No 91"_s).size(), 2) << FLogLines.join(u'\n').toStdString();
  EXPECT_EQ(Rows(u"SELECT COUNT(*) FROM COMMUNICATION WHERE CREATE_RECNO1=83"_s), QStringList{u"1"_s});
}

}  // namespace
}  // namespace qvpsync
