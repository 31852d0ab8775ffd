#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbStatement.h"
#include "Databases/Firebird/FbTransaction.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "schema/MetaDataLoader.h"
#include "schema/SyncMetadata.h"
#include "schema/dmMetaData.h"
#include "syncfile/SyncRecordBlocks.h"
#include "syncfile/SyncStreamReader.h"
#include "syncout/SyncOutFieldList.h"
#include "syncout/SyncOutRun.h"
#include "syncout/TempStreamsToWriter.h"
#include "syncout/dmSyncOut.h"
#include "support/FirebirdFactoryTest.h"
#include "support/Printers.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// One record entry of a receiver's table stream, with its block taken apart.
struct TRecord {
  std::int32_t LogNo = 0;
  TOpType Op = TOpType::sfopNone;
  bool KeyOnly = false;
  TSyncKeyBlock Key;        // deletes and key-only inserts and updates
  TSyncDataBlock Data;      // inserts and updates with data
};

class TempStreamsToWriterTest : public TFirebirdFactoryTest {
protected:
  QString Variant() const override { return u"activated"_s; }

  void TearDown() override {
    FRun.reset();
    FMeta.reset();
    TFirebirdFactoryTest::TearDown();
  }

  TFbAttachment ConnectAgent() const {
    const QString password = qEnvironmentVariable("FB_AGENT1_PASSWORD");
    return Connect(u"AGENT1"_s, password.isEmpty() ? u"agent1pw"_s : password);
  }

  static std::int64_t Exec(TFbTransaction& transaction, const QString& sql) {
    TFbStatement statement(transaction, sql);
    return statement.Execute();
  }
  static int InsertReturning(TFbTransaction& transaction, const QString& sql) {
    TFbStatement statement(transaction, sql);
    statement.Execute();
    return statement.AsInteger(0);
  }

  // Opens the database as SYSDBA and reads its sync metadata from the catalogue.
  void OpenWithMetaData() {
    OpenAsSYSDBA();
    FDB->RefreshInfo(FFactory->dmSyncInfo(), Conn().GetAgencyNo());
    FMeta = CreateSyncMetaData(nullptr, FDB->DatabaseTypeName());
    FMeta->SetDatabaseInfo(MetaDataDBInfoFrom(*FDB));
    FMeta->SetdmMetaData(FFactory->dmMetaData());
    FMeta->LoadFromDatabase();
  }

  // Marks the logged changes as taken by this run, opens the database as Sync Out does and walks
  // the table's change query from number 0 for the receivers.
  void Extract(const QString& tableName, std::vector<TSyncOutReceiverStreams*> receivers,
               int startLogNo = 0) {
    ExecSql(u"UPDATE SYNCCHANGELOG SET PROCESSED=-1 WHERE PROCESSED=0"_s);
    OpenWithMetaData();
    TSyncOutDatabaseFacts facts;
    facts.AgencyNo = 0;
    facts.GuidNos = {1, 2, 3};
    FRun = std::make_unique<TSyncOutRun>(facts, FFactory->dmSyncOut(), FTemp.path(), 1 << 20,
                                         std::move(receivers));
    TTempStreamsToWriter writer(*FRun, *FMeta->FindSyncTable(tableName));
    writer.ProcessTable(startLogNo);
    FDefinition = FMeta->FindSyncTable(tableName)->ToStreamTableDef();
  }

