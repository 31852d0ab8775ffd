/*
 * Reads an initial sync file's settings from its archive comment as the ini section "General" and
 * checks them. Both loaders clear first, so a failed or partial read never mixes with the values
 * of an earlier file. Missing integers become -1 and missing identities become null. Both Valid
 * methods append to the caller's list and report success by whether the list grew, so one call
 * collects every mismatch instead of stopping at the first.
 */
#include "initialsync/SyncExportFileValidator.h"

#include <QFileInfo>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/ProgramVersion.h"
#include "base/SyncLists.h"
#include "initialsync/InitialSyncSettingsFile.h"
#include "syncfile/SyncZipper.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// An identity read from the file; null when the file names none.
std::unique_ptr<TSyncGuidItem> ReadIdentity(const TIniSection& ini, const QString& noKey,
                                            const QString& guidKey, const QString& aliasKey) {
  // An identity exists when either its number key or its text key is present; only when both are
  // absent is it null, which the checks report as missing information.
  if (!ini.Contains(noKey) && !ini.Contains(guidKey))
    return nullptr;
  auto item = std::make_unique<TSyncGuidItem>();
  // A missing number reads as -1 here.
  item->SetGuidNo(ini.IntValue(noKey, -1));
  item->SetGuid(ini.Value(guidKey));
  if (!aliasKey.isEmpty())
    item->SetAlias(ini.Value(aliasKey));
  // The comment carries none of these flags, so every identity read from it gets a fixed false for
  // each.
  item->SetIsActive(false);
  item->SetIsPrimary(false);
  item->SetAllowCC(false);
  item->SetIsQVO(false);
  return item;
}

}  // namespace

TSyncExportFileValidator::TSyncExportFileValidator() = default;
TSyncExportFileValidator::~TSyncExportFileValidator() = default;

void TSyncExportFileValidator::Clear() {
  FSyncVerNo = -1;
  FLastSYNCLogNo = -1;
  FQVPVersion.clear();
  FZNWVersion.clear();
  FDBHasOwnPassword = false;
  FDBPasswordExists = false;
  FExportFromGUIDInfo.reset();
  FExportToGUIDInfo.reset();
  FDateTimeCreated = QDateTime();
}

void TSyncExportFileValidator::LoadFromFile(const QString& fileName) {
  // Clearing comes before the existence check, so a missing file leaves no values from an earlier
  // load behind.
  Clear();
  if (!QFileInfo(fileName).isFile())
    throw Exception(FormatMsg(u"File \"%1\" does not exist."_s, fileName));
  // The comment is read as text; nothing of the archive is extracted for it.
  LoadFromText(TSyncZipper().GetZipComment(fileName));
}

void TSyncExportFileValidator::LoadFromText(const QString& text) {
  Clear();
  const TIniSection ini(text, u"General"_s);
  FExportFromGUIDInfo = ReadIdentity(ini, u"FromGuidNo"_s, u"FromGuid"_s, QString());
  FExportToGUIDInfo = ReadIdentity(ini, u"SetGuidNo"_s, u"SetGuidsDBGuid"_s, u"SetGuidTitle"_s);
  FSyncVerNo = ini.IntValue(u"SyncDatabaseVer"_s, -1);
  FQVPVersion = ini.Value(u"QVPver"_s);
  FZNWVersion = ini.Value(u"PLXver"_s);
  FLastSYNCLogNo = ini.IntValue(u"LastSYNCLogNo"_s, -1);
  // Only exactly "Y" counts as the database owning its password; any other value, or no key, gives
  // false.
  FDBHasOwnPassword = ini.Value(u"EUAEnabled"_s) == u"Y"_s;
  // Only whether a password is present is recorded; its text is not kept.
  FDBPasswordExists = !ini.Value(u"DBPassword"_s).isEmpty();
  FDateTimeCreated = ParseSettingsDateTime(ini.Value(u"DateTimeCreated"_s));
}

