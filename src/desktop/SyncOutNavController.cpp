#include "desktop/SyncOutNavController.h"

#include <limits>

#include "Databases/SyncBaseDB.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "base/Exception.h"
#include "base/SyncLists.h"
#include "desktop/DatabaseView.h"
#include "desktop/DesktopContext.h"
#include "desktop/DesktopTransaction.h"
#include "framework/BaseSyncTransfer.h"
#include "framework/SyncBaseController.h"
#include "platform/Clock.h"
#include "syncout/SyncOutController.h"
#include "syncout/SyncOutParams.h"
#include "syncout/dmSyncOut.h"
#include "transfer/SyncFromFile.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

const QString WebServiceMethod = u"Web Service"_s;
const QString SaveToFileMethod = u"Save to File"_s;

int NextSyncOutNo(const TSyncGuidItem* item) {
  return item && item->LastSyncedInfo() ? item->LastSyncedInfo()->NextSyncOutNo() : 0;
}

TSyncGuidItem* IdentityWithNo(const TSyncBaseDB& db, int guidNo) {
  const int index = db.GuidList().IndexOfGuidNo(guidNo);
  return index < 0 ? nullptr : &db.GuidList().Guids(index);
}

// The receiver the parameters name by GUID or number; null for "<<ALL>>" or an unknown one.
TSyncGuidItem* NamedReceiver(const TSyncBaseDB& db, const TSyncOutParams& params) {
  if (params.SyncToAllExternalDBs())
    return nullptr;
  if (!params.ToGUID().isEmpty()) {
    const int index = db.GuidList().IndexOfGuid(params.ToGUID());
    return index < 0 ? nullptr : &db.GuidList().Guids(index);
  }
  return params.ToGUIDNo() ? IdentityWithNo(db, *params.ToGUIDNo()) : nullptr;
}

// Runs work on the Sync Out data module in a transaction of its own (RunInDesktopTransaction).
template <class TWork>
auto RunInTransaction(TSyncDMFactoryBase& factory, TWork work) {
  return RunInDesktopTransaction(
      factory, [&factory, &work](int agencyNo) { return work(*dmSyncOut(factory), agencyNo); });
}

}  // namespace

TSyncGuidItem* StartPageReceiver(const TSyncBaseDB& db, const TSyncOutParams& params) {
  if (!params.SyncToAllExternalDBs())
    return params.ToGUIDNo() ? IdentityWithNo(db, *params.ToGUIDNo()) : NamedReceiver(db, params);
  TSyncGuidItem* smallest = nullptr;
  for (TSyncGuidItem* item : PartnerIdentities(db))
    if (!smallest || NextSyncOutNo(item) < NextSyncOutNo(smallest))
      smallest = item;
  return smallest;
}

QString TSyncOutNavController::GetProcessTitle() const {
  return u"Sync Out"_s;
}

TSyncOutParams* TSyncOutNavController::OutParams() const {
  return dynamic_cast<TSyncOutParams*>(Params());
}

bool TSyncOutNavController::IsParamsFor(const QString&) const {
  return OutParams() != nullptr;
}

std::unique_ptr<TSyncBaseParams> TSyncOutNavController::MakeParams(const QString&) {
  return CreateSync<TSyncOutParams>(&Context().SyncParent);
}

bool TSyncOutNavController::IsTransferFor(const QString& name) const {
  if (name == WebServiceMethod)
    return dynamic_cast<TSyncWebService*>(Transfer()) != nullptr;
  if (name == SaveToFileMethod || name == u"File"_s || name == u"Directory"_s)
    return dynamic_cast<TSyncFromFile*>(Transfer()) != nullptr;
  return false;
}

std::unique_ptr<TBaseSyncTransfer> TSyncOutNavController::MakeTransfer(const QString& name) {
  if (name == SaveToFileMethod)
    return CreateSync<TSyncFromFile>(&Context().SyncParent);
  if (name == WebServiceMethod)
    return CreateSync<TSyncWebService>(&Context().SyncParent);
  return nullptr;
}