  // The records of one of a receiver's table streams, in stream order.
  std::vector<TRecord> Records(TSyncTablesStreamWriterList& list, const QString& tableName,
                               const TSyncKeyLayout& layout) {
    std::vector<TRecord> records;
    TSyncTableStreamWriter* stream = list.GetStreamByTablename(tableName);
    if (!stream)
      return records;
    QFile file(stream->FileName());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    TSyncStreamReader reader(&file);
    while (!reader.AtEnd()) {
      TRecord record;
      EXPECT_TRUE(reader.ReadBoolean());
      record.LogNo = reader.ReadInteger();
      EXPECT_EQ(reader.ReadString(), tableName);
      record.Op = OpTypeFromByte(reader.ReadByte());
      if (OpTypeHasKeyOnlyFlag(record.Op))
        record.KeyOnly = reader.ReadBoolean();
      QByteArray bytes = reader.ReadBytes(reader.ReadBlockLength(), u"block");
      QBuffer block(&bytes);
      block.open(QIODevice::ReadOnly);
      TSyncStreamReader blockReader(&block);
      if (record.KeyOnly || !OpTypeHasKeyOnlyFlag(record.Op))
        record.Key = ReadKeyBlock(blockReader, layout);
      else
        record.Data = ReadDataBlock(blockReader, FDefinition);
      ExpectBlockEnd(blockReader, u"record");
      records.push_back(record);
    }
    return records;
  }

  QString Value(const TRecord& record, const QString& field) const {
    const qsizetype index = FDefinition.IndexOfField(field);
    if (index < 0)
      return u"<no field>"_s;
    const auto* value = std::get_if<TSyncValue>(&record.Data[index]);
    if (!value || value->IsNull())
      return u"<null>"_s;
    return value->Code() == 1 ? value->AsString() : QString::number(value->AsInteger());
  }

  QTemporaryDir FTemp;
  std::unique_ptr<TSyncMetaData> FMeta;
  std::unique_ptr<TSyncOutRun> FRun;
  TSyncStreamTableDef FDefinition;
};

TSyncKeyLayout ProfileLayout() {
  TSyncKeyLayout layout;
  layout.UsesGenerator = true;
  layout.KeyLinksToGeneratorTable = {false};
  return layout;
}

