/*
 * Reads the database's facts into FInfo and the agency-specific fields. RefreshInfo clears
 * everything, then runs the reads in a fixed order. Each read builds a wrapper from the factory,
 * opens it, reads the first row or all rows, and closes it. Any exception in a read becomes that
 * value's default and is passed to LogReadFailure. GetGuidList first collects the SYNCDBGUID rows,
 * then builds list items from them, issuing one further query per row for its last import.
 */
#include "Databases/SyncInfo.h"

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/SqlHelpers/SyncInfoSQLHelper.h"
#include "Databases/SqlHelpers/SyncMetaDataSQLHelper.h"
#include "Databases/SqlHelpers/SyncSQLGenHelper.h"
#include "Databases/SyncSQLLibrary.h"
#include "base/Exception.h"
#include "base/SyncLists.h"
#include "base/SyncSchema.h"
#include "log/BaseLog.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The trimmed text of a column, or "" when the row set lacks it.
QString OptionalText(const TDataSetWrapper& wrapper, const QString& name) {
  // FindField yields null for an absent column where FieldByName is used for columns that must
  // exist, so an older schema without such a column gives "" instead of failing the whole read.
  const TDSWField* field = wrapper.FindField(name);
  return field ? field->AsString().trimmed() : QString();
}

bool IsYes(const TDataSetWrapper& wrapper, const QString& name) {
  // Compared after trimming and case-sensitively: "Y" and " Y" count as yes, "y" or "YES" do not.
  return OptionalText(wrapper, name) == u"Y"_s;
}

}  // namespace

TdmSyncInfo::TdmSyncInfo(TCustomSync* aParent) : TdmSyncBaseData(aParent) {}

QString TdmSyncInfo::GetActionName() const {
  return u"SYNCINFO"_s;
}

std::unique_ptr<TDataSetWrapper> TdmSyncInfo::MakeWrapper(int dataSetType, const QStringList& sql) {
  // The caller owns the wrapper, so it is destroyed when the read's scope ends, including when an
  // exception leaves the try block.
  std::unique_ptr<TDataSetWrapper> wrapper = DataSetFactory()->MakeDataSetWrapper(dataSetType);
  wrapper->SetSQL(sql);
  return wrapper;
}

void TdmSyncInfo::LogReadFailure(const QString& what, const std::exception& error) {
  // Deviation: the value falls back to its default as before, but the database's own message is
  // kept (under debugging), so that a missing grant does not pass for an old or unprepared
  // database without a trace.
  if (Log() && EnableDebugging())
    Log()->AddInformation(ActionName(),
                          u"%1 could not be read: %2"_s.arg(what, ExceptionMessage(error)));
}

void TdmSyncInfo::Clear() {
  FInfo = {};
  // -1 means unknown, which also keeps IsSyncActivated false until a number is read.
  FMySyncGuidNo = -1;
  FUpdateFailFlag.clear();
  FInterfaceIDDefault = -1;
}

void TdmSyncInfo::RefreshInfo(int agencyNo) {
  // Clearing first means a read that fails leaves its default rather than a value left over from
  // an earlier agency.
  Clear();
  ReadTableVersions();
  FInfo.IsSyncEnabled = ReadIsSyncEnabled();
  // Read whether or not the synchronization schema is present; a failure just gives -1.
  FMySyncGuidNo = ReadMySyncGuidNo(agencyNo);
  // The version table is only queried when the schema checks passed.
  if (FInfo.IsSyncEnabled)
    ReadSyncDBVersion();
  ReadSettings(agencyNo);
  ReadInterfaceIDDefault(agencyNo);
}

