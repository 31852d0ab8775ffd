/*
 * Checks FormatMsg, which fills %N placeholders with the N-th text in one left-to-right pass.
 * Inserted texts are never scanned again, so a "%2" inside a text stays as written. A number with
 * no text for it (0, beyond the list, above 1024 or too large to read) becomes empty, "%%" gives
 * one percent sign, and a percent not followed by a digit stays. Tabs are removed from inserted
 * texts but kept in the template. The variadic form turns strings and integers into texts before
 * the same substitution.
 */
#include <gtest/gtest.h>

#include "base/FormatMsg.h"
#include "support/Printers.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// "%10" reads every digit, so it names the tenth text and not the first text followed by "0".
TEST(FormatMsgTest, FillsNumberedPlaceholdersInOnePass) {
  struct TCase {
    const char* Name;
    QString Template;
    QStringList Texts;
    QString Expected;
  };
  const TCase cases[] = {
      {"in order", u"%1 errors and %2 warnings"_s, {u"1"_s, u"0"_s}, u"1 errors and 0 warnings"_s},
      {"reordered and repeated", u"%2-%1-%2"_s, {u"a"_s, u"b"_s}, u"b-a-b"_s},
      {"text beyond those given", u"a%3b"_s, {u"x"_s, u"y"_s}, u"ab"_s},
      {"number zero", u"a%0b"_s, {u"x"_s}, u"ab"_s},
      {"above 1024", u"a%1025b"_s, {u"x"_s}, u"ab"_s},
      {"huge number", u"a%99999999999999999999b"_s, {u"x"_s}, u"ab"_s},
      {"several digits",
       u"%10"_s,
       {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"ten"_s},
       u"ten"_s},
      {"doubled percent", u"100%% done %1"_s, {u"x"_s}, u"100% done x"_s},
      {"percent before a letter", u"%s and %1"_s, {u"x"_s}, u"%s and x"_s},
      {"percent at the end", u"50%"_s, {}, u"50%"_s},
      {"placeholder inside a text stays", u"%1 / %2"_s, {u"has %2"_s, u"b"_s}, u"has %2 / b"_s},
      {"tabs removed from texts", u"[%1]"_s, {u"a\tb"_s}, u"[ab]"_s},
      {"tabs of the template stay", u"a\t%1"_s, {u"x"_s}, u"a\tx"_s},
      // Deviation: characters outside any 8-bit code page are kept.
      {"every character kept", u"%1"_s, {u"€ 日本 ß"_s}, u"€ 日本 ß"_s},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FormatMsg(c.Template, c.Texts), c.Expected);
  }
}

TEST(FormatMsgTest, VariadicFormTakesStringsAndNumbers) {
  // Integers come out in decimal with their sign, and a plain UTF-16 literal is accepted as a text
  // argument.
  EXPECT_EQ(FormatMsg(u"%1 of %2 (%3)"_s, u"x"_s, 7, qint64(-3)), u"x of 7 (-3)"_s);
  EXPECT_EQ(FormatMsg(u"[%1]"_s, u"literal"), u"[literal]"_s);
}

}  // namespace
}  // namespace qvpsync