// The merge rules on a table with a generator: an insert with later updates is one insert with
// the current data and the last log number; inserted-then-deleted is a key-only insert and a
// delete; updated-then-deleted is a delete only; a change is not sent back to where it came
// from; a receiver gets nothing below its start number.
TEST_F(TempStreamsToWriterTest, MergesChangesOfARecordPerReceiver) {
  int alpha = 0, beta = 0, gamma = 0;
  {
    TFbAttachment agent = ConnectAgent();
    TFbTransaction t1(agent);
    alpha = InsertReturning(t1, u"INSERT INTO PROFILE (LASTNAME) VALUES ('Alpha') RETURNING PROFILENO"_s);
    beta = InsertReturning(t1, u"INSERT INTO PROFILE (LASTNAME) VALUES ('Beta') RETURNING PROFILENO"_s);
    gamma = InsertReturning(t1, u"INSERT INTO PROFILE (LASTNAME) VALUES ('Gamma') RETURNING PROFILENO"_s);
    t1.Commit();
    TFbTransaction t2(agent);
    Exec(t2, u"UPDATE PROFILE SET FIRSTNAME='Ann' WHERE PROFILENO=%1"_s.arg(alpha));
    Exec(t2, u"UPDATE PROFILE SET FIRSTNAME='Anna' WHERE PROFILENO=%1"_s.arg(alpha));
    Exec(t2, u"DELETE FROM PROFILE WHERE PROFILENO=%1"_s.arg(beta));
    Exec(t2, u"UPDATE PROFILE SET FIRSTNAME='Gus' WHERE PROFILENO=%1"_s.arg(gamma));
    Exec(t2, u"DELETE FROM PROFILE WHERE PROFILENO=%1"_s.arg(gamma));
    t2.Commit();
  }
  // Gamma's insert was exported long ago and purged; Beta's changes came from copy 2.
  ExecSql(u"DELETE FROM SYNCCHANGELOG WHERE LOCAL_RECNO1=%1 AND LOGACTION='I'"_s.arg(gamma));
  ExecSql(u"UPDATE SYNCCHANGELOG SET SOURCE_DBGUIDNO=2 WHERE LOCAL_RECNO1=%1"_s.arg(beta));
  const int lastAlphaLog = static_cast<int>(QueryInt(
      u"SELECT MAX(SYNCCHANGELOGNO) FROM SYNCCHANGELOG WHERE LOCAL_RECNO1=%1 AND SYNCTABLEID_LINKNO=1"_s.arg(alpha)));

  TSyncOutReceiverStreams copy2{2, 0, {}, {}, {}};
  TSyncOutReceiverStreams copy3{3, 0, {}, {}, {}};
  TSyncOutReceiverStreams late{4, lastAlphaLog + 1, {}, {}, {}};
  Extract(u"PROFILE"_s, {&copy2, &copy3, &late});

  const auto inserts3 = Records(copy3.InsertStreams, u"PROFILE"_s, ProfileLayout());
  ASSERT_EQ(inserts3.size(), 2u);
  EXPECT_EQ(inserts3[0].LogNo, lastAlphaLog);
  EXPECT_FALSE(inserts3[0].KeyOnly);
  EXPECT_EQ(Value(inserts3[0], u"LASTNAME"_s), u"Alpha"_s);
  EXPECT_EQ(Value(inserts3[0], u"FIRSTNAME"_s), u"Anna"_s);
  EXPECT_EQ(Value(inserts3[0], u"CREATE_DBGUIDNO"_s), u"1"_s);
  EXPECT_EQ(Value(inserts3[0], u"CREATE_RECNO1"_s), QString::number(alpha));
  EXPECT_TRUE(inserts3[1].KeyOnly);  // Beta: inserted and deleted
  EXPECT_EQ(inserts3[1].Key.Integers, (QList<std::int32_t>{1, beta}));

  const auto deletes3 = Records(copy3.DeleteStreams, u"PROFILE"_s, ProfileLayout());
  ASSERT_EQ(deletes3.size(), 2u);
  EXPECT_EQ(deletes3[0].Op, TOpType::sfopDelete);
  EXPECT_EQ(deletes3[0].Key.Integers, (QList<std::int32_t>{1, beta}));
  EXPECT_EQ(deletes3[1].Key.Integers, (QList<std::int32_t>{1, gamma}));
  EXPECT_TRUE(deletes3[1].Key.SyncModDateTimeUtc.has_value());
  // Gamma was updated, then deleted: no update at all.
  EXPECT_TRUE(Records(copy3.UpdateStreams, u"PROFILE"_s, ProfileLayout()).empty());

  // Copy 2 does not get Beta back.
  const auto inserts2 = Records(copy2.InsertStreams, u"PROFILE"_s, ProfileLayout());
  ASSERT_EQ(inserts2.size(), 1u);
  EXPECT_EQ(Value(inserts2[0], u"LASTNAME"_s), u"Alpha"_s);
  const auto deletes2 = Records(copy2.DeleteStreams, u"PROFILE"_s, ProfileLayout());
  ASSERT_EQ(deletes2.size(), 1u);
  EXPECT_EQ(deletes2[0].Key.Integers, (QList<std::int32_t>{1, gamma}));

  // The late receiver starts after Alpha's last change.
  EXPECT_TRUE(Records(late.InsertStreams, u"PROFILE"_s, ProfileLayout()).empty());
  EXPECT_EQ(Records(late.DeleteStreams, u"PROFILE"_s, ProfileLayout()).size(), 2u);

  // The definition was written once, and the run knows the highest number it met.
  ASSERT_NE(FRun->TableHeaderStreams().GetStreamByTablename(u"PROFILE"_s), nullptr);
  EXPECT_EQ(FRun->TableHeaderStreams().Count(), 1);
  EXPECT_EQ(FRun->EndLogNo(), QueryInt(u"SELECT MAX(SYNCCHANGELOGNO) FROM SYNCCHANGELOG"_s));
}