void TdmSyncInfo::ReadTableVersions() {
  QStringList sql;
  SQLLibrary()->SyncInfoSQLs().GetCurrentTableVersionSQL(sql);
  try {
    auto wrapper = MakeWrapper(dstQuery, sql);
    wrapper->Open();
    if (!wrapper->Eof()) {
      // All or nothing: a failure on a later column leaves every version empty.
      const QString qvp = wrapper->FieldByName(u"QVPTABLEVERSIONNO"_s).AsString().trimmed();
      const QString qvpMinor = wrapper->FieldByName(u"QVPMINORVERSIONNO"_s).AsString().trimmed();
      const QString znw = wrapper->FieldByName(u"TABLEVERSIONNO"_s).AsString().trimmed();
      // The optional columns cannot throw, so only a missing QVP, ZNW or QVB column triggers the
      // all-or-nothing failure.
      const QString znwMinor = OptionalText(*wrapper, u"ZNWMINORVERSIONNO"_s);
      const QString qvb = wrapper->FieldByName(u"QVBTABLEVERSIONNO"_s).AsString().trimmed();
      const QString qvo = OptionalText(*wrapper, u"QVOTABLEVERSIONNO"_s);
      FInfo.QVPVersionNo = qvp;
      FInfo.QVPMinorVersionNo = qvpMinor;
      FInfo.ZNWVersion = znw;
      FInfo.ZNWMinorVersion = znwMinor;
      FInfo.QVBVersionNo = qvb;
      FInfo.QVOVersionNo = qvo;
    }
    wrapper->Close();
  } catch (const std::exception& e) {
    LogReadFailure(u"Table versions"_s, e);
  }
}

bool TdmSyncInfo::ObjectExists(const QStringList& sql, const QString& what) {
  try {
    auto wrapper = MakeWrapper(dstQuery, sql);
    wrapper->Open();
    // Presence means the query returned at least one row; the row's content is not looked at.
    const bool exists = !wrapper->Eof();
    wrapper->Close();
    return exists;
  } catch (const std::exception& e) {
    LogReadFailure(what, e);
    // A query that fails, e.g. for lack of a grant, is treated as "absent", which turns sync off
    // in ReadIsSyncEnabled.
    return false;
  }
}

bool TdmSyncInfo::ReadIsSyncEnabled() {
  QStringList sql;
  SQLLibrary()->SyncMetadataSQLs().GetTableExistsSQL(QString(SyncSchema::SyncDbGuid), sql);
  const bool hasGuidTable = ObjectExists(sql, u"Table SYNCDBGUID"_s);
  SQLLibrary()->SyncMetadataSQLs().GetTableExistsSQL(QString(SyncSchema::SyncVerTable), sql);
  ObjectExists(sql, u"Table SYNCVERTABLE"_s);  // asked, but not part of the answer
  SQLLibrary()->GeneratorSQLs().GetGeneratorExistsSQL(QString(SyncSchema::SyncDbGuidNoPtr), sql);
  const bool hasPointer = ObjectExists(sql, u"Generator SYNCDBGUIDNO_PTR"_s);
  // Both must exist: the table present with the generator missing gives false.
  return hasGuidTable && hasPointer;
}

int TdmSyncInfo::ReadMySyncGuidNo(int agencyNo) {
  // An agencyNo of 0 or below takes the single-agency route, whose query differs per database type
  // in the subclasses.
  if (agencyNo < 1)
    return GetMyGuidNoSingleAgency();
  QStringList sql;
  SQLLibrary()->SyncInfoSQLs().GetMySyncGuidNoMultiAgencySQL(sql);
  try {
    auto wrapper = MakeWrapper(dstQuery, sql);
    wrapper->ParamByName(u"AGENCYNO"_s).SetAsInteger(agencyNo);
    wrapper->Open();
    int result = -1;
    // The first column is read by position; no row or a null value leaves -1.
    if (!wrapper->Eof() && !wrapper->Fields(0).IsNull())
      result = wrapper->Fields(0).AsInteger();
    wrapper->Close();
    return result;
  } catch (const std::exception& e) {
    LogReadFailure(u"This database's number"_s, e);
    return -1;
  }
}

