/*
 * Tests how TSyncCmdParam and TSyncCmdParams turn command-line input into keys. One token, from
 * stored text or from a single argv element, becomes an upper-cased name and a value. Whole texts
 * and argv arrays become ordered key lists. Further tests cover filtering by run type, masking of
 * secrets, and the helpers that read MYGUID, STATUSMSGINTERVAL and DBTYPE from the parsed list.
 */
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "startup/CmdLineHelpers.h"
#include "startup/SyncCmdParams.h"
#include "support/Printers.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using TKeyList = std::vector<std::pair<QString, QString>>;

// Flattens the keys in order into name/value pairs, so comparisons also check order and
// duplicates.
TKeyList KeysOf(const TSyncCmdParams& params) {
  TKeyList keys;
  for (const TSyncCmdParam& param : params)
    keys.emplace_back(param.ParamName(), param.ParamValue());
  return keys;
}

// One token, read either as part of a command line stored as text or as one argv element.
enum class TFrom { Text, Argv };
// One expected reading: where the token comes from, the raw token, and the name and value it must
// give.
struct TTokenCase {
  TFrom From;
  const char16_t* Token;
  const char16_t* Name;
  const char16_t* Value;
};
// Both forms split at the first colon, keep later colons in the value, trim blanks, drop one
// leading dash and upper-case only the name. Text reading cuts the value at a blank and takes what
// lies between the first pair of quotes, so KEY:a"b"c gives "b" and an unterminated quote gives an
// empty value. Argv reading strips quotes only when the trimmed value both starts and ends with
// one, so a lone quote or a"b" stays as it is.
constexpr TTokenCase TokenCases[] = {
    // Text tokens.
    {TFrom::Text, u"AUTO", u"AUTO", u""},
    {TFrom::Text, u"-debug", u"DEBUG", u""},
    {TFrom::Text, u"--debug", u"-DEBUG", u""},
    {TFrom::Text, u"SyncOp:in", u"SYNCOP", u"in"},
    {TFrom::Text, u"KEY:", u"KEY", u""},
    {TFrom::Text, u"  KEY:  spaced  ", u"KEY", u"spaced"},
    {TFrom::Text, u"TOGUID:\"<<ALL>>\"", u"TOGUID", u"<<ALL>>"},
    {TFrom::Text, u"DBPATH:\"C:\\Data\\my db.gdb\"", u"DBPATH", u"C:\\Data\\my db.gdb"},
    {TFrom::Text, u"DBPATH:C:\\Data\\db.gdb", u"DBPATH", u"C:\\Data\\db.gdb"},
    {TFrom::Text, u"DBPATH:server:/data/db.fdb", u"DBPATH", u"server:/data/db.fdb"},
    {TFrom::Text, u"DBPATH:\" /d b/x.fdb \"", u"DBPATH", u"/d b/x.fdb"},
    {TFrom::Text, u"DBPATH:\"unterminated", u"DBPATH", u""},
    {TFrom::Text, u"KEY:a\"b\"c", u"KEY", u"b"},
    {TFrom::Text, u"KEY:a b\"c\"", u"KEY", u"a"},
    {TFrom::Text, u"KEY\"x\":y", u"KEY", u""},
    {TFrom::Text, u":orphan", u"", u"orphan"},
    {TFrom::Text, u"\"quoted\"", u"", u""},
    {TFrom::Text, u"d\u00FCsseldorf:Stra\u00DFe", u"D\u00DCSSELDORF", u"Stra\u00DFe"},
    // argv elements: the shell already split and unquoted them.
    {TFrom::Argv, u"AUTO", u"AUTO", u""},
    {TFrom::Argv, u"-debug", u"DEBUG", u""},
    {TFrom::Argv, u"SyncOp:in", u"SYNCOP", u"in"},
    {TFrom::Argv, u"DBPATH:/data/agency one/main.fdb", u"DBPATH", u"/data/agency one/main.fdb"},
    {TFrom::Argv, u"TOGUID:<<ALL>>", u"TOGUID", u"<<ALL>>"},
    {TFrom::Argv, u"TOGUID:\"<<ALL>>\"", u"TOGUID", u"<<ALL>>"},
    {TFrom::Argv, u"DBPATH: \"/d b/x.fdb\" ", u"DBPATH", u"/d b/x.fdb"},
    {TFrom::Argv, u"DBPATH:server:/data/db.fdb", u"DBPATH", u"server:/data/db.fdb"},
    {TFrom::Argv, u"DBPATH:server/3051:/data/db.fdb", u"DBPATH", u"server/3051:/data/db.fdb"},
    {TFrom::Argv, u"KEY:\"", u"KEY", u"\""},
    {TFrom::Argv, u"KEY:\"a\"b\"", u"KEY", u"a\"b"},
    {TFrom::Argv, u"KEY:a\"b\"", u"KEY", u"a\"b\""},
    {TFrom::Argv, u"KEY:", u"KEY", u""},
    {TFrom::Argv, u"NAME:O'Brien Reisen", u"NAME", u"O'Brien Reisen"},
    {TFrom::Argv, u"d\u00FCsseldorf:Stra\u00DFe", u"D\u00DCSSELDORF", u"Stra\u00DFe"},
};

