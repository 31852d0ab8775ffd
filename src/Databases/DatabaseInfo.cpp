/*
 * Compares table version texts and reads and checks the database information a sync run needs.
 * LoadDatabaseInfo clears the stored information, then, given a data module, refreshes it for the
 * agency. It checks, in order, that sync is enabled, the sync GUID list and this database's own
 * entry, the fail flag of an upgrade, both table versions against their minimums, and an exact
 * schema-version match. Each failed check goes to RaiseError with its message number; values are
 * stored as their checks are reached.
 */
#include "Databases/DatabaseInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

#include "Databases/SyncBaseDB.h"
#include "Databases/SyncInfo.h"
#include "base/FormatMsg.h"
#include "base/ProgramVersion.h"
#include "base/UpdateFlag.h"
#include "log/BaseLog.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The parts of a version text as numbers; nullopt when a part is not a whole number.
std::optional<QList<qulonglong>> VersionParts(const QString& text) {
  QList<qulonglong> parts;
  for (const QString& part : text.split(u'.')) {
    const QString digits = part.trimmed();
    // Every part must be digits only after trimming, so "117.2" gives 117 and 2, while "117.",
    // "1a" or "+1" give nullopt; a part too large for 64 bits fails toULongLong and also gives
    // nullopt.
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
      return std::nullopt;
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    if (!ok)
      return std::nullopt;
    parts.append(value);
  }
  return parts;
}

QString IdentityText(const QString& guid) {
  // GUIDs match regardless of case and surrounding spaces.
  return guid.trimmed().toUpper();
}

// In these texts %1 is the program name, %2 the minimum, %3 the database path and %4 the
// database's version, the order checkVersion passes them in.
const QString NotCompatibleQVP =
    u"The database you are trying to connect to is not compatible with your version of this application.\r\r%1 requires minimum Quorvex Table Version \"%2\"\r%3 is Table Version \"%4\"\r\rRun QVPUPD.EXE to match the version of the database to the version of %1"_s;
const QString UnknownQVP =
    u"Unable to determine Quorvex minimum version.\r\r%1 requires minimum Quorvex Table Version \"%2\"\r%3 is Table Version \"%4\""_s;
const QString NotCompatibleZNW =
    u"The database you are trying to connect to is not compatible with your version of this application.\r\r%1 requires minimum ZNW Table Version \"%2\"\r%3 is Table Version \"%4\"\r\rUpgrade ZNW correspondingly."_s;
const QString UnknownZNW =
    u"Unable to determine ZNW minimum version.\r\r%1 requires minimum ZNW Table Version \"%2\"\r%3 is Table Version \"%4\""_s;

}  // namespace

std::optional<TVersionOrder> CompareVersions(const QString& version, const QString& minimum) {
  // An empty database version counts as too old rather than unknown, so it gets the not-compatible
  // message.
  if (version.isEmpty())
    return TVersionOrder::Lower;
  const auto own = VersionParts(version);
  const auto least = VersionParts(minimum);
  if (!own || !least)
    return std::nullopt;
  // Deviation: a part that one text lacks counts as 0, so "117.1" is above "117" and "117.0"
  // equals it (rather than the longer text counting as the lower one).
  const qsizetype count = std::max(own->size(), least->size());
  // The first differing part decides: "118" against "117.5" is Higher at the first part, "116.9"
  // against "117" Lower.
  for (qsizetype i = 0; i < count; ++i) {
    const qulonglong a = i < own->size() ? own->at(i) : 0;
    const qulonglong b = i < least->size() ? least->at(i) : 0;
    if (a < b)
      return TVersionOrder::Lower;
    if (a > b)
      return TVersionOrder::Higher;
  }
  return TVersionOrder::Equal;
}

QString ProgramExeName() {
  if (QCoreApplication::instance()) {
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!name.isEmpty())
      return name;
  }
  // Without an application object or a file name the fixed name is returned.
  return u"qvpsync"_s;
}