std::unique_ptr<TSyncBaseController> TSyncOutNavController::CreateController() {
  return CreateSync<TSyncOutController>(&Context().SyncParent);
}

void TSyncOutNavController::AddDeliveryOptions(QStringList& list) {
  if (OutParams())
    list << WebServiceMethod << SaveToFileMethod;
}

TPageKind TSyncOutNavController::GetTransferFrameClass(const QString& name) const {
  if (name == WebServiceMethod)
    return TPageKind::WebService;
  if (name == SaveToFileMethod)
    return TPageKind::SyncOutStart;
  return TPageKind::None;
}

QString TSyncOutNavController::GetFileCaption() const {
  return u"Sync Out File Name"_s;
}

QString TSyncOutNavController::GetDirectoryCaption() const {
  return u"Sync Out Directory"_s;
}

std::pair<QString, QString> TSyncOutNavController::GetInitialDirectorySetting() const {
  return {u"SYNCOUT"_s, u"LASTSYNCOUTDIR"_s};
}

TPageKind TSyncOutNavController::NextPage(TPageKind current) {
  switch (current) {
    case TPageKind::SyncOutAgency:
      return TPageKind::TransferMethod;
    case TPageKind::WebService:
    case TPageKind::File:
    case TPageKind::Directory:
      return TPageKind::Summary;
    case TPageKind::SyncOutStart:
      if (dynamic_cast<TSyncWebService*>(Transfer()))
        return TPageKind::Summary;
      return OutParams()->SyncToAllExternalDBs() ? TPageKind::Directory : TPageKind::File;
    default:
      return TPageKind::None;
  }
}

TPageSetup TSyncOutNavController::PageSetup(TPageKind kind) {
  if (kind == TPageKind::SyncOutAgency)
    SelectOperation(QString());
  TPageSetup setup = TSyncNavController::PageSetup(kind);
  TSyncOutParams* params = OutParams();
  switch (kind) {
    case TPageKind::SyncOutAgency:
      setup.LoadNow = true;
      break;
    case TPageKind::SyncOutStart:
      setup.OnValidate = [this](QStringList& errors) { DataCheck(errors); };
      setup.OnGetLogNoClosestToDate = [this](const QDate& date) { return LogNoClosestToDate(date); };
      break;
    case TPageKind::File: {
      QString directory = params->SyncOutDirectoryAsSet();
      if (!directory.isEmpty() && !directory.endsWith(u'/'))
        directory += u'/';
      setup.InitialText = directory + params->SyncOutFileNameAsSet();
      setup.SaveFile = true;
      break;
    }
    case TPageKind::Directory:
      setup.InitialText = params->SyncOutDirectoryAsSet();
      break;
    case TPageKind::WebService:
      setup.OnValidate = [this](QStringList& errors) { RequestCheck(errors); };
      break;
    default:
      break;
  }
  return setup;
}

int TSyncOutNavController::LogNoClosestToDate(const QDate& date) {
  // Deviation: the change made at the date itself is where the export starts (as Sync Out does
  // with such a start); one above it would never send that change.
  return RunInTransaction(DMFactory(), [&date](TdmSyncOut& dm, int agencyNo) {
    return dm.StartLogNoForDate(agencyNo, date.startOfDay());
  });
}

int TSyncOutNavController::StartNumber(int greatest) {
  TSyncOutParams& params = *OutParams();
  switch (params.StartAt()) {
    case TSyncOutStartAt::sosLastKnown:
      if (params.SyncToAllExternalDBs()) {
        int smallest = std::numeric_limits<int>::max();
        for (const TSyncGuidItem* item : DBInfo().ActiveGUIDList())
          smallest = std::min(smallest, NextSyncOutNo(item));
        return smallest == std::numeric_limits<int>::max() ? 0 : smallest;
      }
      return NextSyncOutNo(NamedReceiver(DBInfo(), params));
    case TSyncOutStartAt::sosChangeLogNo:
      return params.ChangeLogNo().value_or(0);
    case TSyncOutStartAt::sosChangeLogDate:
      return LogNoClosestToDate(params.ChangeLogDate().date());
  }
  return greatest + 1;
}