void TdmSyncInfo::ReadSyncDBVersion() {
  QStringList sql;
  SQLLibrary()->SyncInfoSQLs().GetCurrentSyncDBVersionSQL(sql);
  try {
    auto wrapper = MakeWrapper(dstQuery, sql);
    wrapper->Open();
    if (!wrapper->Eof()) {
      const TDSWField& number = wrapper->FieldByName(u"SYNCVERNO"_s);
      // Both values are read before either is assigned, so a failure reading VERDATE leaves
      // SyncVerNo unchanged as well.
      const int verNo = number.IsNull() ? -1 : number.AsInteger();
      FInfo.SyncVerDate = wrapper->FieldByName(u"VERDATE"_s).AsDateTime();
      FInfo.SyncVerNo = verNo;
    }
    wrapper->Close();
  } catch (const std::exception& e) {
    LogReadFailure(u"Synchronization schema version"_s, e);
  }
}

void TdmSyncInfo::ReadSettings(int agencyNo) {
  QStringList sql;
  SQLLibrary()->SyncInfoSQLs().GetKordoSettingsSQL(
      sql,
      {SyncSchema::FieldNoCipherActive, SyncSchema::FieldNoCipherTest,
       SyncSchema::FieldNoUpdateFailFlag},
      {});
  try {
    auto wrapper = MakeWrapper(dstQuery, sql);
    wrapper->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
    wrapper->Open();
    // One row per setting, keyed by FIELDNO; if a number appears twice, the later row wins.
    while (!wrapper->Eof()) {
      const TDSWField& fieldNo = wrapper->FieldByName(u"FIELDNO"_s);
      const QString value = wrapper->FieldByName(u"FIELDSTRVALUE"_s).AsString();
      if (!fieldNo.IsNull()) {
        switch (fieldNo.AsInteger()) {
          case SyncSchema::FieldNoCipherActive:
            // Any non-blank text counts as active; for example "0" gives true.
            FInfo.KordoCipherActive = !value.trimmed().isEmpty();
            break;
          case SyncSchema::FieldNoCipherTest:
            FInfo.KordoCipherTest = value.trimmed();
            break;
          case SyncSchema::FieldNoUpdateFailFlag:
            // Kept untrimmed, unlike the two cipher values.
            FUpdateFailFlag = value;
            break;
          // Rows with other field numbers, and rows whose number is null, are skipped.
          default:
            break;
        }
      }
      wrapper->Next();
    }
    wrapper->Close();
  } catch (const std::exception& e) {
    LogReadFailure(u"Settings"_s, e);
  }
}

void TdmSyncInfo::ReadInterfaceIDDefault(int agencyNo) {
  QStringList sql;
  SQLLibrary()->SyncInfoSQLs().GetIFIDFormatIdxSQL(sql);
  try {
    auto wrapper = MakeWrapper(dstQuery, sql);
    wrapper->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
    wrapper->Open();
    if (!wrapper->Eof()) {
      const TDSWField& field = wrapper->FieldByName(u"IFIDFORMATIDX"_s);
      // A null index gives -1; no row keeps the -1 set by Clear.
      FInterfaceIDDefault = field.IsNull() ? -1 : field.AsInteger();
    }
    wrapper->Close();
  } catch (const std::exception& e) {
    LogReadFailure(u"Interface-ID format"_s, e);
  }
}

// Called once per identity from GetGuidList; any failure gives -1 for that identity only.
int TdmSyncInfo::ReadLastKnownUpLog(int agencyNo, int guidNo) {
  QStringList sql;
  SQLLibrary()->SyncInfoSQLs().GetLastKnowSyncImpHistorySQL(sql);
  try {
    auto wrapper = MakeWrapper(dstQuery, sql);
    wrapper->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
    wrapper->ParamByName(u"REMOTE_SYNCDBGUID_LINKNO"_s).SetAsInteger(guidNo);
    wrapper->Open();
    int result = -1;
    if (!wrapper->Eof()) {
      const TDSWField& field = wrapper->FieldByName(u"REMOTE_END_SYNCCHANGELOGNO"_s);
      if (!field.IsNull())
        result = field.AsInteger();
    }
    wrapper->Close();
    return result;
  } catch (const std::exception& e) {
    LogReadFailure(u"Last import from database %1"_s.arg(guidNo), e);
    return -1;
  }
}

