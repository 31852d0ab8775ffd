/*
 * These tests check how the command-line key readers fill each settings struct, mostly through
 * tables that pair a command line with the expected struct. Each case parses its text into a
 * TSyncCmdParams, and Read hands it to the reader for the settings type. The result is compared
 * with a default struct that differs only where With changes it, so any field set by mistake fails
 * the comparison and is shown by the printers. The cases fix which key wins when keys repeat or
 * conflict, which malformed values are ignored, and the exact conversion error messages for values
 * that fail the run.
 */
#include <functional>
#include <type_traits>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "startup/CmdKeyPrinters.h"
#include "startup/CmdLineHelpers.h"
#include "syncfile/PasswordCipher.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// Settings of a new object with some fields changed.
template <typename T>
T With(const std::function<void(T&)>& change) {
  // Called as With<T>(...) with T given explicitly, because a lambda cannot deduce T through
  // std::function. Starting from a default object means the expected struct differs from the
  // defaults only in the fields the lambda sets.
  T settings;
  change(settings);
  return settings;
}

// The optional settings argument lets a case start from non-default values, as the alias and
// Oracle checks do, and shows what the readers leave of them.
template <typename T>
T Read(const QString& commandLine, T settings = {}) {
  const TSyncCmdParams params(commandLine);
  // The reader is chosen at compile time: database and web service structs have their own readers,
  // and every other type goes to the ReadOperationKeys overload for that type.
  if constexpr (std::is_same_v<T, TDatabaseKeySettings>) {
    ReadDatabaseKeys(settings, params);
  } else if constexpr (std::is_same_v<T, TWebServiceKeySettings>) {
    ReadTransferKeys(settings, params);
  } else {
    ReadOperationKeys(settings, params);
  }
  return settings;
}

template <typename T>
struct TReadCase {
  QString CommandLine;
  T Expected;
};