// A key of a table without generator that links to a row deleted meanwhile: the identity comes
// from the extra delete join, else from the change log's delete entry; without either the record
// cannot be keyed and is skipped.
TEST_F(TempStreamsToWriterTest, KeysOfDeletedLinkedRowsComeFromTheChangeLog) {
  struct TCase {
    const char* Name;
    const char* Prepare;  // SQL on Beta's delete entry (%1: Beta's number), or empty
    bool Written;
  };
  const TCase cases[] = {
      {"extra delete join", "", true},
      {"change-log lookup",
       "UPDATE SYNCCHANGELOG SET SYNCCHANGELOGNO=-5 WHERE SYNCTABLEID_LINKNO=1 AND LOGACTION='D' AND LOCAL_RECNO1=%1",
       true},
      {"missing link", "DELETE FROM SYNCCHANGELOG WHERE SYNCTABLEID_LINKNO=1 AND LOGACTION='D' AND LOCAL_RECNO1=%1",
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    int alpha = 0, beta = 0;
    {
      TFbAttachment agent = ConnectAgent();
      TFbTransaction t1(agent);
      alpha = InsertReturning(t1, u"INSERT INTO PROFILE (LASTNAME) VALUES ('Alpha') RETURNING PROFILENO"_s);
      beta = InsertReturning(t1, u"INSERT INTO PROFILE (LASTNAME) VALUES ('Beta') RETURNING PROFILENO"_s);
      Exec(t1, u"INSERT INTO PROFILEPASSENGER (PROFILE_LINKNO, PASSENGER_LINKNO) VALUES (%1, %2)"_s.arg(alpha).arg(beta));
      t1.Commit();
      TFbTransaction t2(agent);
      Exec(t2, u"DELETE FROM PROFILEPASSENGER WHERE PROFILE_LINKNO=%1"_s.arg(alpha));
      Exec(t2, u"DELETE FROM PROFILE WHERE PROFILENO=%1"_s.arg(beta));
      t2.Commit();
    }
    if (*c.Prepare)
      ExecSql(QString::fromUtf8(c.Prepare).arg(beta));
    TSyncOutReceiverStreams copy2{2, 1, {}, {}, {}};
    Extract(u"PROFILEPASSENGER"_s, {&copy2}, 1);

    TSyncKeyLayout layout;
    layout.KeyLinksToGeneratorTable = {true, true};
    const auto inserts = Records(copy2.InsertStreams, u"PROFILEPASSENGER"_s, layout);
    const auto deletes = Records(copy2.DeleteStreams, u"PROFILEPASSENGER"_s, layout);
    if (!c.Written) {
      EXPECT_TRUE(inserts.empty());
      EXPECT_TRUE(deletes.empty());
      continue;
    }
    const QList<std::int32_t> key{1, alpha, 1, beta};
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_TRUE(inserts[0].KeyOnly);
    EXPECT_EQ(inserts[0].Key.Integers, key);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].Key.Integers, key);
  }
}

// A change-log row whose record claims an identity number no copy of the group has is refused
// with the row's number, the table and the reason.
TEST_F(TempStreamsToWriterTest, UnknownIdentityNumberRefusesTheRow) {
  int alpha = 0;
  {
    TFbAttachment agent = ConnectAgent();
    TFbTransaction t1(agent);
    alpha = InsertReturning(t1, u"INSERT INTO PROFILE (LASTNAME) VALUES ('Alpha') RETURNING PROFILENO"_s);
    t1.Commit();
  }
  const int insertLog = static_cast<int>(QueryInt(u"SELECT MAX(SYNCCHANGELOGNO) FROM SYNCCHANGELOG"_s));
  ExecSql(u"UPDATE PROFILE SET CREATE_DBGUIDNO=9 WHERE PROFILENO=%1"_s.arg(alpha));
  TSyncOutReceiverStreams copy2{2, 0, {}, {}, {}};
  try {
    Extract(u"PROFILE"_s, {&copy2});
    FAIL() << "no error";
  } catch (const ESyncOutError& e) {
    EXPECT_EQ(e.MsgNo(), 124);
    EXPECT_EQ(e.Message(), u"SYNCCHANGELOG record #%1 for PROFILE is invalid.\r\nReason: "
                           u"PROFILE.CREATE_DBGUIDNO is not valid (Value=\"9\")."_s.arg(insertLog));
  }
}

