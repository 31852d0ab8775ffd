/*
 * Tests the update flag, a settings value that marks a database as not safe to use. A value holds
 * up to four fields separated by ";", with a backslash escaping a ";" and doubled where it would
 * otherwise be read as an escape. ParseValue splits a value, ComposeValue builds one, and an
 * empty, blank or separator-only value means the database is fine. TKdUpdateFlag leaves storage to
 * three virtual methods: the memory subclass here keeps one value per agency, while the simple
 * variant reports missing storage and throws if its storage methods are called directly.
 */
#include <QHash>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "base/UpdateFlag.h"
#include "support/Printers.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(UpdateFlagTest, ParsesValues) {
  struct TCase {
    const char* Name;
    QString Value;
    TKdUpdateFlagFields Fields;
    // Whether ValueIndicatesSafeDatabase should report the value as harmless; any non-empty field
    // makes it unsafe.
    bool Safe;
  };
  const QList<TCase> cases = {
      {"empty", {}, {}, true},
      {"blank", u"   "_s, {}, true},
      {"separators only", u";;;"_s, {}, true},
      {"four fields",
       u" /usr/bin/qvpsync;0.1.0;12.12.2026 10:00:00: restore;Please call "_s,
       {u"/usr/bin/qvpsync"_s, u"0.1.0"_s, u"12.12.2026 10:00:00: restore"_s, u"Please call"_s},
       false},
      {"missing fields", u"app;1.0"_s, {u"app"_s, u"1.0"_s, {}, {}}, false},
      {"text after a fourth separator dropped",
       u"a;b;c;d;e;f"_s,
       {u"a"_s, u"b"_s, u"c"_s, u"d"_s},
       false},
      // Deviation: an escaped ";" stays inside its field.
      {"escaped separator", u"a;b;x\\;y;d"_s, {u"a"_s, u"b"_s, u"x;y"_s, u"d"_s}, false},
      {"backslash kept", u"C:\\dir\\file;1"_s, {u"C:\\dir\\file"_s, u"1"_s, {}, {}}, false},
  };
  // ValueIndicatesSafeDatabase also keeps the parsed messages, which is why the flag's ErrorMsg
  // and DisplayMsg must match the fields parsed from the same value.
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    EXPECT_EQ(TKdUpdateFlag::ParseValue(k.Value), k.Fields);
    TKdUpdateFlagSimple flag;
    EXPECT_EQ(flag.ValueIndicatesSafeDatabase(k.Value), k.Safe);
    EXPECT_EQ(flag.ErrorMsg(), k.Fields.ErrorMsg);
    EXPECT_EQ(flag.DisplayMsg(), k.Fields.DisplayMsg);
  }
}

TEST(UpdateFlagTest, ComposedValuesReadBack) {
  struct TCase {
    const char* Name;
    TKdUpdateFlagFields Fields;
    QString Value;
  };
  const QList<TCase> cases = {
      {"plain value unchanged", {u"app"_s, u"1.0"_s, u"err"_s, u"show"_s}, u"app;1.0;err;show"_s},
      {"all empty", {u" "_s, {}, {}, {}}, {}},
      {"semicolon in error", {u"app"_s, u"1"_s, u"a;b"_s, u"show"_s}, u"app;1;a\\;b;show"_s},
      {"backslash before semicolon",
       {u"app"_s, u"1"_s, u"a\\;b"_s, u"d"_s},
       u"app;1;a\\\\\\;b;d"_s},
      {"field ends in backslash", {u"C:\\"_s, u"1"_s, u"e"_s, u"d\\"_s}, u"C:\\\\;1;e;d\\"_s},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    const QString value = TKdUpdateFlag::ComposeValue(k.Fields.AppName, k.Fields.AppVersion,
                                                      k.Fields.ErrorMsg, k.Fields.DisplayMsg);
    EXPECT_EQ(value, k.Value);
    // An empty value is not read back: parsing it gives four empty fields, not the blank
    // application name it was composed from.
    if (!value.isEmpty()) {
      EXPECT_EQ(TKdUpdateFlag::ParseValue(value), k.Fields);
    }
  }
}

// The flag of one agency held in memory: what a settings row would hold.
class TMemoryFlag : public TKdUpdateFlag {
public:
  QHash<int, QString> Rows;
  // An empty value removes the agency's row, so a cleared flag leaves nothing behind in Rows.
  void SetUpdateFlagToDB(const QString& value, int agencyNo) override {
    if (value.isEmpty())
      Rows.remove(agencyNo);
    else
      Rows[agencyNo] = value;
  }
  QString GetUpdateFlagFromDB(int agencyNo) override { return Rows.value(agencyNo); }
  // Reporting the storage as present makes the setters write through SetUpdateFlagToDB.
  bool IsFlagStorageMissing() override { return false; }

protected:
  QString ClassName() const override { return u"TMemoryFlag"_s; }
};

TEST(UpdateFlagTest, SetKeepsFirstReasonAndCutsLongValues) {
  TMemoryFlag flag;
  EXPECT_TRUE(flag.DatabaseOkToUse(3));
  // Writes only while the agency's flag is clear and returns whether it wrote, so the second call
  // keeps the first reason and its display text.
  EXPECT_TRUE(flag.SetDBUpdateFlagIfClear(u"app"_s, u"1"_s, u"first; reason"_s, u"show"_s, 3));
  EXPECT_FALSE(flag.SetDBUpdateFlagIfClear(u"app"_s, u"1"_s, u"second"_s, u"other"_s, 3));
  EXPECT_FALSE(flag.DatabaseOkToUse(3));
  EXPECT_EQ(flag.ErrorMsg(), u"first; reason"_s);
  EXPECT_EQ(flag.DisplayMsg(), u"show"_s);
  // Flags are kept per agency: setting agency 3 leaves agency 4 usable.
  EXPECT_TRUE(flag.DatabaseOkToUse(4));

  // The 3000-character reason makes the composed value too long, so it is cut to
  // UpdateFlagMaxLength. "app;1;" takes 6 characters, which leaves 2048 - 6 for the reason; the
  // separator before the display text is cut off, so the display text is empty.
  flag.SetDBUpdateFlag(u"app"_s, u"1"_s, QString(3000, u'x'), u"show"_s, 5);
  EXPECT_EQ(flag.Rows.value(5).size(), TKdUpdateFlag::UpdateFlagMaxLength);
  EXPECT_EQ(flag.ErrorMsg().size(), 2048 - 6);
  EXPECT_TRUE(flag.DisplayMsg().isEmpty());

  // Clearing removes the row, and the agency is usable again.
  flag.ClearDBUpdateFlag(3);
  EXPECT_FALSE(flag.Rows.contains(3));
  EXPECT_TRUE(flag.DatabaseOkToUse(3));
}

TEST(UpdateFlagTest, SimpleFlagStoresNothing) {
  TKdUpdateFlagSimple flag;
  EXPECT_TRUE(flag.DatabaseOkToUse(1));
  flag.SetDBUpdateFlag(u"a"_s, u"b"_s, u"c"_s, u"d"_s, 1);  // storage missing: nothing
  try {
    // Calling the storage method directly throws, and the message names the class.
    flag.SetUpdateFlagToDB(u"x"_s, 1);
    ADD_FAILURE();
  } catch (const EDeveloperException& e) {
    EXPECT_EQ(e.Message(), u"TKdUpdateFlagSimple does not support SetUpdateFlagToDB."_s);
  }
  EXPECT_THROW(flag.GetUpdateFlagFromDB(1), EDeveloperException);
}

}  // namespace
}  // namespace qvpsync
