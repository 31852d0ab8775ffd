#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include <QLatin1String>

namespace qvpsync {

// Names, codes and rules of the sync control schema inside the CRM database: control tables,
// generators, procedures, the identity columns every synchronized table carries, and the value
// codes stored in them. The CRM's upgrade tool creates these objects; the program only reads and
// writes them, so the names here must match the database exactly.
namespace SyncSchema {

// --- Control and CRM tables the program uses.
inline constexpr QLatin1String SyncDbGuid{"SYNCDBGUID"};
inline constexpr QLatin1String SyncTableId{"SYNCTABLEID"};
inline constexpr QLatin1String SyncChangeLog{"SYNCCHANGELOG"};
inline constexpr QLatin1String SyncDeleteLog{"SYNCDELETELOG"};
inline constexpr QLatin1String SyncExpHistory{"SYNCEXPHISTORY"};
inline constexpr QLatin1String SyncImpHistory{"SYNCIMPHISTORY"};
inline constexpr QLatin1String SyncUnresolvedLog{"SYNCUNRESOLVEDLOG"};
inline constexpr QLatin1String SyncVerTable{"SYNCVERTABLE"};
inline constexpr QLatin1String TableVersion{"TABLEVERSION"};
inline constexpr QLatin1String KordoSettings{"KORDO_SETTINGS"};
inline constexpr QLatin1String KordoGlobal{"KORDO_GLOBAL"};
inline constexpr QLatin1String Agency{"AGENCY"};
inline constexpr QLatin1String AgencyGlobal{"AGENCY_GLOBAL"};
inline constexpr QLatin1String AgencyVerSchedule{"AGENCY_VERSCHEDULE"};
inline constexpr QLatin1String NewProfDefault{"NEWPROFDEFAULT"};
inline constexpr QLatin1String InventoryInstance{"INVENTORYINSTANCE"};
inline constexpr QLatin1String ChangeLog{"CHANGELOG"};
inline constexpr QLatin1String CriticalError{"CRITICALERROR"};
inline constexpr QLatin1String InterfaceText{"INTERFACE_TEXT"};
inline constexpr QLatin1String JeDtl{"JEDTL"};
inline constexpr QLatin1String TmpAgencyConnection{"TMP_AGENCYCONNECTION"};  // Oracle only

// --- Identity (VPK) columns of every synchronized table.
inline constexpr QLatin1String AgencyLinkNo{"AGENCY_LINKNO"};
inline constexpr QLatin1String CreateDbGuidNo{"CREATE_DBGUIDNO"};
inline constexpr QLatin1String SyncModDateTime{"SYNCMODDATETIME"};
// An identity has at most this many record numbers (CREATE_RECNO1..3).
inline constexpr int MaxKeyColumns = 3;
// "CREATE_RECNOn"; Requires: 1 <= n <= MaxKeyColumns (else EDeveloperException).
QString CreateRecNo(int n);
// "LOCAL_RECNOn" of SYNCCHANGELOG; same requirement.
QString LocalRecNo(int n);

// --- SYNCDBGUID columns.
inline constexpr QLatin1String SyncDbGuidNo{"SYNCDBGUIDNO"};
inline constexpr QLatin1String DbGuid{"DBGUID"};
inline constexpr QLatin1String DbTitle{"DBTITLE"};
inline constexpr QLatin1String IsActive{"ISACTIVE"};
inline constexpr QLatin1String IsPrimary{"ISPRIMARY"};
inline constexpr QLatin1String InitChecksum{"INITCHECKSUM"};
inline constexpr QLatin1String CcEncryptKeyOk{"CCENCRYPTKEYOK"};
inline constexpr QLatin1String AllowSyncCc{"ALLOWSYNCCC"};
inline constexpr QLatin1String ContactName{"CONTACTNAME"};
inline constexpr QLatin1String ContactEmail{"CONTACTEMAIL"};
inline constexpr QLatin1String IsQvo{"ISQVO"};
// Columns every SYNCDBGUID has; older databases may lack the optional ones.
QStringList RequiredSyncDbGuidColumns();
QStringList OptionalSyncDbGuidColumns();

// --- SYNCTABLEID columns.
inline constexpr QLatin1String SyncTableIdNo{"SYNCTABLEIDNO"};
inline constexpr QLatin1String TableName{"TABLENAME"};
inline constexpr QLatin1String Enabled{"ENABLED"};
inline constexpr QLatin1String GeneratorName{"GENERATORNAME"};
inline constexpr QLatin1String IgnoreFields{"IGNOREFIELDS"};
inline constexpr QLatin1String IgnoreEncryptFields{"IGNOREENCRYPTFIELDS"};

// --- Generators (Oracle: sequences of the same names).
inline constexpr QLatin1String SyncChangeLogNoGen{"SYNCCHANGELOGNO_GEN"};
inline constexpr QLatin1String SyncDeleteLogNoGen{"SYNCDELETELOGNO_GEN"};
inline constexpr QLatin1String SyncExpHistoryNoGen{"SYNCEXPHISTORYNO_GEN"};
inline constexpr QLatin1String SyncImpHistoryNoGen{"SYNCIMPHISTORYNO_GEN"};
inline constexpr QLatin1String SyncUnresolvedLogNoGen{"SYNCUNRESOLVEDLOGNO_GEN"};
inline constexpr QLatin1String SyncDbGuidNoGen{"SYNCDBGUIDNO_GEN"};
// Holds this database's SYNCDBGUIDNO in a single-agency database.
inline constexpr QLatin1String SyncDbGuidNoPtr{"SYNCDBGUIDNO_PTR"};

// --- Stored procedures.
// Selectable procedure returning CURSYNCGUIDNO, the value of SYNCDBGUIDNO_PTR.
inline constexpr QLatin1String GetCurSyncGuidNoPtr{"GETCURSYNCGUIDNOPTR"};
inline constexpr QLatin1String CurSyncGuidNo{"CURSYNCGUIDNO"};
inline constexpr QLatin1String SetAgencyConnectionValues{"SETAGENCYCONNECTIONVALUES"};
inline constexpr QLatin1String ClearAgencyConnectionValues{"CLEARAGENCYCONNECTIONVALUES"};

// --- Numbers and fixed values.
inline constexpr int SingleAgencyNo = 0;        // agency of a single-agency database
inline constexpr int PrimaryDbGuidNo = 1;       // the first (primary) database of an agency
inline constexpr int RequiredSyncVersion = 70;  // SYNCVERTABLE version the program works with
inline constexpr int SyncDbGuidTableNo = 130;   // SYNCTABLEIDNO of SYNCDBGUID
inline constexpr int MultiAgencyFieldNo = 1;    // AGENCY_GLOBAL row that marks multi-agency
// LOGINNAME of the rows the program writes.
inline constexpr QLatin1String SyncLoginName{"SYNCUSER"};
// CHANGELOG.TABLENAME of the program's own events.
inline constexpr QLatin1String ChangeLogTableName{"-QVPSync-"};
// EXPTYPE and IMPTYPE.
inline constexpr QLatin1String HistoryTypeFile{"F"};

// KORDO_SETTINGS rows.
inline constexpr int FieldNoCipherActive = 47;  // field encryption active when not empty
inline constexpr int FieldNoCipherTest = 48;    // cipher test value
inline constexpr int FieldNoUpdateFailFlag = 49;
inline constexpr QLatin1String FieldNameUpdateFailFlag{"DBUPFAILMSG"};
inline constexpr int FieldNoCheckValue = 50;
inline constexpr QLatin1String FieldNameCheckValue{"SYNCDBCHECKVAL"};

// --- Value codes.
// Flag columns ('Y' / 'N'; ISQVO also 'U' for not yet known).
inline constexpr QLatin1String FlagYes{"Y"};
inline constexpr QLatin1String FlagNo{"N"};
inline constexpr QLatin1String FlagUnknown{"U"};

// SYNCCHANGELOG.PROCESSED.
enum class TProcessed : int {
  NotExported = 0,  // not yet exported
  Selected = -1,    // selected by the running Sync Out
  Exported = 1,
};

// SYNCUNRESOLVEDLOG.STATUS.
enum class TUnresolvedStatus : char {
  Active = 'A',
  Deleted = 'D',  // resolved or discarded
  Removed = 'R',  // its source database was deactivated
};

// LOGACTION of SYNCCHANGELOG (I, U, D, F) and of SYNCUNRESOLVEDLOG (also N).
enum class TLogAction : char {
  Insert = 'I',
  Update = 'U',
  Delete = 'D',
  DeleteF = 'F',    // a second kind of delete, exported like 'D'
  EndOfFile = 'N',  // unresolved items purged at the end of a run
};

// The one-letter text of a code.
QString ToText(TUnresolvedStatus status);
QString ToText(TLogAction action);
// The code of a stored letter (trimmed, upper-cased); nullopt for anything else.
std::optional<TUnresolvedStatus> UnresolvedStatusFromText(const QString& text);
std::optional<TLogAction> LogActionFromText(const QString& text);

}  // namespace SyncSchema

}  // namespace qvpsync
