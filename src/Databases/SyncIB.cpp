#include "Databases/SyncIB.h"

#include "Databases/Firebird/FbAttachment.h"
#include "Databases/KordoIBUtils.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncIB::TSyncIB(TCustomSync* aParent) : TSyncBaseDB(aParent) {
  FUserName = u"SYSDBA"_s;
}

QString TSyncIB::GetActionName() const {
  return u"INTERBASEINFO"_s;
}

QString TSyncIB::GetDatabaseTypeName() const {
  return u"IB"_s;
}

void TSyncIB::DoSetUserName(const QString& value) {
  TSyncBaseDB::DoSetUserName(value.toUpper());
}

void TSyncIB::SetAlias(const QString& value) {
  if (value == FAlias)
    return;
  FAlias = value;
  FDBPath.clear();
  if (value.trimmed().isEmpty())
    return;
  TExtAliasList aliases(TAliasDBType::adtIB,
                        FAliasLocations ? *FAliasLocations : TAliasFileLocations::Default());
  aliases.Refresh();
  const std::optional<TExtAlias> alias = aliases.Find(value);
  if (!alias)
    return;
  TKDDatabaseInfoRecIB facts;
  facts.UserName = UserName();
  facts.ServerPassword = StoredServerPassword();
  ResolveIBProtocol(facts, alias->Path);
  FDBPath = facts.DBName;
}

bool TSyncIB::GetDatabaseOwnsPassword() const {
  if (FDBPath.isEmpty())
    return false;
  try {
    TKDDatabaseInfoRecIB facts;
    ResolveIBProtocol(facts, FDBPath);
    if (UserName() == u"SYSDBA"_s) {
      TFbAttachment sysdba = TFbAttachment::Attach({facts.DBName, u"SYSDBA"_s, Password(), {}});
      ReadIBServerInfo(sysdba);
    }
    TFbAttachment attachment = TFbAttachment::Attach({facts.DBName, UserName(), Password(), {}});
    return DatabaseHasEmbeddedUsers(attachment);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qvpsync