// The column aliases of a table's change query, in select order.
QStringList ChangeQueryColumns(const TSyncTableDef& table) {
  QStringList sql;
  table.BuildSelectSQLForTableUsingVPK(sql);
  QStringList columns;
  for (qsizetype i = 1; i < sql.size() && sql[i] != u"FROM"_s; ++i) {
    QString line = sql[i];
    if (line.endsWith(u','))
      line.chop(1);
    columns.append(line.section(u' ', -1));
  }
  return columns;
}

QString Describe(const QList<TSyncOutField>& fields) {
  QStringList lines;
  for (const TSyncOutField& f : fields)
    lines.append(u"%1;%2;%3;%4"_s.arg(f.FFieldName).arg(f.FFieldType).arg(f.FFieldSize).arg(f.FSpecialRuleName));
  return lines.join(u' ');
}

// The field lists of representative tables from their real change queries: CONTROL's four values
// in the order the composites need (the fixture declares CONTROLNAME after NUMERICVALUE), a link
// to a table with a generator as the linked identity, a link to a more-fields category and the
// category's own key with the category rule; change-log and agency columns never go in.
TEST_F(TempStreamsToWriterTest, FieldListsFollowTheSpecialRules) {
  OpenWithMetaData();
  const TSyncTableDef& profile = *FMeta->FindSyncTable(u"PROFILE"_s);
  const QString lp = FMeta->FindSyncTable(u"PROFMOREFIELD"_s)->FindField(u"PROFILE_LINKNO")->LinkFieldPrefix();
  const std::pair<QString, QString> cases[] = {
      {u"CONTROL"_s,
       u"CONTROLNO;3;4; CONTROLNAME;1;80;CONTROLNAME CONTROLID;3;4; NUMERICVALUE;3;4;CONTROLNUMERIC "
       u"BLOBVALUE;15;8;CONTROLBLOB CREATE_DBGUIDNO;3;0; CREATE_RECNO1;3;0; SYNCMODDATETIME;11;8;"_s},
      {u"PROFMOREFIELD"_s,
       u"PROFMOREFIELDNO;3;4; %1_CREATE_DBGUIDNO;3;0; %1_CREATE_RECNO1;3;0; "
       u"MOREFIELDCAT_LINKNO;3;4;MOREFIELDCATNO FIELDVALUE;1;80; CREATE_DBGUIDNO;3;0; CREATE_RECNO1;3;0; "
       u"SYNCMODDATETIME;11;8;"_s.arg(lp)},
      {u"MOREFIELDCAT"_s, u"MOREFIELDCATNO;3;4;MOREFIELDCATNO CATNAME;1;40; SYNCMODDATETIME;11;8;"_s},
  };
  for (const auto& [table, expected] : cases) {
    SCOPED_TRACE(table.toStdString());
    const TSyncTableDef& def = *FMeta->FindSyncTable(table);
    EXPECT_EQ(Describe(BuildSyncOutFieldList(def, ChangeQueryColumns(def))), expected);
  }
  // A column list in another order still puts CONTROL's values in theirs.
  const TSyncTableDef& control = *FMeta->FindSyncTable(u"CONTROL"_s);
  const auto shuffled = BuildSyncOutFieldList(
      control, {u"BLOBVALUE"_s, u"NUMERICVALUE"_s, u"SCL_LOGACTION"_s, u"CONTROLID"_s, u"CONTROLNAME"_s});
  EXPECT_EQ(Describe(shuffled),
            u"CONTROLNAME;1;80;CONTROLNAME CONTROLID;3;4; NUMERICVALUE;3;4;CONTROLNUMERIC BLOBVALUE;15;8;CONTROLBLOB"_s);
  EXPECT_THROW(BuildSyncOutFieldList(control, {u"CONTROLNAME"_s, u"CONTROLID"_s}), EDeveloperException);
  EXPECT_FALSE(Describe(BuildSyncOutFieldList(profile, ChangeQueryColumns(profile))).contains(u"SCL_"_s));
}

}  // namespace
}  // namespace qvpsync
