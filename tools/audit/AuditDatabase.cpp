#include "AuditDatabase.h"

#include <ibase.h>

#include "Databases/Firebird/FbStatement.h"
#include "Databases/SyncDBConnectionFD.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "schema/MetaDataLoader.h"
#include "schema/SyncMetadata.h"
#include "schema/dmMetaData.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

TdmSyncDBConnectionFDIB& IBConnection(TSyncDMFactoryBase& factory) {
  auto* connection = dynamic_cast<TdmSyncDBConnectionFDIB*>(&factory.ConnectionDM());
  if (!connection)
    throw EDeveloperException(u"The audit opens InterBase/Firebird databases only."_s);
  return *connection;
}

// Blobs up to this size come inline with their row: reading a blob on its own costs several round
// trips to the server, which would make the reading of a large table wait on the network.
constexpr int InlineBlobBytes = 4000;

// One column of the table as selected: its value, and for a blob the short form of it (-1: none).
struct TSelectedColumn {
  QString Name;
  int Index = -1;
  int InlineIndex = -1;
  bool TextBlob = false;
};

QVariant ReadValue(TFbStatement& statement, const TSelectedColumn& column) {
  if (statement.IsNull(column.Index))
    return {};
  if (column.InlineIndex >= 0) {
    if (!statement.IsNull(column.InlineIndex))
      return column.TextBlob ? QVariant(statement.AsString(column.InlineIndex))
                             : QVariant(statement.AsBytes(column.InlineIndex));
    return column.TextBlob ? QVariant(statement.AsString(column.Index))
                           : QVariant(statement.AsBytes(column.Index));
  }
  const unsigned type = statement.Column(column.Index).Type;
  if (type == SQL_TIMESTAMP || type == SQL_TYPE_DATE || type == SQL_TYPE_TIME)
    return statement.AsClockDateTime(column.Index).toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
  return statement.AsVariant(column.Index);
}

// The identity text of an agency of a centralized database (AGENCY names its own number); empty
// when it has none.
QString AgencyOwnGuid(TFbTransaction& transaction, int agency) {
  TFbStatement statement(transaction,
                         u"SELECT S.DBGUID FROM AGENCY A JOIN SYNCDBGUID S ON "
                         u"S.AGENCY_LINKNO=A.AGENCYNO AND S.SYNCDBGUIDNO=A.SYNCDBGUIDNO_PTR "
                         u"WHERE A.AGENCYNO=?"_s,
                         TFbParamStyle::Positional);
  statement.SetParam(0, agency);
  statement.Open();
  return statement.Fetch() ? statement.AsString(0).trimmed() : QString();
}

}  // namespace

TAuditDatabase::TAuditDatabase(const TAuditConnectParams& params)
    : FDBPath(params.DBPath), FAgency(params.Agency) {
  FDB = CreateSync<TSyncIB>(nullptr);
  FDB->SetUserName(params.UserName);
  FDB->SetPassword(params.Password);
  FDB->SetDBPath(params.DBPath);
  FFactory = CreateDMFactory(FDB.get());
  TdmSyncDBConnectionFDIB& connection = IBConnection(*FFactory);
  // Attached directly rather than through Connect(): an operation's connect also makes sure the
  // server has the program's own login and may create it, and an audit must change nothing.
  connection.SetLoginUser(params.UserName);
  connection.Session().Attach(
      {connection.ConnectionDatabase(), params.UserName, params.Password, u"KORDO_USER"_s});
  connection.SetSnapShotTransaction();
  connection.StartTransaction();
  FMultiAgency = connection.IsMultiAgencyDatabase();
  if (FAgency && FMultiAgency)
    FDB->SetMyGUID(AgencyOwnGuid(*connection.Session().Transaction(), *FAgency));
  FDB->RefreshInfo(FFactory->dmSyncInfo(), FAgency ? FAgency : connection.GetAgencyNo());
  // From the catalogue every time: a cache file of this machine may be older than the database.
  FMetaData = CreateSyncMetaData(nullptr, FDB->DatabaseTypeName());
  FMetaData->SetDatabaseInfo(MetaDataDBInfoFrom(*FDB));
  FMetaData->SetdmMetaData(dmMetaData(*FFactory));
  FMetaData->LoadFromDatabase();
}

TAuditDatabase::~TAuditDatabase() {
  if (FFactory) {
    TdmSyncDBConnection& connection = FFactory->ConnectionDM();
    try {
      connection.RollbackTransaction();
      connection.Disconnect();
    } catch (const std::exception&) {
      // Only reads happened; the server drops what is left when the attachment goes.
    }
  }
  FMetaData.reset();
  FFactory.reset();
}

bool TAuditDatabase::AllowCC() const {
  return FDB->AllowCC();
}

const TAuditTableRows& TAuditDatabase::Rows(const QString& tableName) {
  const auto found = FRows.find(tableName);
  if (found != FRows.end())
    return found->second;
  TFbTransaction* transaction = IBConnection(*FFactory).Session().Transaction();
  std::vector<TSelectedColumn> columns;
  QStringList selectList;
  {
    const TFbStatement probe(*transaction, u"SELECT * FROM "_s + tableName,
                             TFbParamStyle::Positional);
    for (int i = 0; i < probe.ColumnCount(); ++i) {
      TSelectedColumn column;
      column.Name = probe.Column(i).Alias.trimmed().toUpper();
      column.Index = static_cast<int>(selectList.size());
      selectList.append(column.Name);
      columns.push_back(column);
    }
    for (int i = 0; i < probe.ColumnCount(); ++i) {
      if (probe.Column(i).Type != SQL_BLOB)
        continue;
      TSelectedColumn& column = columns[static_cast<std::size_t>(i)];
      column.TextBlob = probe.Column(i).SubType == 1;
      column.InlineIndex = static_cast<int>(selectList.size());
      selectList.append(
          u"CASE WHEN OCTET_LENGTH(%1) <= %2 THEN CAST(%1 AS VARCHAR(%2)%3) END"_s.arg(
              column.Name, QString::number(InlineBlobBytes),
              column.TextBlob ? QString() : u" CHARACTER SET OCTETS"_s));
    }
  }
  TFbStatement statement(*transaction,
                         u"SELECT %1 FROM %2"_s.arg(selectList.join(u", "_s), tableName),
                         TFbParamStyle::Positional);
  TAuditTableRows rows;
  for (const TSelectedColumn& column : columns)
    rows.AddColumn(column.Name);
  const int agencyIndex = rows.ColumnIndex(u"AGENCY_LINKNO"_s);
  rows.HasAgency = agencyIndex >= 0;
  statement.Open();
  while (statement.Fetch()) {
    TAuditRow row;
    row.Values.reserve(columns.size());
    for (const TSelectedColumn& column : columns)
      row.Values.push_back(ReadValue(statement, column));
    if (agencyIndex >= 0)
      row.Agency = row.Values[static_cast<std::size_t>(agencyIndex)].toInt();
    rows.Rows.push_back(std::move(row));
  }
  return FRows.emplace(tableName, std::move(rows)).first->second;
}

}  // namespace qvpsync
