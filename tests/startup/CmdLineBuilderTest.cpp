/*
 * Round-trip tests for the command-line key writers. Each settings struct goes through
 * WriteDatabaseKeys, WriteOperationKeys or WriteTransferKeys, and ReadBack tokenizes the text as a
 * stored command line. The matching reader must then restore the same settings. Where the expected
 * texts show it, writers omit keys whose value equals the defaults they are given, so every reader
 * starts from those same defaults. Other cases pin the exact key order and forms, how passwords
 * are written, and which values make a writer throw Exception.
 */
#include <functional>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "startup/CmdKeyPrinters.h"
#include "startup/CmdKeyValues.h"
#include "startup/CmdLineHelpers.h"
#include "startup/SyncCmdLineBuilder.h"
#include "syncfile/PasswordCipher.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// Default-constructs a T, applies the lambda and returns the result, so each case names only the
// fields that differ from the defaults.
template <typename T>
T With(const std::function<void(T&)>& change) {
  T settings;
  change(settings);
  return settings;
}

// A built command line as the scheduled task stores it and the command-line run reads it: text
// with the quoted program path first, split by the text tokenizer, filtered for AUTO.
TSyncCmdParams ReadBack(const QString& keys) {
  // The program path is quoted because it holds a blank; the text tokenizer skips a quoted first
  // token, so only keys are counted. Filter then removes every key that CommandLineCmdKeys does
  // not accept, so a writer that emits such a key fails the round trip.
  TSyncCmdParams params(u"\"/opt/kordo sync/qvpsync\" AUTO "_s + keys);
  params.Filter(CommandLineCmdKeys());
  return params;
}

// Only UserName is set and Kind stays at its default. A case whose user is SYSDBA therefore writes
// no DBUSERNAME key, and reading must start from these settings to get it back.
TDatabaseKeySettings NewInterBase() {
  return With<TDatabaseKeySettings>([](auto& s) { s.UserName = u"SYSDBA"_s; });
}

