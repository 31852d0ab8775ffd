/*
 * Describes an InterBase/Firebird database by an alias or a path. SetAlias looks the alias up in
 * the alias files and turns it into the stored path. GetDatabaseOwnsPassword attaches to that path
 * to ask whether the database keeps its own logins. The answer is cached under a mutex, keyed by
 * path, user and password.
 */
#include "Databases/SyncIB.h"

#include "Databases/Firebird/FbAttachment.h"
#include "Databases/KordoIBUtils.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncIB::TSyncIB(TCustomSync* aParent) : TSyncBaseDB(aParent) {
  // Stored directly rather than through DoSetUserName, so the upper-casing there is bypassed; the
  // literal is already upper case.
  FUserName = u"SYSDBA"_s;
}

QString TSyncIB::GetActionName() const {
  return u"INTERBASEINFO"_s;
}

QString TSyncIB::GetDatabaseTypeName() const {
  return u"IB"_s;
}

void TSyncIB::DoSetUserName(const QString& value) {
  // Upper-cased before storing, e.g. "sysdba" becomes "SYSDBA", so the cached answer's User
  // compares equal whatever case the caller typed.
  TSyncBaseDB::DoSetUserName(value.toUpper());
}

void TSyncIB::SetAlias(const QString& value) {
  // An unchanged alias returns before the alias files are read again, so edited files are only
  // picked up by a different alias.
  if (value == FAlias)
    return;
  FAlias = value;
  // Cleared before any lookup, so a blank alias, an unknown one or one that returns early below
  // leaves DBPath empty rather than the previous alias's path.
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
  // The alias's path is passed through ResolveIBProtocol with the current user and stored server
  // password, and its resulting DBName becomes DBPath.
  ResolveIBProtocol(facts, alias->Path);
  FDBPath = facts.DBName;
}

bool TSyncIB::GetDatabaseOwnsPassword() const {
  if (FDBPath.isEmpty())
    return false;
  {
    std::lock_guard lock(FOwnsPasswordMutex);
    // The cache counts only while path, user and password all match; changing any one of them
    // forces a new attachment.
    if (FOwnsPassword && FOwnsPassword->Path == FDBPath && FOwnsPassword->User == UserName() &&
        FOwnsPassword->Password == Password())
      return FOwnsPassword->Owns;
  }
  // The mutex is released before attaching, so a slow attach never blocks another caller's cache
  // check; two callers may then both attach, and the later one's answer is kept.
  try {
    TKDDatabaseInfoRecIB facts;
    ResolveIBProtocol(facts, FDBPath);
    // The server's facts (which refuse a server too old for this program) are read by the
    // question itself, on the same attachment.
    TFbAttachment attachment = TFbAttachment::Attach({facts.DBName, UserName(), Password(), {}});
    const bool owns = DatabaseHasEmbeddedUsers(attachment);
    std::lock_guard lock(FOwnsPasswordMutex);
    FOwnsPassword = TOwnsPasswordAnswer{FDBPath, UserName(), Password(), owns};
    return owns;
  } catch (const std::exception&) {
    // Returns without writing the cache, so the next call tries to attach again.
    return false;
  }
}

}  // namespace qvpsync
