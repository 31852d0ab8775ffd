/*
 * Implements the shared settings and database-information parts of a CRM database object: the
 * password choice, the cache options, the refused login name, the settings checks, and refreshing
 * and clearing the database information. RefreshInfo wraps LoadDatabaseInfo with run-report calls,
 * and ClearDatabaseInfo resets the information fields it fills.
 */
#include "Databases/SyncBaseDB.h"

#include "base/FormatMsg.h"
#include "log/BaseLog.h"
#include "log/RunReport.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncBaseDB::TSyncBaseDB(TCustomSync* aParent)
    : TCustomSync(aParent), FGuidList(std::make_unique<TSyncGUIDList>()) {}

TSyncBaseDB::~TSyncBaseDB() = default;

QString TSyncBaseDB::ServerPassword() const {
  return DatabaseOwnsPassword() ? FServerPassword : FPassword;
}

void TSyncBaseDB::SetUseCacheFile(bool value) {
  FUseCacheFile = value;
  if (!value) {
    FRefreshCache = false;
    FCustomCache.clear();
  }
}

void TSyncBaseDB::DoSetUserName(const QString& value) {
  // The check is made after trimming and without case, so " syncuser " is refused too; an accepted
  // value is stored untrimmed.
  if (value.trimmed().compare(u"SYNCUSER"_s, Qt::CaseInsensitive) == 0)
    RaiseError(FormatMsg(u"Cannot connect as %1."_s, u"SYNCUSER"_s), CannotConnectErrorCode);
  FUserName = value;
}

// RaiseError is noreturn, so the throw covers both the case with no log and a log whose
// AddErrorAndRaise returns.
void TSyncBaseDB::RaiseError(const QString& message, int msgNo) const {
  if (Log())
    Log()->AddErrorAndRaise(ActionName(), message, msgNo);
  throw ELogExceptionError(message, msgNo);
}

bool TSyncBaseDB::SettingsAreValid(QStringList& errors) {
  // Validity depends on whether this call added errors, so errors already in the list do not make
  // these settings invalid.
  const qsizetype before = errors.size();
  TCustomSync::SettingsAreValid(errors);
  if (UserName().isEmpty())
    errors.append(u"Database UserName cannot be blank"_s);
  if (Password().isEmpty())
    errors.append(u"Database Password cannot be blank"_s);
  // The path counts as blank only when both the path and its title are empty.
  if (DBPath().isEmpty() && DBPathTitle().isEmpty())
    errors.append(u"Database path cannot be blank"_s);
  return errors.size() == before;
}

void TSyncBaseDB::RefreshInfo(TdmSyncInfo* dmSyncInfo, std::optional<int> agencyNo) {
  TRunReport* report = RunReportOf(Log());
  if (report)
    report->SetDatabase(DBPath(), agencyNo);
  LoadDatabaseInfo(dmSyncInfo, agencyNo);
  if (report && FMyGUIDInfo)
    report->SetIdentity({FMyGUIDInfo->Guid(), FMyGUIDInfo->GuidNo(), FMyGUIDInfo->Alias(),
                         FMyGUIDInfo->IsPrimary()});
}

// LoadDatabaseInfo is defined in Databases/DatabaseInfo.cpp with the checks it makes.

void TSyncBaseDB::ClearDatabaseInfo() {
  FInfo = {};
  FInterfaceIDDefaultValid = false;
  FActiveGUIDList.clear();
  // FMyGUIDInfo points to an item of FGuidList, so it is reset before the list is cleared.
  FMyGUIDInfo = nullptr;
  FGuidList->Clear();
}

}  // namespace qvpsync