TEST(CmdLineBuilderTest, DatabaseKeysReadBackToTheSameSettings) {
  const TDatabaseKeySettings defaults = NewInterBase();
  // The first case packs blanks, colons, apostrophes, embedded double quotes (in the password
  // only) and non-ASCII letters into the fields. The second turns the cache file off and keeps the
  // default user.
  const TDatabaseKeySettings cases[] = {
      With<TDatabaseKeySettings>([](auto& s) {
        s.UserName = u"O'BRIEN"_s;
        s.Password = u"p\u00E4 ss:\"w'rd\" "_s;
        s.MyGUID = u"{0A1B-Z\u00FCrich}"_s;
        s.CustomCache = u"/var/cache/kordo sync/m:1.cache"_s;
        s.DBPath = u"server/3051:/data/agency one/Stra\u00DFe.fdb"_s;
      }),
      With<TDatabaseKeySettings>([](auto& s) {
        s.UserName = u"SYSDBA"_s;
        s.UseCacheFile = false;
        s.DBPath = u"/data/main.fdb"_s;
      }),
  };
  for (const auto& db : cases) {
    const QString keys = WriteDatabaseKeys(db, defaults);
    SCOPED_TRACE(keys.toStdString());
    // The password is carried by an enciphered key instead (DBPWDENCRYPT in the scheduled-task
    // test below), yet the round trip must still give the clear text back.
    EXPECT_FALSE(keys.contains(u"PASSWORD:"_s)) << "a clear password is never written";
    // The read starts from the defaults because the writer left out default-valued fields. For the
    // second case no DBUSERNAME is written, and SYSDBA only comes back from here.
    TDatabaseKeySettings readBack = defaults;
    ReadDatabaseKeys(readBack, ReadBack(keys));
    EXPECT_EQ(readBack, db);
  }

  // InterBase by alias: the alias is written instead of the path it resolves to.
  const auto aliased = With<TDatabaseKeySettings>([](auto& s) {
    s.UserName = u"SYSDBA"_s;
    s.Alias = u"Haupt B\u00FCro"_s;
    s.DBPath = u"/data/resolved.fdb"_s;
  });
  // UserName equals the default and DBPath is replaced by the alias, so the alias is the only key.
  // It is quoted because it contains a blank.
  EXPECT_EQ(WriteDatabaseKeys(aliased, defaults), u"DBALIAS:\"Haupt B\u00FCro\""_s);

  // Oracle: the kind is always written, read back by the database factory's choice.
  const auto oracle = With<TDatabaseKeySettings>([](auto& s) {
    s.Kind = TDatabaseKind::Oracle;
    s.UserName = u"kordo"_s;
    s.DBPath = u"Sales DB@db1:1521:ORCL"_s;
  });
  const auto oracleDefaults =
      With<TDatabaseKeySettings>([](auto& s) { s.Kind = TDatabaseKind::Oracle; });
  const QString oracleKeys = WriteDatabaseKeys(oracle, oracleDefaults);
  // The keys come in the order user, type, path. DBPATH is quoted for its blank even though it
  // also holds colons and an '@'.
  EXPECT_EQ(oracleKeys, u"DBUSERNAME:kordo DBTYPE:ORACLE DBPATH:\"Sales DB@db1:1521:ORCL\""_s);
  const TSyncCmdParams params = ReadBack(oracleKeys);
  // The kind is decided from the keys alone, before any settings are read.
  EXPECT_EQ(DatabaseKindFromCmdLine(params), TDatabaseKind::Oracle);
  TDatabaseKeySettings oracleBack = oracleDefaults;
  ReadDatabaseKeys(oracleBack, params);
  EXPECT_EQ(oracleBack, oracle);
  // DBTYPE is written even when it equals the defaults' kind, while InterBase defaults write
  // nothing at all. So a missing DBTYPE means InterBase on reading.
  EXPECT_EQ(WriteDatabaseKeys(oracleDefaults, oracleDefaults), u"DBTYPE:ORACLE"_s);
  EXPECT_EQ(WriteDatabaseKeys(defaults, defaults), u""_s);
}

TEST(CmdLineBuilderTest, SyncOutKeysInTheirOrderAndForms) {
  const auto syncOut = With<TSyncOutKeySettings>([](auto& s) {
    s.StreamBufferSize = 1048576;
    s.StartAt = TSyncOutStartAt::sosChangeLogDate;
    s.ChangeLogDate = QDate(2021, 7, 9);
    s.FileNameGenMethod = TSyncOutFileNameGen::sofnFileName;
    s.SyncOutFileName = u"Z\u00FCrich out.tsf"_s;
    s.SyncOutDirectory = u"/srv/sync"_s;
    s.ToGUID = u"<<ALL>>"_s;
    s.MaxPurgeCount = 500;
    s.PurgeDaysPrior = 30;
  });
  // The start date is written as year-month-day without leading zeros (2021-7-9). SYNCOUTDIR
  // precedes SYNCOUTFNAME. TOGUID is quoted although "<<ALL>>" has no blank, whereas
  // SYNCOUTDIR:/srv/sync stays bare.
  EXPECT_EQ(WriteOperationKeys(syncOut),
            u"SYNCOP:OUT BUFFERSIZE:1048576 SYNCOUTSTART:CHLOGDT=2021-7-9 SYNCOUTFNGEN:USEFNAME "
            u"SYNCOUTDIR:/srv/sync SYNCOUTFNAME:\"Z\u00FCrich out.tsf\" TOGUID:\"<<ALL>>\" "
            u"PURGESIZE:500 PURGEDAYS:30"_s);
  // With default settings, the one-argument writer emits only the operation key.
  EXPECT_EQ(WriteOperationKeys(TSyncOutKeySettings{}), u"SYNCOP:OUT"_s);
}