TEST(CmdKeyReadersTest, DatabaseKeys) {
  using T = TDatabaseKeySettings;
  // The value is enciphered at run time, so the cases check a round trip, including a non-ASCII
  // character, rather than a fixed ciphertext.
  const QString secret = Encipher(u"s\u00E9cret pw"_s);
  const TReadCase<T> cases[] = {
      {u"DBUSERNAME:sysdba DBPASSWORD:pw DBPATH:\"/data/agency one/main.fdb\""_s, With<T>([](T& s) {
         s.UserName = u"sysdba"_s;
         s.Password = u"pw"_s;
         s.DBPath = u"/data/agency one/main.fdb"_s;
       })},
      {u"USERNAME:a DBUSERNAME:b PASSWORD:x DATABASE:srv:/d/x.fdb"_s, With<T>([](T& s) {
         // With USERNAME before DBUSERNAME, the DB key's value is kept, and DATABASE fills DBPath
         // just as DBPATH does.
         s.UserName = u"b"_s;
         s.Password = u"x"_s;
         s.DBPath = u"srv:/d/x.fdb"_s;
       })},
      {u"DBPASSWORD:clear DBPWDENCRYPT:"_s + secret + u" SERVERPWDENCRYPT:"_s + secret,
       With<T>([](T& s) {
         // The enciphered key replaces the clear DBPASSWORD value given before it.
         s.Password = u"s\u00E9cret pw"_s;
         s.ServerPassword = u"s\u00E9cret pw"_s;
       })},
      {u"SERVERPASSWORD:\"server pw\" EUADBPASSWORD:x EUADBPWDENCRYPT:zz"_s,
       With<T>([](T& s) { s.ServerPassword = u"server pw"_s; })},
      {u"MYGUID:{A1} CVOFF"_s, With<T>([](T& s) {
         s.MyGUID = u"{A1}"_s;
         s.SyncCheckValEnabled = false;
       })},
      {u"CACHEFILE:/c/m.cache REFRESHCACHE"_s, With<T>([](T& s) {
         s.CustomCache = u"/c/m.cache"_s;
         // With DISABLECACHE present, the next two cases expect CustomCache and RefreshCache to
         // stay at their defaults wherever the key stands.
         s.RefreshCache = true;
       })},
      {u"CACHEFILE:/c/m.cache REFRESHCACHE DISABLECACHE"_s,
       With<T>([](T& s) { s.UseCacheFile = false; })},
      {u"DISABLECACHE REFRESHCACHE CACHEFILE:/c/m.cache"_s,
       With<T>([](T& s) { s.UseCacheFile = false; })},
      {u"DBPATH:/x.fdb DBALIAS:MAIN"_s, With<T>([](T& s) {
         s.DBPath = u"/x.fdb"_s;
         s.Alias = u"MAIN"_s;
         // DBALIAS after DBPATH sets DBPathFromAlias while keeping the given path; in the reverse
         // order below, the flag stays unset.
         s.DBPathFromAlias = true;
       })},
      {u"DBALIAS:MAIN DBPATH:/x.fdb"_s, With<T>([](T& s) {
         s.Alias = u"MAIN"_s;
         s.DBPath = u"/x.fdb"_s;
       })},
  };
  // SCOPED_TRACE labels each failure with its command line, since all cases share one test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CommandLine.toStdString());
    EXPECT_EQ(Read<T>(c.CommandLine), c.Expected);
  }

  // An alias equal to the current one is not resolved again; Oracle has no alias.
  const T withAlias = With<T>([](T& s) {
    s.Alias = u"MAIN"_s;
    s.DBPath = u"/main.fdb"_s;
  });
  // Although DBALIAS comes after DBPATH here, DBPathFromAlias stays false because the alias
  // matches the starting one.
  EXPECT_EQ(Read<T>(u"DBPATH:/x.fdb DBALIAS:MAIN"_s, withAlias), With<T>([](T& s) {
              s.Alias = u"MAIN"_s;
              s.DBPath = u"/x.fdb"_s;
            }));
  const T oracle = With<T>([](T& s) { s.Kind = TDatabaseKind::Oracle; });
  // For Oracle the alias key is dropped entirely, and DBPath takes the quoted connect string as
  // given.
  EXPECT_EQ(Read<T>(u"DBALIAS:MAIN DBPATH:\"Sales@db1:1521:ORCL\""_s, oracle), With<T>([](T& s) {
              s.Kind = TDatabaseKind::Oracle;
              s.DBPath = u"Sales@db1:1521:ORCL"_s;
            }));
}