// Declared in SyncBaseDB.h; the checks live here with the rest of the database information.
void TSyncBaseDB::LoadDatabaseInfo(TdmSyncInfo* dmSyncInfo, std::optional<int> agencyNo) {
  // Clearing first means a refused database keeps only the values stored before the refusal.
  ClearDatabaseInfo();
  if (Log())
    Log()->AddInformation(ActionName(),
                          FormatMsg(u"Getting Database Information (Path=%1)"_s, DBPath()));
  // Without a data module only the clearing and the log entry happen.
  if (!dmSyncInfo)
    return;
  if (!agencyNo)
    RaiseError(u"Invalid AgencyNo retrived.  Please check your database"_s, MsgNoInvalidAgencyNo);
  FAgencyNo = *agencyNo;

  // Every getter below reads what this refresh loaded for the agency.
  dmSyncInfo->RefreshInfo(FAgencyNo);
  if (!dmSyncInfo->IsSyncEnabled())
    RaiseError(u"This database is not enabled for Synchronization."_s, MsgNoSyncNotEnabled);
  FInfo.IsSyncEnabled = true;

  // Identity.
  TSyncGuidMissingFields missingFields;
  dmSyncInfo->GetGuidList(FAgencyNo, *FGuidList, missingFields);
  auto raiseMissingFields = [&] {
    QStringList names;
    for (const TSyncGuidMissingField& field : missingFields)
      names.append(field.Name);
    RaiseError(FormatMsg(u"SYNCDBGUID is missing required fields.\r\n\r\nMissing Fields: %1"_s,
                         names.join(u"\r\n"_s)),
               MsgNoSyncDbGuidFieldsMissing);
  };
  // Missing required fields are reported before the identity checks, missing optional ones only
  // after them, so an identity problem is reported first.
  if (std::any_of(missingFields.begin(), missingFields.end(),
                  [](const TSyncGuidMissingField& field) { return field.Required; }))
    raiseMissingFields();
  // These are pointers into FGuidList: the list must not be rebuilt while FActiveGUIDList and
  // FMyGUIDInfo are in use.
  for (int i = 0; i < FGuidList->Count(); ++i) {
    TSyncGuidItem& item = FGuidList->Guids(i);
    if (item.IsActive())
      FActiveGUIDList.push_back(&item);
  }
  const auto mine = std::find_if(
      FActiveGUIDList.begin(), FActiveGUIDList.end(),
      [&](const TSyncGuidItem* item) { return item->GuidNo() == dmSyncInfo->MySyncGuidNo(); });
  if (mine != FActiveGUIDList.end()) {
    // The GUID text is compared only in a multi-agency database or when a MYGUID parameter was
    // given; the own entry then leaves the active list, so the list keeps only the other
    // databases' entries.
    if ((IsMultiAgencyDB() || !FMyGUID.isEmpty()) &&
        IdentityText((*mine)->Guid()) != IdentityText(FMyGUID))
      RaiseError(u"My GUID does not match MYGUID Input parameter."_s, MsgNoMyGuidMismatch);
    FMyGUIDInfo = *mine;
    FActiveGUIDList.erase(mine);
  } else if (!FActiveGUIDList.empty()) {
    RaiseError(
        u"Unable To Identify Database.\r\nSync Activation may have failed or the database is corrupt.\r\n\r\nPlease call Kordo support desk."_s,
        MsgNoUnidentifiedDatabase);
  }
  if (!missingFields.isEmpty())
    raiseMissingFields();

  // Fail flag of a failed upgrade.
  TKdUpdateFlagSimple updateFlag;
  // The stored upgrade fail flag is judged by TKdUpdateFlagSimple, which also supplies the two
  // texts the message shows.
  if (!updateFlag.ValueIndicatesSafeDatabase(dmSyncInfo->UpdateFailFlag()))
    RaiseError(
        FormatMsg(u"Database Fail Flag Set.\r\n\r\nFlag Set By: %1\r\nFlag Error Message: %2"_s,
                  updateFlag.ErrorMsg(), updateFlag.DisplayMsg()),
        MsgNoDatabaseFailFlagSet);

  // Table versions.
  auto checkVersion = [this](const QString& version, const QString& minimum,
                             const QString& notCompatible, const QString& unknown, int msgNo) {
    // No order (a part that is not a number) gives the unknown-version message, Lower the
    // not-compatible one; Equal and Higher pass, and both refusals share the given message number.
    const std::optional<TVersionOrder> order = CompareVersions(version, minimum);
    if (!order)
      RaiseError(FormatMsg(unknown, ProgramExeName(), minimum, DBPath(), version), msgNo);
    if (*order == TVersionOrder::Lower)
      RaiseError(FormatMsg(notCompatible, ProgramExeName(), minimum, DBPath(), version), msgNo);
  };
  FInfo.QVPVersionNo = dmSyncInfo->QVPVersionNo();
  checkVersion(FInfo.QVPVersionNo, QString::fromUtf16(MinimumQVPVersion), NotCompatibleQVP,
               UnknownQVP, MsgNoQVPVersionTooOld);
  FInfo.QVPMinorVersionNo = dmSyncInfo->QVPMinorVersionNo();
  FInfo.ZNWVersion = dmSyncInfo->ZNWVersion();
  checkVersion(FInfo.ZNWVersion, QString::fromUtf16(MinimumZNWVersion), NotCompatibleZNW,
               UnknownZNW, MsgNoZNWVersionTooOld);
  FInfo.ZNWMinorVersion = dmSyncInfo->ZNWMinorVersion();

  // Synchronization schema version: exactly the program's.
  FInfo.SyncVerNo = dmSyncInfo->SyncVerNo();
  // The schema version must equal SyncSchemaVersion exactly; the two messages differ only in which
  // side they tell to update.
  if (FInfo.SyncVerNo > SyncSchemaVersion)
    RaiseError(
        FormatMsg(
            u"Your %1 is older (%2) than the database (%3).  This database has a newer Synchronization version than your synchronization program!  Please update your version."_s,
            ProgramExeName(), SyncSchemaVersion, FInfo.SyncVerNo),
        MsgNoSyncVersionMismatch);
  if (FInfo.SyncVerNo < SyncSchemaVersion)
    RaiseError(
        FormatMsg(
            u"Your %1 is newer (%2) than the database (%3).  This database has a older Synchronization version than your synchronization program!  Please update your database."_s,
            ProgramExeName(), SyncSchemaVersion, FInfo.SyncVerNo),
        MsgNoSyncVersionMismatch);

  FInfo.QVBVersionNo = dmSyncInfo->QVBVersionNo();
  FInfo.QVOVersionNo = dmSyncInfo->QVOVersionNo();
  FInfo.SyncVerDate = dmSyncInfo->SyncVerDate();
  // Values 3 and 4 of the interface-ID default mark it invalid; it is only recorded here, not
  // refused.
  FInterfaceIDDefaultValid =
      dmSyncInfo->InterfaceIDDefault() != 3 && dmSyncInfo->InterfaceIDDefault() != 4;
  FInfo.KordoCipherActive = dmSyncInfo->KordoCipherActive();
  FInfo.KordoCipherTest = dmSyncInfo->KordoCipherTest();
}

QString InterfaceIDDefaultMessage() {
  return QStringLiteral(
      "Your Interface ID Default Field Value is using the Profile Number or a Generator to assign a default "
      "Interface ID to new profiles.  This method of assigning default Interface IDs will result in duplicate "
      "Interface IDs with synchronization.  Therefore, before you can sync out you must log into Quorvex, go to "
      "Global Defaults/Default Field Values for New Profiles, select the Interface ID tab and change the method "
      "for assigning IDs or something other than <PROFILENO> OR <GENERATOR>.");
}

}  // namespace qvpsync
