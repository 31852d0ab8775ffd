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

QVariant ReadValue(TFbStatement& statement, int index) {
  if (statement.IsNull(index))
    return {};
  const unsigned type = statement.Column(index).Type;
  if (type == SQL_TIMESTAMP || type == SQL_TYPE_DATE || type == SQL_TYPE_TIME)
    return statement.AsClockDateTime(index).toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
  return statement.AsVariant(index);
}

}  // namespace

TAuditDatabase::TAuditDatabase(const TAuditConnectParams& params) : FDBPath(params.DBPath) {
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
  FDB->RefreshInfo(FFactory->dmSyncInfo(), connection.GetAgencyNo());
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

bool TAuditDatabase::AllowCC() const { return FDB->AllowCC(); }

const TAuditTableRows& TAuditDatabase::Rows(const QString& tableName) {
  const auto found = FRows.find(tableName);
  if (found != FRows.end())
    return found->second;
  TFbTransaction* transaction = IBConnection(*FFactory).Session().Transaction();
  TFbStatement statement(*transaction, u"SELECT * FROM "_s + tableName, TFbParamStyle::Positional);
  TAuditTableRows rows;
  for (int i = 0; i < statement.ColumnCount(); ++i)
    rows.Columns.append(statement.Column(i).Alias.trimmed().toUpper());
  const int agencyIndex = rows.ColumnIndex(u"AGENCY_LINKNO"_s);
  rows.HasAgency = agencyIndex >= 0;
  statement.Open();
  while (statement.Fetch()) {
    TAuditRow row;
    row.Values.reserve(static_cast<std::size_t>(statement.ColumnCount()));
    for (int i = 0; i < statement.ColumnCount(); ++i)
      row.Values.push_back(ReadValue(statement, i));
    if (agencyIndex >= 0)
      row.Agency = row.Values[static_cast<std::size_t>(agencyIndex)].toInt();
    rows.Rows.push_back(std::move(row));
  }
  return FRows.emplace(tableName, std::move(rows)).first->second;
}

}  // namespace qvpsync
