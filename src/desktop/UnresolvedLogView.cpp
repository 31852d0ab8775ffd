/*
 * Serves the desktop's viewer of the unresolved log. A fixed column table pairs each caption with
 * a log field. ReadUnresolvedLog reads the agency's active entries inside a desktop transaction
 * and turns each one into a row of texts in that column order, so Values[i] belongs to
 * UnresolvedLogColumns()[i]. The summary functions turn rows, or a cached record, into plain text
 * lines for display. MakeUnresolvedParams and MakeUnresolvedController build the objects that
 * reprocess one entry or all of them, with the command-line settings applied.
 */
#include "desktop/UnresolvedLogView.h"

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/ScaledDecimal.h"
#include "Databases/SqlHelpers/SyncUnresolvedLogSQLHelper.h"
#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncSQLLibrary.h"
#include "base/FormatMsg.h"
#include "desktop/DesktopContext.h"
#include "desktop/DesktopTransaction.h"
#include "framework/SyncBaseController.h"
#include "schema/dmMaintenance.h"
#include "startup/CmdLineHelpers.h"
#include "syncin/SyncInTable.h"
#include "unresolved/SyncUnresolvedController.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// A null field gives an empty text, UNRESOLVEDDATETIME is formatted to whole seconds, and any
// other field is trimmed, so "  ABC  " becomes "ABC".
QString FieldText(const TDSWField& field) {
  if (field.IsNull())
    return QString();
  if (field.FieldName() == u"UNRESOLVEDDATETIME"_s)
    return field.AsDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s);
  return field.AsString().trimmed();
}

// Each type is matched by its exact meta type: a scaled decimal uses its own ToString, a date-time
// keeps milliseconds, bytes are decoded as UTF-8, and anything else falls back to
// QVariant::toString.
QString CacheValueText(const QVariant& value) {
  if (!value.isValid() || value.isNull())
    return QString();
  if (value.metaType() == QMetaType::fromType<TScaledDecimal>())
    return value.value<TScaledDecimal>().ToString();
  if (value.metaType() == QMetaType::fromType<QDateTime>())
    return value.toDateTime().toString(u"yyyy-MM-dd hh:mm:ss.zzz"_s);
  if (value.metaType() == QMetaType::fromType<QByteArray>())
    return QString::fromUtf8(value.toByteArray());
  return value.toString();
}

}  // namespace

const QList<TUnresolvedLogColumn>& UnresolvedLogColumns() {
  // The list is built once, on the first call; its order fixes the order of every row's Values.
  static const QList<TUnresolvedLogColumn> columns{
      {u"Log #"_s, u"SYNCUNRESOLVEDLOGNO"_s},
      {u"GUID"_s, u"DBGUID"_s},
      {u"Tablename"_s, u"TABLENAME"_s},
      {u"Error Message"_s, u"ERRORMSG"_s},
      {u"ZNW Version"_s, u"ZNWVERSIONNO"_s},
      {u"QV Version"_s, u"QVPVERSIONNO"_s},
      {u"Table ID #"_s, u"SYNCTABLEID_LINKNO"_s},
      {u"Create GUID #"_s, u"CREATE_SYNCDBGUID_LINKNO"_s},
      {u"Create Rec #1"_s, u"CREATE_RECNO1"_s},
      {u"Create Rec #2"_s, u"CREATE_RECNO2"_s},
      {u"Create Rec #3"_s, u"CREATE_RECNO3"_s},
      {u"Date/Time Added"_s, u"UNRESOLVEDDATETIME"_s},
      {u"Action"_s, u"LOGACTION"_s},
      {u"From GUID #"_s, u"ACTIONSOURCE_GUID_LINKNO"_s},
  };
  return columns;
}