TEST(CmdLineBuilderTest, OperationKeysReadBackToTheSameSettings) {
  const TSyncOutKeySettings syncOuts[] = {
      With<TSyncOutKeySettings>([](auto& s) {
        // The first case mixes a zero buffer size, a change-log date, and a file name with a path,
        // apostrophe and colon.
        s.StreamBufferSize = 0;
        s.StartAt = TSyncOutStartAt::sosChangeLogDate;
        s.ChangeLogDate = QDate(2021, 12, 31);
        s.FileNameGenMethod = TSyncOutFileNameGen::sofnFileName;
        s.SyncOutFileName = u"/srv/O'Brien out/Z\u00FCrich: 1.tsf"_s;
        s.ToGUID = u"{Filiale Nord: 2}"_s;
        s.MaxPurgeCount = 500;
        s.PurgeDaysPrior = 30;
      }),
      With<TSyncOutKeySettings>([](auto& s) {
        s.StartAt = TSyncOutStartAt::sosChangeLogNo;
        s.ChangeLogNo = 42;
        s.FileNameGenMethod = TSyncOutFileNameGen::sofnChangeLogNo;
        s.SyncOutDirectory = u"/srv/sync out/\u00E4"_s;
        s.ToGUID = u"<<ALL>>"_s;
      }),
      With<TSyncOutKeySettings>([](auto& s) {
        // This case leaves ChangeLogNo at its default and names the receiver by number through
        // ToGUIDNo.
        s.StartAt = TSyncOutStartAt::sosChangeLogNo;
        s.ToGUIDNo = 7;
      }),
  };
  for (const auto& syncOut : syncOuts) {
    const QString keys = WriteOperationKeys(syncOut);
    SCOPED_TRACE(keys.toStdString());
    // A default-constructed struct is the right base here, because the one-argument writer omitted
    // exactly the fields equal to such a struct.
    TSyncOutKeySettings readBack;
    ReadOperationKeys(readBack, ReadBack(keys));
    EXPECT_EQ(readBack, syncOut);
  }

  const TSyncInKeySettings syncIns[] = {
      With<TSyncInKeySettings>([](auto& s) {
        s.StreamBufferSize = 65536;
        s.VPKCacheSize = 0;
        s.AfterSyncInFileHandler = TSyncInFileHandler::sifhMoveFile;
        s.RenameFileExtension = u"d\u00F6ne"_s;
        s.MoveToDirectory = u"/srv/sync in/bearbeitet: \u00E4"_s;
        s.FileNameDir = u"/srv/sync in/"_s;
        s.StoreEofRecordsInDatabase = true;
      }),
      With<TSyncInKeySettings>([](auto& s) {
        s.AfterSyncInFileHandler = TSyncInFileHandler::sifhRenameFileExt;
        // An empty rename extension with sifhRenameFileExt must also survive the trip.
        s.RenameFileExtension = u""_s;
        s.FileNameDir = u"/srv/in/O'Brien: 1.tsf"_s;
      }),
  };
  for (const auto& syncIn : syncIns) {
    const QString keys = WriteOperationKeys(syncIn);
    SCOPED_TRACE(keys.toStdString());
    TSyncInKeySettings readBack;
    ReadOperationKeys(readBack, ReadBack(keys));
    EXPECT_EQ(readBack, syncIn);
  }
  // The same FileNameDir field is written under two keys: "/srv/sync in/" comes out as DIRNAME,
  // and a file path as FILENAME (next line).
  EXPECT_TRUE(WriteOperationKeys(syncIns[0]).contains(u"DIRNAME:\"/srv/sync in/\""_s));
  EXPECT_TRUE(WriteOperationKeys(syncIns[1]).contains(u"FILENAME:\"/srv/in/O'Brien: 1.tsf\""_s));

  auto inOut = With<TSyncInOutKeySettings>([&](auto& s) {
    s.StreamBufferSize = 4096;
    s.SyncIn = syncIns[1];
    s.SyncOut = syncOuts[1];
  });
  // The inner Sync In and Sync Out buffer sizes are made equal to the outer one. The round trip
  // below expects all three back as 4096 from a text that starts with BUFFERSIZE:4096.
  inOut.SyncIn.StreamBufferSize = inOut.SyncOut.StreamBufferSize = 4096;
  {
    const QString keys = WriteOperationKeys(inOut);
    SCOPED_TRACE(keys.toStdString());
    // The head of the text shows the sync-in keys starting right after the shared buffer size.
    EXPECT_TRUE(keys.startsWith(u"SYNCOP:INOUT BUFFERSIZE:4096 AFTERSYNCIN:RENAMEEXT"_s));
    TSyncInOutKeySettings readBack;
    ReadOperationKeys(readBack, ReadBack(keys));
    EXPECT_EQ(readBack, inOut);
  }

  const auto initialIn = With<TInitialSyncInKeySettings>(
      [](auto& s) { s.FileNameDir = u"/srv/seed files/Z\u00FCrich: 1.zip"_s; });
  const auto initialOut = With<TInitialSyncOutKeySettings>([](auto& s) {
    // Two new databases are listed, but the writer keeps only the first (checked below).
    s.NewISODatabases = {{u"FILIALE NORD"_s, u"/srv/seed/nord: 1.zip"_s, true},
                         {u"SECOND"_s, u"/second.zip"_s, false}};
  });
  const auto activate =
      With<TSyncActivateKeySettings>([](auto& s) { s.DBTitle = u"O'BRIEN REISEN \u00C4"_s; });
  {
    TInitialSyncInKeySettings readBack;
    ReadOperationKeys(readBack, ReadBack(WriteOperationKeys(initialIn)));
    EXPECT_EQ(readBack, initialIn);
  }
  {
    const QString keys = WriteOperationKeys(initialOut);
    // The first entry gives DBTITLE, ISOFNAME and EXCLUDECCDATA. Both values are quoted because of
    // their blanks.
    EXPECT_EQ(keys,
              u"SYNCOP:INITSYNCOUT DBTITLE:\"FILIALE NORD\" ISOFNAME:\"/srv/seed/nord: 1.zip\" "
              u"EXCLUDECCDATA"_s);
    TInitialSyncOutKeySettings readBack;
    ReadOperationKeys(readBack, ReadBack(keys));
    EXPECT_EQ(readBack.NewISODatabases,
              std::vector<TNewISODatabaseKeySettings>{initialOut.NewISODatabases.front()})
        << "only the first new database is written";
    // With no new database, only the operation key remains.
    EXPECT_EQ(WriteOperationKeys(TInitialSyncOutKeySettings{}), u"SYNCOP:INITSYNCOUT"_s);
  }
  {
    TSyncActivateKeySettings readBack;
    ReadOperationKeys(readBack, ReadBack(WriteOperationKeys(activate)));
    EXPECT_EQ(readBack, activate);
  }
}