void TSyncOutNavController::DataCheck(QStringList& errors) {
  TSyncOutParams& params = *OutParams();
  TSyncBaseDB& db = DBInfo();
  int largestExported = 0;
  for (const TSyncGuidItem* item : PartnerIdentities(db))
    if (item->LastSyncedInfo())
      largestExported = std::max(largestExported, item->LastSyncedInfo()->NextSyncOutNo() - 1);
  const std::optional<int> greatest =
      RunInTransaction(DMFactory(), [largestExported](TdmSyncOut& dm, int agencyNo) {
        return dm.GreatestLogNoFrom(agencyNo, largestExported);
      });
  const int start = StartNumber(greatest.value_or(-1));
  const bool nothingFromStart =
      !greatest || *greatest < start ||
      !RunInTransaction(DMFactory(), [start](TdmSyncOut& dm, int agencyNo) {
         return dm.GreatestLogNoFrom(agencyNo, start);
       }).has_value();
  if (nothingFromStart) {
    errors.append(u"There's NO data to export based on your selected options."_s);
    return;
  }

  const TSyncGuidItem* receiver = NamedReceiver(db, params);
  params.SetFileNameGenMethod(params.SyncToAllExternalDBs() ? TSyncOutFileNameGen::sofnCreateDateLogNo
                                                            : TSyncOutFileNameGen::sofnFileName);
  if (dynamic_cast<TSyncWebService*>(Transfer())) {
    params.SetSyncOutDirectory(QString());
    params.SetSyncOutFileName(QString());
  } else if (!receiver) {
    params.SetSyncOutFileName(QString());
    if (params.SyncOutDirectoryAsSet().isEmpty())
      params.SetSyncOutDirectory(GetInitialDirectory());
  } else {
    params.SetSyncOutDirectory(QString());
    QString directory = GetInitialDirectory();
    if (!directory.isEmpty() && !directory.endsWith(u'/'))
      directory += u'/';
    const QString fromAlias = db.MyGUIDInfo() ? db.MyGUIDInfo()->Alias() : QString();
    params.SetSyncOutFileName(
        directory + GeneratedSyncFileName(TSyncOutFileNameGen::sofnCreateDateLogNo, fromAlias,
                                          receiver->Alias(), start,
                                          Context().SyncParent.Clock().NowUtc().toLocalTime()));
  }
}

void TSyncOutNavController::RequestCheck(QStringList& errors) {
  TBaseSyncTransfer& transfer = *Transfer();
  TSyncOutParams& params = *OutParams();
  TSyncBaseDB& db = DBInfo();
  transfer.SetConnected(false);
  transfer.SetConnected(true);
  try {
    TUploadList list;
    if (params.SyncToAllExternalDBs()) {
      if (!db.MyGUIDInfo() || !db.MyGUIDInfo()->IsPrimary())
        throw Exception(u"Cannot Sync Out to all databases.  From database is not the primary."_s);
      transfer.SetConnected(false);
      return;
    }
    TSyncGuidItem* receiver = nullptr;
    if (!params.ToGUID().isEmpty()) {
      receiver = NamedReceiver(db, params);
      if (!receiver)
        throw Exception(u"To GUID Not Found"_s);
    } else {
      if (!params.ToGUIDNo())
        throw Exception(u"To GUID/GUID No not defined."_s);
      receiver = IdentityWithNo(db, *params.ToGUIDNo());
      if (!receiver)
        throw Exception(u"To GUIDNo Not Found"_s);
    }
    list.Add(std::make_unique<TUploadItem>(receiver));
    transfer.GetRequestInfo(&db, list);
    if (list.Count() == 0)
      errors.append(
          u"NO WEB SERVICE REQUEST.\r\n\r\nCould not retrieve next Sync Change LogNo from Web Service."_s);
  } catch (const std::exception& e) {
    errors.append(ExceptionMessage(e));
  }
  transfer.SetConnected(false);
}

}  // namespace qvpsync