TEST(CmdKeyReadersTest, SyncOutKeys) {
  using T = TSyncOutKeySettings;
  const TReadCase<T> cases[] = {
      {u"TOGUID:\"<<ALL>>\""_s, With<T>([](T& s) { s.ToGUID = u"<<ALL>>"_s; })},
      {u"TOGUID:{G1} TOGUIDNO:5"_s, With<T>([](T& s) { s.ToGUIDNo = 5; })},
      {u"TOGUIDNO:5 TOGUID:{G1}"_s, With<T>([](T& s) { s.ToGUID = u"{G1}"_s; })},
      {u"TOGUIDNO:5 TOGUID:"_s, With<T>([](T& s) { s.ToGUIDNo = 5; })},
      {u"SYNCOUTSTART:chlogno=42"_s, With<T>([](T& s) {
         // Value keywords are matched without regard to case, as chlogno here and usefname and
         // renameext below show.
         s.StartAt = TSyncOutStartAt::sosChangeLogNo;
         s.ChangeLogNo = 42;
       })},
      {u"SYNCOUTSTART:CHLOGDT=2021-7-29"_s, With<T>([](T& s) {
         s.StartAt = TSyncOutStartAt::sosChangeLogDate;
         // Months need no leading zero. In the next cases a later SYNCOUTSTART decides the mode,
         // and an earlier CHLOGNO=42 is not kept. After CHLOGNO=7, LASTKNOWN keeps the number but
         // leaves StartAt at its default.
         s.ChangeLogDate = QDate(2021, 7, 29);
       })},
      {u"SYNCOUTSTART:CHLOGNO=42 SYNCOUTSTART:CHLOGDT"_s,
       With<T>([](T& s) { s.StartAt = TSyncOutStartAt::sosChangeLogDate; })},
      {u"SYNCOUTSTART:CHLOGDT=2021-07-29 SYNCOUTSTART:CHLOGNO"_s,
       With<T>([](T& s) { s.StartAt = TSyncOutStartAt::sosChangeLogNo; })},
      {u"SYNCOUTSTART:CHLOGNO=7 SYNCOUTSTART:LASTKNOWN"_s,
       With<T>([](T& s) { s.ChangeLogNo = 7; })},
      {u"SYNCOUTSTART:SOMETIME"_s, T{}},
      {u"SYNCOUTFNGEN:usefname SYNCOUTFNAME:\"Z\u00FCrich out.tsf\""_s, With<T>([](T& s) {
         s.FileNameGenMethod = TSyncOutFileNameGen::sofnFileName;
         // The following cases expect USECHLGNO to leave SyncOutFileName at its default even
         // though a name was given, and an unknown method to keep the name with the default
         // method.
         s.SyncOutFileName = u"Z\u00FCrich out.tsf"_s;
       })},
      {u"SYNCOUTFNAME:x.tsf SYNCOUTFNGEN:USECHLGNO"_s,
       With<T>([](T& s) { s.FileNameGenMethod = TSyncOutFileNameGen::sofnChangeLogNo; })},
      {u"SYNCOUTFNAME:x.tsf SYNCOUTFNGEN:bogus"_s,
       With<T>([](T& s) { s.SyncOutFileName = u"x.tsf"_s; })},
      {u"SYNCOUTDIR:/out PURGESIZE:500 PURGEDAYS:x BUFFERSIZE:-5 CVOFF"_s, With<T>([](T& s) {
         s.SyncOutDirectory = u"/out"_s;
         s.MaxPurgeCount = 500;
         // BUFFERSIZE:-5 is expected to become 0, while a non-numeric PURGEDAYS is ignored without
         // an error.
         s.StreamBufferSize = 0;
         s.SyncCheckValEnabled = false;
       })},
      {u"BUFFERSIZE:8589934592 PURGEDAYS:30"_s, With<T>([](T& s) {
         // 8589934592 is 2^33, so StreamBufferSize must hold more than 32 bits.
         s.StreamBufferSize = 8589934592;
         s.PurgeDaysPrior = 30;
       })},
      {u"VPKCACHESIZE:5 FILENAME:/in/a.tsf AFTERSYNCIN:MOVEFILE"_s, T{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CommandLine.toStdString());
    EXPECT_EQ(Read<T>(c.CommandLine), c.Expected);
  }
}

TEST(CmdKeyReadersTest, SyncInKeys) {
  using T = TSyncInKeySettings;
  // Of DIRNAME and FILENAME, the later key fills FileNameDir, as the cases after these show.
  const TReadCase<T> cases[] = {
      {u"AFTERSYNCIN:renameext NEWEXT:done"_s, With<T>([](T& s) {
         s.AfterSyncInFileHandler = TSyncInFileHandler::sifhRenameFileExt;
         s.RenameFileExtension = u"done"_s;
       })},
      {u"AFTERSYNCIN:MOVEFILE NEWDIR:\"/srv/sync in/done\""_s, With<T>([](T& s) {
         s.AfterSyncInFileHandler = TSyncInFileHandler::sifhMoveFile;
         // Quoted values keep their spaces. In the next case, an unknown AFTERSYNCIN value after
         // DELETEFILE gives the default handler instead of keeping DELETEFILE.
         s.MoveToDirectory = u"/srv/sync in/done"_s;
       })},
      {u"AFTERSYNCIN:DELETEFILE AFTERSYNCIN:bogus"_s, T{}},
      {u"AFTERSYNCIN:deletefile"_s,
       With<T>([](T& s) { s.AfterSyncInFileHandler = TSyncInFileHandler::sifhDeleteFile; })},
      {u"DIRNAME:/in FILENAME:/in/a.tsf"_s, With<T>([](T& s) { s.FileNameDir = u"/in/a.tsf"_s; })},
      {u"FILENAME:/in/a.tsf DIRNAME:/in/"_s, With<T>([](T& s) { s.FileNameDir = u"/in/"_s; })},
      {u"VPKCACHESIZE:0 CACHEEOFINDB"_s, With<T>([](T& s) {
         // VPKCACHESIZE:0 is kept as a real value, while the non-numeric VPKCACHESIZE and
         // BUFFERSIZE in the next case are ignored without error.
         s.VPKCacheSize = 0;
         s.StoreEofRecordsInDatabase = true;
       })},
      {u"VPKCACHESIZE:many BUFFERSIZE:big"_s, T{}},
      // Sync Out keys, malformed ones included, are not Sync In's business.
      {u"TOGUIDNO:abc SYNCOUTSTART:CHLOGNO=x PROXYPORT:y"_s, T{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CommandLine.toStdString());
    EXPECT_EQ(Read<T>(c.CommandLine), c.Expected);
  }
}

TEST(CmdKeyReadersTest, OtherOperationKeys) {
  {
    // Base keys such as CVOFF and BUFFERSIZE fill the outer struct and both nested ones, while
    // each operation's own keys reach only the nested struct they belong to.
    const auto inOut = Read<TSyncInOutKeySettings>(
        u"CVOFF BUFFERSIZE:100 TOGUIDNO:3 FILENAME:/in/a.tsf NEWEXT:done"_s);
    EXPECT_FALSE(inOut.SyncCheckValEnabled);
    EXPECT_EQ(inOut.StreamBufferSize, 100);
    EXPECT_EQ(inOut.SyncIn, With<TSyncInKeySettings>([](auto& s) {
                s.SyncCheckValEnabled = false;
                s.StreamBufferSize = 100;
                s.FileNameDir = u"/in/a.tsf"_s;
                s.RenameFileExtension = u"done"_s;
              }));
    EXPECT_EQ(inOut.SyncOut, With<TSyncOutKeySettings>([](auto& s) {
                s.SyncCheckValEnabled = false;
                s.StreamBufferSize = 100;
                s.ToGUIDNo = 3;
              }));
  }
  {
    // Unlike Sync In, FILENAME is kept here even though DIRNAME comes after it.
    const auto initialIn = Read<TInitialSyncInKeySettings>(
        u"FILENAME:\"/srv/seed files/a.zip\" DIRNAME:/x DISABLEEUA CVOFF"_s);
    EXPECT_EQ(initialIn.FileNameDir, u"/srv/seed files/a.zip"_s);
    EXPECT_TRUE(initialIn.DisableEUA);
    EXPECT_FALSE(initialIn.SyncCheckValEnabled);
  }
  {
    using T = TInitialSyncOutKeySettings;
    // A later DBTITLE replaces the title of the single entry, and ISOFNAME and EXCLUDECCDATA
    // attach to it whether they come before or after that title.
    EXPECT_EQ(Read<T>(u"DBTITLE:one ISOFNAME:/a.zip DBTITLE:\"Filiale Nord\" EXCLUDECCDATA"_s)
                  .NewISODatabases,
              (std::vector<TNewISODatabaseKeySettings>{{u"Filiale Nord"_s, u"/a.zip"_s, true}}));
    EXPECT_EQ(Read<T>(u"DBTITLE:one"_s).NewISODatabases,
              (std::vector<TNewISODatabaseKeySettings>{{u"one"_s, u""_s, false}}));
    // Without any DBTITLE no entry is created, so the file name and flag are dropped.
    EXPECT_TRUE(Read<T>(u"ISOFNAME:/a.zip EXCLUDECCDATA"_s).NewISODatabases.empty());
  }
  // The last DBTITLE wins, and the quote inside the value survives.
  EXPECT_EQ(Read<TSyncActivateKeySettings>(u"DBTITLE:x DBTITLE:\"O'Brien Reisen\""_s).DBTitle,
            u"O'Brien Reisen"_s);
}

TEST(CmdKeyReadersTest, WebServiceKeys) {
  using T = TWebServiceKeySettings;
  const TReadCase<T> cases[] = {
      {u"WSURL:https://h/wsdl WSADDR:https://h/soap WSNAME:Svc WSPORTNAME:Port "
       u"WSUSERNAME:\"Agentur Nord\" WSPASSWORD:pw WSLOG"_s,
       With<T>([](T& s) {
         s.WSDL = u"https://h/wsdl"_s;
         s.URL = u"https://h/soap"_s;
         s.WebServiceName = u"Svc"_s;
         s.Port = u"Port"_s;
         s.UserName = u"Agentur Nord"_s;
         s.Password = u"pw"_s;
         s.LogWSAccessMessages = true;
       })},
      {u"PROXYHOST:proxy PROXYPORT:3128 PROXYUSERNAME:u PROXYPASSWORD:p DEBUG"_s, With<T>([](T& s) {
         s.ProxyHost = u"proxy"_s;
         s.ProxyPort = 3128;
         s.ProxyUserName = u"u"_s;
         s.ProxyPassword = u"p"_s;
         // DEBUG alone turns on LogWSAccessMessages, just as WSLOG does.
         s.LogWSAccessMessages = true;
       })},
      {u"PROXYUSERNAME:u PROXYUSERNMENCRYPT:"_s + Encipher(u"dom\\\u00FCser"_s) +
           u" PROXYPWDENCRYPT:"_s + Encipher(u"p\"w"_s),
       With<T>([](T& s) {
         s.ProxyUserName = u"dom\\\u00FCser"_s;
         s.ProxyPassword = u"p\"w"_s;
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CommandLine.toStdString());
    EXPECT_EQ(Read<T>(c.CommandLine), c.Expected);
  }
}

// Keys that must be numbers or dates fail the run with a conversion error that says which key
// and which value; enciphered values name only the key.
TEST(CmdKeyReadersTest, ConversionErrorsNameKeyAndValue) {
  struct TCase {
    QString CommandLine;
    std::function<void(const TSyncCmdParams&)> Reader;
    QString Message;
  };
  // Each reader gets a fresh struct, so a case shows only whether reading throws and with what
  // message.
  const auto syncOut = [](const TSyncCmdParams& p) {
    TSyncOutKeySettings s;
    ReadOperationKeys(s, p);
  };
  const auto inOut = [](const TSyncCmdParams& p) {
    TSyncInOutKeySettings s;
    ReadOperationKeys(s, p);
  };
  const auto transfer = [](const TSyncCmdParams& p) {
    TWebServiceKeySettings s;
    ReadTransferKeys(s, p);
  };
  const auto database = [](const TSyncCmdParams& p) {
    TDatabaseKeySettings s;
    ReadDatabaseKeys(s, p);
  };
  // 99999999999 exceeds a 32-bit int and fails like text, 2021-2-30 fails as a date that does not
  // exist, and a bare PROXYPORT reports an empty value.
  const TCase cases[] = {
      {u"TOGUIDNO:abc"_s, syncOut,
       u"Command-line key TOGUIDNO: \"abc\" is not a valid integer value."_s},
      {u"TOGUIDNO:12x"_s, inOut,
       u"Command-line key TOGUIDNO: \"12x\" is not a valid integer value."_s},
      {u"TOGUIDNO:99999999999"_s, syncOut,
       u"Command-line key TOGUIDNO: \"99999999999\" is not a valid integer value."_s},
      {u"SYNCOUTSTART:CHLOGNO=abc"_s, syncOut,
       u"Command-line key SYNCOUTSTART: \"CHLOGNO=abc\""
       u" does not give a valid integer change-log number."_s},
      {u"SYNCOUTSTART:CHLOGNO="_s, syncOut,
       u"Command-line key SYNCOUTSTART: \"CHLOGNO=\""
       u" does not give a valid integer change-log number."_s},
      {u"SYNCOUTSTART:CHLOGDT=2021-2-30"_s, syncOut,
       u"Command-line key SYNCOUTSTART: \"CHLOGDT=2021-2-30\""
       u" is not a valid date (year-month-day)."_s},
      {u"SYNCOUTSTART:CHLOGDT=2021-x-1"_s, syncOut,
       u"Command-line key SYNCOUTSTART: \"CHLOGDT=2021-x-1\""
       u" is not a valid date (year-month-day)."_s},
      {u"SYNCOUTSTART:CHLOGDT=2021-7"_s, syncOut,
       u"Command-line key SYNCOUTSTART: \"CHLOGDT=2021-7\""
       u" is not a valid date (year-month-day)."_s},
      {u"PROXYPORT:80a"_s, transfer,
       u"Command-line key PROXYPORT: \"80a\" is not a valid integer value."_s},
      {u"PROXYPORT"_s, transfer,
       u"Command-line key PROXYPORT: \"\" is not a valid integer value."_s},
      {u"PROXYPWDENCRYPT:ZZ"_s, transfer,
       u"Command-line key PROXYPWDENCRYPT: the value is not a valid enciphered text."_s},
      {u"DBPWDENCRYPT:4G"_s, database,
       u"Command-line key DBPWDENCRYPT: the value is not a valid enciphered text."_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CommandLine.toStdString());
    // Any exception other than EConvertError escapes the loop and fails the test, and a reader
    // that throws nothing is reported by ADD_FAILURE.
    try {
      c.Reader(TSyncCmdParams(c.CommandLine));
      ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

TEST(CmdKeyReadersTest, LogKeys) {
  // Fixes T so the generic lambdas in the table convert to std::function<void(TLogKeySettings&)>.
  const auto withLog = [](const std::function<void(TLogKeySettings&)>& change) {
    return With<TLogKeySettings>(change);
  };
  struct TCase {
    QString CommandLine;
    TLogKeySettings Expected;
  };
  const TCase cases[] = {
      {u""_s, TLogKeySettings{}},
      {u"VERBOSE LOGSTATUS"_s, withLog([](auto& s) {
         s.IgnoreInformation = false;
         s.IgnoreStatus = false;
       })},
      {u"LOGERRONLY SAVECACHEONERROR"_s, withLog([](auto& s) {
         s.IgnoreWarnings = true;
         s.SaveCacheFileOnError = true;
       })},
      {u"LOGTOFILE"_s, withLog([](auto& s) { s.LogToFile = true; })},
      {u"LOGTOFILE:\"/var/log/sync run.log\" LOGTOFILE"_s, withLog([](auto& s) {
         // A bare LOGTOFILE after one with a path keeps the path.
         s.LogToFile = true;
         s.LogFileName = u"/var/log/sync run.log"_s;
       })},
      {u"LOGCOMMITINTERVAL:-3"_s, withLog([](auto& s) { s.CommitCacheInterval = 0; })},
      {u"LOGCOMMITINTERVAL:often LOGCOMMITINTERVAL:25"_s,
       withLog([](auto& s) { s.CommitCacheInterval = 25; })},
      {u"LOGCOMMITINTERVAL:25 DEBUG"_s, withLog([](auto& s) {
         // DEBUG resets an earlier LOGCOMMITINTERVAL:25 to 0 and saves the cache file on all
         // levels. In the cases before it, a negative interval becomes 0 and a non-numeric one
         // gives way to a later valid value.
         s.CommitCacheInterval = 0;
         s.SaveCacheFileOnAllLevels = true;
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.CommandLine.toStdString());
    TLogKeySettings expected = c.Expected;
    const TSyncCmdParams params(c.CommandLine);
    // ReadLogKeys records the masked command line, so the expected struct takes it from the same
    // function instead of from the table.
    expected.CommandLine = MaskedCommandLine(params);
    EXPECT_EQ(ReadLogKeys(params), expected);
  }
  try {
    // The conflict is found even with another key between LOGERRONLY and VERBOSE, and it is caught
    // as the base Exception type.
    ReadLogKeys(TSyncCmdParams(u"LOGERRONLY AUTO VERBOSE"_s));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Cannot have both VERBOSE and LOGERRONLY in command line."_s);
  }
}

}  // namespace
}  // namespace qvpsync