// Every value a key can take is written as a text its reader turns back into that value: each
// value is written against defaults holding another, and read over settings holding another.
template <typename TSettings, typename E, std::size_t N>
void ExpectEveryValueReadsBack(const TCmdKeyValue<E> (&table)[N], const QString& key,
                               E TSettings::*field) {
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(table[i].Text.toString().toStdString());
    TSettings other;
    // The base takes the next table entry, wrapping from the last back to index 0, so the tested
    // value always differs from it. For example, with N = 3 and i = 2, other holds table[0]. The
    // writer then cannot omit the key, and a reader that ignored it would leave the wrong value.
    other.*field = table[(i + 1) % N].Value;
    TSettings settings = other;
    settings.*field = table[i].Value;
    // The two-argument writer compares against other, not against a default-constructed struct.
    const QString keys = WriteOperationKeys(settings, other);
    // The key must appear as NAME:Text exactly, unquoted, with the table's text.
    EXPECT_TRUE(keys.contains(key + u':' + table[i].Text.toString())) << keys.toStdString();
    // Reading over other means a reader that skipped the key would leave table[(i + 1) % N], and
    // the check below would fail.
    TSettings readBack = other;
    ReadOperationKeys(readBack, ReadBack(keys));
    EXPECT_EQ(readBack.*field, table[i].Value);
  }
}