bool TSyncExportFileValidator::ImportFileCommentValid(QStringList& errors) const {
  const qsizetype before = errors.size();
  // A missing version key reads as -1 and is compared as -1.
  if (FSyncVerNo != SyncSchemaVersion)
    errors << FormatMsg(
        u"File's Sync Database Version (\"%1\") does not match My Sync Database Version (\"%2\")"_s,
        QString::number(FSyncVerNo), QString::number(SyncSchemaVersion));
  if (!FExportToGUIDInfo)
    errors << u"File has no to GUID information"_s;
  if (!FExportFromGUIDInfo)
    errors << u"File has no from GUID information"_s;
  return errors.size() == before;
}

bool TSyncExportFileValidator::ExportFileCommentValid(const TSyncBaseDB* dbInfo,
                                                      QStringList& errors) const {
  const qsizetype before = errors.size();
  if (!dbInfo)
    errors << u"Database Info missing"_s;
  else if (!dbInfo->MyGUIDInfo())
    errors << u"My Database has no Sync information"_s;
  if (!FExportToGUIDInfo)
    errors << u"File has no to GUID information"_s;
  if (!FExportFromGUIDInfo)
    errors << u"File has no from GUID information"_s;
  // Stops here when anything is missing, because the comparisons below dereference the database's
  // identity and both file identities.
  if (errors.size() != before)
    return false;
  const TSyncGuidItem& mine = *dbInfo->MyGUIDInfo();
  const TSyncGuidItem& from = *FExportFromGUIDInfo;
  const TSyncGuidItem& to = *FExportToGUIDInfo;
  // The file's sender must be this database: both the number and the text of its from identity
  // must equal this database's own.
  if (mine.GuidNo() != from.GuidNo())
    errors << FormatMsg(u"File's From GUID No (\"%1\") does not match My GUID No (\"%2\")"_s,
                        QString::number(from.GuidNo()), QString::number(mine.GuidNo()));
  if (mine.Guid() != from.Guid())
    errors << FormatMsg(u"File's From GUID (\"%1\") does not match My GUID (\"%2\")"_s, from.Guid(),
                        mine.Guid());
  // The target is found by number in this database's identity list; its text and alias must then
  // match that entry.
  const int index = dbInfo->GuidList().IndexOfGuidNo(to.GuidNo());
  if (index < 0) {
    errors << FormatMsg(u"File's To GUID No (\"%1\") does not exist in My Database."_s,
                        QString::number(to.GuidNo()));
  } else {
    const TSyncGuidItem& known = dbInfo->GuidList().Guids(index);
    if (known.Guid() != to.Guid())
      errors << FormatMsg(u"File's To GUID (\"%1\") does not exist in My Database."_s, to.Guid());
    if (known.Alias() != to.Alias())
      errors << FormatMsg(u"File's To Alias (\"%1\") does not exist in My Database."_s, to.Alias());
    // An inactive target passes only when its contact name is exactly this failure text; an active
    // target always passes this test.
    if (!known.IsActive() && known.ContactName() != u"ERROR during InitSyncOut Transfer"_s)
      errors << FormatMsg(
          u"File's To (\"%1\") did not fail during while transmitting.  (Reason: \"%2\")"_s,
          to.Alias(), known.ContactName());
    // Any positive up-log number means sync data from the target already arrived here, so its
    // initial file is refused.
    if (known.LastKnownUpLogFromDB() > 0)
      errors << FormatMsg(u"My Database has already received sync data from \"%1\""_s, to.Alias());
  }
  // These versions are compared with the database's own values, not with the program's schema
  // constant that the import check uses.
  if (FSyncVerNo != dbInfo->SyncVerNo())
    errors << FormatMsg(
        u"File's Sync Database Version (\"%1\") does not match My Sync Database Version (\"%2\")"_s,
        QString::number(FSyncVerNo), QString::number(dbInfo->SyncVerNo()));
  if (FZNWVersion != dbInfo->ZNWVersion())
    errors << FormatMsg(
        u"File's ZNW Database Version (\"%1\") does not match My ZNW Datbase Version (\"%2\")"_s,
        FZNWVersion, dbInfo->ZNWVersion());
  if (FQVPVersion != dbInfo->QVPVersionNo())
    errors << FormatMsg(
        u"File's Quorvex Database Version (\"%1\") does not match My Quorvex Database Version "
        u"(\"%2\")"_s,
        FQVPVersion, dbInfo->QVPVersionNo());
  return errors.size() == before;
}

}  // namespace qvpsync