QList<TUnresolvedLogRow> ReadUnresolvedLog(TSyncDMFactoryBase& factory) {
  // RunInDesktopTransaction hands the lambda the agency number, and the lambda's list becomes the
  // result.
  return RunInDesktopTransaction(factory, [&factory](int agencyNo) {
    TdmMaintenance& dm = *dmMaintenance(factory);
    QStringList sql;
    dm.SQLLibrary()->SyncUnresolvedLogSQLs().GetActiveUnresolvedLogNoDataSQL(sql);
    std::unique_ptr<TDataSetWrapper> query = dm.DataSetFactory()->MakeDataSetWrapper(dstQuery);
    query->SetSQL(sql);
    query->ParamByName(u"AGENCY_LINKNO"_s).SetAsInteger(agencyNo);
    query->Open();
    QList<TUnresolvedLogRow> rows;
    for (; !query->Eof(); query->Next()) {
      TUnresolvedLogRow row;
      // LogNo is read as an integer on its own, even though the first column holds the same field
      // as text.
      row.LogNo = query->FieldByName(u"SYNCUNRESOLVEDLOGNO"_s).AsInteger();
      for (const TUnresolvedLogColumn& column : UnresolvedLogColumns())
        row.Values.append(FieldText(query->FieldByName(column.Field)));
      rows.append(row);
    }
    query->Close();
    return rows;
  });
}

QStringList UnresolvedFieldLines(const TUnresolvedLogRow& row) {
  QStringList lines;
  const QList<TUnresolvedLogColumn>& columns = UnresolvedLogColumns();
  // The loop stops at the shorter of the two lists, and lines use the field name, not the caption:
  // values {"5", "", "T"} give "SYNCUNRESOLVEDLOGNO: 5", "DBGUID" skipped, "Tablename" as
  // "TABLENAME: T".
  for (qsizetype i = 0; i < columns.size() && i < row.Values.size(); ++i)
    if (!row.Values[i].isEmpty())
      lines.append(FormatMsg(u"%1: %2"_s, columns[i].Field, row.Values[i]));
  lines.append(QString());
  return lines;
}

QStringList SummarizeUnresolvedLog(const QList<TUnresolvedLogRow>& rows) {
  QStringList lines;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    // Entries are numbered from 1 by position in the list, not by log number.
    lines << FormatMsg(u"# %1"_s, QString::number(i + 1)) << QString();
    lines << UnresolvedFieldLines(rows[i]);
    lines << QString(39, u'-');
  }
  return lines;
}

QStringList UnresolvedRecordLines(const TSyncInCache& record) {
  if (!record.HasRow())
    return {};
  QStringList lines{QString(43, u'='), u"Record that went UNRESOLVED"_s, QString()};
  for (qsizetype i = 0; i < record.Count(); ++i)
    lines.append(FormatMsg(u"%1: %2"_s, record.Column(i).Name, CacheValueText(record.Value(i))));
  lines.append(QString());
  return lines;
}

std::unique_ptr<TSyncUnresolvedParams> MakeUnresolvedParams(const TDesktopContext& context,
                                                            int logNo) {
  auto params = CreateSync<TSyncUnresolvedParams>(&context.SyncParent);
  // The settings the command line gives every run (CVOFF, BUFFERSIZE, VPKCACHESIZE).
  TSyncInKeySettings settings;
  // The base part of the settings is first copied from the new parameters, so any key the command
  // line lacks keeps the parameters' own value once the settings are applied back.
  static_cast<TSyncBaseParamsKeySettings&>(settings) = BaseParamsKeySettingsOf(*params);
  settings.VPKCacheSize = params->VPKCacheSize();
  ReadOperationKeys(settings, context.CmdLineParams);
  ApplyBaseParamsKeySettings(*params, settings);
  params->SetVPKCacheSize(settings.VPKCacheSize);
  // Any negative logNo selects every entry; 0 and above select that single entry.
  if (logNo < 0)
    params->SetProcessAll(true);
  else
    params->SetProcessLogNo(logNo);
  return params;
}

std::unique_ptr<TSyncUnresolvedController> MakeUnresolvedController(
    const TDesktopContext& context, TSyncBaseDB& db, TSyncUnresolvedParams& params) {
  auto controller = CreateSync<TSyncUnresolvedController>(&context.SyncParent);
  controller->SetControllerParams(&params, &db, nullptr);
  // With RaiseOnError set, a failed processing throws to the viewer.
  controller->SetRaiseOnError(true);
  return controller;
}

}  // namespace qvpsync