TEST(CmdLineBuilderTest, EveryKeyValueReadsBack) {
  // One call per enum-valued key: file-name method, start point and the after-sync-in handler.
  ExpectEveryValueReadsBack(SyncOutFileNameGenValues, u"SYNCOUTFNGEN"_s,
                            &TSyncOutKeySettings::FileNameGenMethod);
  ExpectEveryValueReadsBack(SyncOutStartValues, u"SYNCOUTSTART"_s, &TSyncOutKeySettings::StartAt);
  ExpectEveryValueReadsBack(AfterSyncInValues, u"AFTERSYNCIN"_s,
                            &TSyncInKeySettings::AfterSyncInFileHandler);
}

TEST(CmdLineBuilderTest, TransferKeysReadBackToTheSameSettings) {
  // Only the URL differs from a default-constructed struct, so a URL equal to it is left out of
  // the written keys.
  const auto defaults = With<TWebServiceKeySettings>([](auto& s) {
    s.URL = u"https://sync.example/scripts/Kordosyncwebservice.dll/soap/IKordoSyncService"_s;
  });
  const auto webService = With<TWebServiceKeySettings>([](auto& s) {
    s.WSDL = u"https://ws.example/wsdl?agency=Z\u00FCrich"_s;
    s.URL = u"https://ws.example:8443/soap"_s;
    s.WebServiceName = u"Sync Service"_s;
    s.Port = u"KordoPort"_s;
    s.UserName = u"Agentur O'Brien"_s;
    s.Password = u"p \u00E4:ss'"_s;
    s.LogWSAccessMessages = true;
    s.ProxyHost = u"proxy.local"_s;
    // The proxy user name holds a backslash, a blank and a non-ASCII letter. The proxy password
    // holds a double quote, which is allowed because it is written enciphered.
    s.ProxyUserName = u"dom\\user \u00FC"_s;
    s.ProxyPassword = u"pr\"x y"_s;
    s.ProxyPort = 3128;
  });
  for (const bool forSyncIn : {true, false}) {
    // The third argument picks the head key: SYNCINMETH:WEBSVCMETH for Sync In, SYNCTRANS:WEBSVC
    // otherwise. The keys after it are expected to read back the same either way.
    const QString keys = WriteTransferKeys(webService, defaults, forSyncIn);
    SCOPED_TRACE(keys.toStdString());
    EXPECT_TRUE(keys.startsWith(forSyncIn ? u"SYNCINMETH:WEBSVCMETH "_s : u"SYNCTRANS:WEBSVC "_s));
    // The proxy password appears only as the output of Encipher, under PROXYPWDENCRYPT.
    EXPECT_TRUE(keys.contains(u"PROXYPWDENCRYPT:"_s + Encipher(webService.ProxyPassword)));
    TWebServiceKeySettings readBack = defaults;
    ReadTransferKeys(readBack, ReadBack(keys));
    EXPECT_EQ(readBack, webService);
  }
  // With settings equal to the defaults, only the head key is left.
  EXPECT_EQ(WriteTransferKeys(defaults, defaults, false), u"SYNCTRANS:WEBSVC"_s);

  // Directory transfer: the method keys are dropped on reading; FILENAME/DIRNAME carry the value.
  EXPECT_EQ(WriteDirectoryTransferKeys(u"/srv/in/a.tsf"_s), u"FILEMETH:/srv/in/a.tsf"_s);
  // A value with a blank is quoted, while the file path above stays bare.
  EXPECT_EQ(WriteDirectoryTransferKeys(u"/srv/sync in/"_s), u"DIRMETH:\"/srv/sync in/\""_s);
  // The filter removes FILEMETH, and the quoted program path was never a key, so AUTO is all that
  // remains.
  EXPECT_EQ(ReadBack(WriteDirectoryTransferKeys(u"/srv/in/a.tsf"_s)).Count(), 1) << "only AUTO";
}