void TdmSyncInfo::GetGuidList(int agencyNo, TSyncGUIDList& list,
                              TSyncGuidMissingFields& missingFields) {
  list.Clear();
  missingFields.clear();
  // With sync disabled the list and missingFields both stay empty, and no query is run.
  if (!FInfo.IsSyncEnabled)
    return;

  const QStringList requiredColumns = {QString(SyncSchema::SyncDbGuidNo),
                                       QString(SyncSchema::DbGuid), QString(SyncSchema::IsActive)};
  const QStringList optionalColumns = {
      QString(SyncSchema::DbTitle),      QString(SyncSchema::IsPrimary),
      QString(SyncSchema::AllowSyncCc),  QString(SyncSchema::ContactName),
      QString(SyncSchema::ContactEmail), QString(SyncSchema::IsQvo)};
  struct TRow {
    int GuidNo;
    QString Guid;
    bool IsActive;
    QString Alias;
    bool IsPrimary;
    bool AllowCC;
    QString ContactName;
    QString ContactEmail;
    bool IsQVO;
  };
  QList<TRow> rows;
  QStringList sql;
  SQLLibrary()->SyncInfoSQLs().GetGuidListSQL(sql);
  try {
    auto wrapper = MakeWrapper(dstQuery, sql);
    wrapper->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
    wrapper->Open();
    bool requiredMissing = false;
    // Columns are checked only when at least one row exists, so an empty result reports no missing
    // columns.
    if (!wrapper->Eof()) {
      for (const QString& name : requiredColumns) {
        if (!wrapper->FindField(name)) {
          missingFields.append({name, true});
          requiredMissing = true;
        }
      }
      for (const QString& name : optionalColumns) {
        if (!wrapper->FindField(name))
          missingFields.append({name, false});
      }
    }
    // A missing required column stops all rows from being collected, but the missing columns are
    // still reported.
    while (!requiredMissing && !wrapper->Eof()) {
      rows.append(
          TRow{wrapper->FieldByName(requiredColumns[0]).AsInteger(),
               wrapper->FieldByName(requiredColumns[1]).AsString(),
               wrapper->FieldByName(requiredColumns[2]).AsString().trimmed() == u"Y"_s,
               OptionalText(*wrapper, optionalColumns[0]), IsYes(*wrapper, optionalColumns[1]),
               IsYes(*wrapper, optionalColumns[2]), OptionalText(*wrapper, optionalColumns[3]),
               OptionalText(*wrapper, optionalColumns[4]), IsYes(*wrapper, optionalColumns[5])});
      wrapper->Next();
    }
    wrapper->Close();
  } catch (const std::exception& e) {
    LogReadFailure(u"Known databases (SYNCDBGUID)"_s, e);
    // A read failure discards both the partial rows and the column report, leaving the list empty.
    missingFields.clear();
    return;
  }
  // Building the items validates the rows (a blank identity, a second primary): those are faults
  // of the data, not of reading, and pass through.
  for (const TRow& row : rows) {
    auto item = std::make_unique<TSyncGuidItem>();
    item->SetGuidNo(row.GuidNo);
    item->SetGuid(row.Guid);
    item->SetIsActive(row.IsActive);
    item->SetAlias(row.Alias);
    item->SetIsPrimary(row.IsPrimary);
    item->SetAllowCC(row.AllowCC);
    item->SetContactName(row.ContactName);
    item->SetContactEmail(row.ContactEmail);
    item->SetIsQVO(row.IsQVO);
    // Runs outside the try above, so each row costs one extra query, and a failure there only sets
    // that item's value to -1.
    item->SetLastKnownUpLogFromDB(ReadLastKnownUpLog(agencyNo, row.GuidNo));
    list.AddGuidItem(std::move(item));
  }
}

}  // namespace qvpsync