TEST(CmdLineTest, ReadsNameAndValueOfOneToken) {
  for (const auto& c : TokenCases) {
    const QString token = QString::fromUtf16(c.Token);
    SCOPED_TRACE((c.From == TFrom::Text ? "text: " : "argv: ") + token.toStdString());
    // FromToken applies the text rules and FromArgument the argv rules.
    const TSyncCmdParam param = c.From == TFrom::Text ? TSyncCmdParam::FromToken(token)
                                                      : TSyncCmdParam::FromArgument(token);
    EXPECT_EQ(param.ParamName(), QString::fromUtf16(c.Name));
    EXPECT_EQ(param.ParamValue(), QString::fromUtf16(c.Value));
  }
}

TEST(CmdLineTest, SplitsCommandLineTextIntoKeys) {
  struct TCase {
    const char* Name;
    QString Text;
    TKeyList Keys;
  };
  // An unquoted program path becomes an upper-cased key that a later Filter must drop. An
  // unterminated quote loses every token after it. A quoted token in any later position gives a
  // key with an empty name and value.
  const TCase cases[] = {
      {"quoted program path is skipped",
       u"\"C:\\Program Files\\Kordo\\qvpsync.exe\" AUTO SYNCOP:OUT TOGUID:\"<<ALL>>\""_s,
       {{u"AUTO"_s, u""_s}, {u"SYNCOP"_s, u"OUT"_s}, {u"TOGUID"_s, u"<<ALL>>"_s}}},
      {"unquoted program path is a key the filter drops",
       u"/usr/bin/qvpsync AUTO"_s,
       {{u"/USR/BIN/QVPSYNC"_s, u""_s}, {u"AUTO"_s, u""_s}}},
      {"blanks between keys", u"  AUTO    DEBUG  "_s, {{u"AUTO"_s, u""_s}, {u"DEBUG"_s, u""_s}}},
      {"quoted value with blanks",
       u"AUTO DBPATH:\"/d b/x.fdb\" VERBOSE"_s,
       {{u"AUTO"_s, u""_s}, {u"DBPATH"_s, u"/d b/x.fdb"_s}, {u"VERBOSE"_s, u""_s}}},
      {"unterminated quote drops the rest",
       u"AUTO DBPATH:\"/d b/x.fdb VERBOSE"_s,
       {{u"AUTO"_s, u""_s}}},
      {"quoted last token is still a key",
       u"AUTO \"last one\""_s,
       {{u"AUTO"_s, u""_s}, {u""_s, u""_s}}},
      {"empty", u"   "_s, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(KeysOf(TSyncCmdParams(c.Text)), c.Keys);
  }
}

TEST(CmdLineTest, BuildsKeysFromArgvWithoutProgramPath) {
  const char* argv[] = {"/usr/bin/qvpsync", "auto", "DBPATH:/data/agency one/main.fdb",
                        "NEWDIR:/srv/\xC3\xBC"};  // UTF-8 in the C.UTF-8 locale of the tests
  // The count of 4 includes argv[0], which FromArgv does not turn into a key, so three keys
  // remain.
  const TSyncCmdParams params = TSyncCmdParams::FromArgv(4, argv);
  EXPECT_EQ(KeysOf(params), (TKeyList{{u"AUTO"_s, u""_s},
                                      {u"DBPATH"_s, u"/data/agency one/main.fdb"_s},
                                      {u"NEWDIR"_s, u"/srv/\u00FC"_s}}));
  // Indexes are zero-based: 1 is DBPATH, and 3 is past the last of the three keys, which throws
  // EDeveloperException.
  EXPECT_EQ(params.GetParam(1).ParamName(), u"DBPATH"_s);
  EXPECT_THROW(params.GetParam(3), EDeveloperException);
  EXPECT_EQ(params.FirstValue(u"DBPATH"_s), u"/data/agency one/main.fdb"_s);
  // A missing key gives nullopt, not an empty string.
  EXPECT_EQ(params.FirstValue(u"MYGUID"_s), std::nullopt);
}

TEST(CmdLineTest, FilterKeepsOnlyTheKeysOfTheRunType) {
  const TSyncCmdParams all(
      u"AUTO SERVICE SYNCOP:OUT DBALIAS:MAIN DBUSERNAME:SYSDBA DEBUG FILEMETH:/x DISABLEEUA "
      u"WSURL:http://h/w WSADDR:http://h/a"_s);
  struct TCase {
    int RunType;
    TKeyList Keys;
  };
  // Run type 1 drops AUTO, SERVICE, SYNCOP, FILEMETH, DISABLEEUA and WSADDR. Type 2 also keeps
  // AUTO, SYNCOP and WSADDR. Type 3 keeps only DEBUG. Kept keys stay in their original order.
  const TCase cases[] = {
      {1,
       {{u"DBALIAS"_s, u"MAIN"_s},
        {u"DBUSERNAME"_s, u"SYSDBA"_s},
        {u"DEBUG"_s, u""_s},
        {u"WSURL"_s, u"http://h/w"_s}}},
      {2,
       {{u"AUTO"_s, u""_s},
        {u"SYNCOP"_s, u"OUT"_s},
        {u"DBALIAS"_s, u"MAIN"_s},
        {u"DBUSERNAME"_s, u"SYSDBA"_s},
        {u"DEBUG"_s, u""_s},
        {u"WSURL"_s, u"http://h/w"_s},
        {u"WSADDR"_s, u"http://h/a"_s}}},
      {3, {{u"DEBUG"_s, u""_s}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.RunType);
    TSyncCmdParams params = all;
    params.Filter(AcceptedCmdKeysForRunType(c.RunType));
    EXPECT_EQ(KeysOf(params), c.Keys);
  }
  TSyncCmdParams unfiltered = all;
  unfiltered.Filter({});
  // An empty accepted list means no filtering at all, not "accept nothing".
  EXPECT_EQ(unfiltered.Count(), all.Count()) << "an empty list removes nothing";
  // Run type 0 is outside the accepted range and throws.
  EXPECT_THROW(AcceptedCmdKeysForRunType(0), EDeveloperException);
}

TEST(CmdLineTest, MasksSecretsInTheCommandLineFromArgv) {
  const char* argv[] = {"qvpsync",           "AUTO",          "SYNCOP:OUT",  "TOGUID:<<ALL>>",
                        "DBPATH:/d b/x.fdb", "DBPASSWORD:pw", "WSPASSWORD:x"};
  TSyncCmdParams params = TSyncCmdParams::FromArgv(7, argv);
  params.Filter(CommandLineCmdKeys());
  // The program name is not a key. TOGUID stays bare because it has no blank, DBPATH gets quotes
  // for its blank, and both password values are replaced by <xxxx>.
  EXPECT_EQ(MaskedCommandLine(params),
            u" AUTO SYNCOP:OUT TOGUID:<<ALL>> DBPATH:\"/d b/x.fdb\" DBPASSWORD:<xxxx> "
            u"WSPASSWORD:<xxxx>"_s);
}

TEST(CmdLineTest, MasksEverySecretKeyThatHasAValue) {
  const QStringList secrets{u"DBPASSWORD"_s,         u"PASSWORD"_s,         u"DBPWDENCRYPT"_s,
                            u"SERVERPASSWORD"_s,     u"SERVERPWDENCRYPT"_s, u"EUADBPASSWORD"_s,
                            u"EUADBPWDENCRYPT"_s,    u"WSPASSWORD"_s,       u"PROXYPASSWORD"_s,
                            u"PROXYUSERNMENCRYPT"_s, u"PROXYPWDENCRYPT"_s};
  for (const QString& key : secrets) {
    SCOPED_TRACE(key.toStdString());
    // A quoted value with a blank is masked whole, so neither the blank nor the quotes remain.
    EXPECT_EQ(MaskedCommandLine(TSyncCmdParams(key + u":\"se cret\""_s)),
              u" "_s + key + u":<xxxx>"_s);
    // A secret key given without a value is printed bare, with no mask.
    EXPECT_EQ(MaskedCommandLine(TSyncCmdParams(key)), u" "_s + key) << "nothing to hide";
  }
  // PROXYUSERNAME is not a secret, unlike its enciphered form PROXYUSERNMENCRYPT, so it is printed
  // with its quotes.
  EXPECT_EQ(MaskedCommandLine(TSyncCmdParams(u"PROXYUSERNAME:\"dom user\" VERBOSE"_s)),
            u" PROXYUSERNAME:\"dom user\" VERBOSE"_s);
  // An empty list gives an empty string, without the leading blank.
  EXPECT_EQ(MaskedCommandLine(TSyncCmdParams()), u""_s);
}

TEST(CmdLineTest, ReadsRunWideKeys) {
  // The first MYGUID wins and its value is trimmed; with no MYGUID the result is empty text, not
  // nullopt.
  EXPECT_EQ(MyGUIDFromCmdLine(TSyncCmdParams(u"MYGUID:\" {A1} \" MYGUID:{B2}"_s)), u"{A1}"_s);
  EXPECT_EQ(MyGUIDFromCmdLine(TSyncCmdParams(u"AUTO"_s)), u""_s);

  struct TCase {
    QString Text;
    std::optional<qint64> Interval;
  };
  // No key gives nullopt, a negative value becomes 0, and values that are not numbers are skipped,
  // so "soon" is skipped and the 64-bit 9000000000 is taken over the later 1. DEBUG forces 0
  // whatever the key says.
  const TCase cases[] = {
      {u"AUTO"_s, std::nullopt},
      {u"STATUSMSGINTERVAL:5000"_s, 5000},
      {u"STATUSMSGINTERVAL:-5"_s, 0},
      {u"STATUSMSGINTERVAL:soon STATUSMSGINTERVAL:9000000000 STATUSMSGINTERVAL:1"_s, 9000000000},
      {u"STATUSMSGINTERVAL:5000 DEBUG"_s, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    EXPECT_EQ(StatusMessageIntervalFromCmdLine(TSyncCmdParams(c.Text)), c.Interval);
  }
}

TEST(CmdLineTest, DatabaseTypeAcceptsOnlyIbAndOracle) {
  struct TCase {
    QString Text;
    TDatabaseKind Kind;
    QStringList Errors;
  };
  // Only upper-case IB and ORACLE are known. A later IB overrides an earlier ORACLE, while an
  // unknown value leaves the kind from the known ones and adds one error, which for a bare DBTYPE
  // quotes an empty type.
  const TCase cases[] = {
      {u"AUTO"_s, TDatabaseKind::InterBase, {}},
      {u"DBTYPE:IB"_s, TDatabaseKind::InterBase, {}},
      {u"DBTYPE:ORACLE"_s, TDatabaseKind::Oracle, {}},
      {u"DBTYPE:ORACLE DBTYPE:IB"_s, TDatabaseKind::InterBase, {}},
      {u"DBTYPE:oracle"_s,
       TDatabaseKind::InterBase,
       {u"Database type \"oracle\" unknown.  DBTYPE accepts \"IB\" or \"ORACLE\"."_s}},
      {u"DBTYPE:ORACLE DBTYPE:FB"_s,
       TDatabaseKind::Oracle,
       {u"Database type \"FB\" unknown.  DBTYPE accepts \"IB\" or \"ORACLE\"."_s}},
      {u"DBTYPE"_s,
       TDatabaseKind::InterBase,
       {u"Database type \"\" unknown.  DBTYPE accepts \"IB\" or \"ORACLE\"."_s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    const TSyncCmdParams params(c.Text);
    EXPECT_EQ(DatabaseKindFromCmdLine(params), c.Kind);
    // The check appends to the existing list and returns true exactly when it added nothing.
    QStringList errors{u"earlier line"_s};
    EXPECT_EQ(CheckDatabaseTypeKeys(params, errors), c.Errors.isEmpty());
    EXPECT_EQ(errors, QStringList{u"earlier line"_s} + c.Errors);
  }
}

}  // namespace
}  // namespace qvpsync