TEST(CmdLineBuilderTest, ScheduledTaskCommandLineReadsBack) {
  const auto db = With<TDatabaseKeySettings>([](auto& s) {
    s.UserName = u"SYSDBA"_s;
    s.Password = u"masterkey"_s;
    s.DBPath = u"/data/agency one/main.fdb"_s;
  });
  const auto syncIn = With<TSyncInKeySettings>([](auto& s) { s.FileNameDir = u"/srv/sync in/"_s; });
  // The command line is assembled the way the scheduled task stores it: AUTO, database keys,
  // operation keys and directory transfer key, joined by single blanks and with no program path.
  const QString text = u"AUTO "_s + WriteDatabaseKeys(db, NewInterBase()) + u' ' +
                       WriteOperationKeys(syncIn) + u' ' +
                       WriteDirectoryTransferKeys(syncIn.FileNameDir);
  TSyncCmdParams params(text);
  params.Filter(CommandLineCmdKeys());
  // Each key gets a leading blank. The enciphered password is masked as <xxxx> and the path is
  // quoted again. DBUSERNAME is absent because SYSDBA matches the defaults, and DIRMETH was
  // removed by the filter.
  EXPECT_EQ(MaskedCommandLine(params),
            u" AUTO DBPWDENCRYPT:<xxxx> DBPATH:\"/data/agency one/main.fdb\" SYNCOP:IN "
            u"DIRNAME:\"/srv/sync in/\""_s);
  TDatabaseKeySettings dbBack = NewInterBase();
  // The read starts from the same defaults, and the clear password "masterkey" must come back from
  // the enciphered key.
  ReadDatabaseKeys(dbBack, params);
  EXPECT_EQ(dbBack, db);
}

TEST(CmdLineBuilderTest, RefusesValuesACommandLineCannotCarry) {
  struct TCase {
    const char* Name;
    std::function<QString()> Build;
  };
  // Each case writes one value the command line cannot hold: a double quote in a written-as-is
  // field, or characters beyond 8 bits in a password or proxy user name.
  const TCase cases[] = {
      {"double quote in a path",
       [] {
         return WriteDatabaseKeys(
             With<TDatabaseKeySettings>([](auto& s) { s.DBPath = u"/data/\"x\".fdb"_s; }), {});
       }},
      {"double quote in a receiver",
       [] {
         return WriteOperationKeys(
             With<TSyncOutKeySettings>([](auto& s) { s.ToGUID = u"a\"b"_s; }));
       }},
      {"double quote in a clear web-service password",
       [] {
         return WriteTransferKeys(
             With<TWebServiceKeySettings>([](auto& s) { s.Password = u"p\"w"_s; }), {}, false);
       }},
      {"password beyond 8 bits",
       [] {
         return WriteDatabaseKeys(With<TDatabaseKeySettings>([](auto& s) {
                                    s.Password = u"\u043F\u0430\u0440\u043E\u043B\u044C"_s;
                                  }),
                                  {});
       }},
      {"proxy user beyond 8 bits",
       [] {
         return WriteTransferKeys(
             With<TWebServiceKeySettings>([](auto& s) { s.ProxyUserName = u"\u0141ukasz"_s; }), {},
             true);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every one of these builders must throw Exception rather than return text.
    EXPECT_THROW(c.Build(), Exception);
  }
}

TEST(CmdLineBuilderTest, QuoteIfBlank) {
  EXPECT_EQ(QuoteIfBlank(u"a b"_s), u"\"a b\""_s);
  // A tab is not a blank here, so it is left unquoted.
  EXPECT_EQ(QuoteIfBlank(u"a\tb"_s), u"a\tb"_s) << "only the blank";
  // Empty text stays empty and does not become a pair of quotes.
  EXPECT_EQ(QuoteIfBlank(u""_s), u""_s);
}

}  // namespace
}  // namespace qvpsync
