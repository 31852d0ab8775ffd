#include "desktop/SyncInNavController.h"

#include <QFileInfo>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "desktop/DesktopContext.h"
#include "framework/BaseSyncTransfer.h"
#include "framework/SyncBaseController.h"
#include "syncin/SyncInController.h"
#include "syncin/SyncInParams.h"
#include "transfer/SyncFromFile.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

const QString WebServiceMethod = u"Web Service"_s;

}  // namespace

QString TSyncInNavController::GetProcessTitle() const {
  return u"Sync In"_s;
}

TSyncInParams* TSyncInNavController::InParams() const {
  return dynamic_cast<TSyncInParams*>(Params());
}

bool TSyncInNavController::IsParamsFor(const QString&) const {
  return InParams() != nullptr;
}

std::unique_ptr<TSyncBaseParams> TSyncInNavController::MakeParams(const QString&) {
  return CreateSync<TSyncInParams>(&Context().SyncParent);
}

bool TSyncInNavController::IsTransferFor(const QString& name) const {
  if (name == WebServiceMethod)
    return dynamic_cast<TSyncWebService*>(Transfer()) != nullptr;
  if (name == u"File"_s || name == u"Directory"_s)
    return dynamic_cast<TSyncFromFile*>(Transfer()) != nullptr;
  return false;
}

std::unique_ptr<TBaseSyncTransfer> TSyncInNavController::MakeTransfer(const QString& name) {
  if (name == u"Save to File"_s || name == u"File"_s || name == u"Directory"_s)
    return CreateSync<TSyncFromFile>(&Context().SyncParent);
  if (name == WebServiceMethod)
    return CreateSync<TSyncWebService>(&Context().SyncParent);
  return nullptr;
}

std::unique_ptr<TSyncBaseController> TSyncInNavController::CreateController() {
  return CreateSync<TSyncInController>(&Context().SyncParent);
}

void TSyncInNavController::AddDeliveryOptions(QStringList& list) {
  if (InParams())
    list << WebServiceMethod << u"File"_s << u"Directory"_s;
}

TPageKind TSyncInNavController::GetTransferFrameClass(const QString& name) const {
  if (name == WebServiceMethod)
    return TPageKind::WebService;
  if (name == u"File"_s)
    return TPageKind::File;
  if (name == u"Directory"_s)
    return TPageKind::Directory;
  return TPageKind::None;
}

QString TSyncInNavController::GetFileCaption() const {
  return u"Sync In File Name"_s;
}

QString TSyncInNavController::GetDirectoryCaption() const {
  return u"Sync In Directory"_s;
}

std::pair<QString, QString> TSyncInNavController::GetInitialDirectorySetting() const {
  return {u"SYNCIN"_s, u"LASTSYNCINDIR"_s};
}

TPageKind TSyncInNavController::NextPage(TPageKind current) {
  switch (current) {
    case TPageKind::WebService:
      InParams()->SetFileNameDir(QString());
      return TPageKind::Summary;
    case TPageKind::File:
    case TPageKind::Directory:
      return TPageKind::SyncInAfter;
    case TPageKind::SyncInAfter:
      return TPageKind::Summary;
    default:
      return TPageKind::None;
  }
}

TPageSetup TSyncInNavController::PageSetup(TPageKind kind) {
  if (kind == TPageKind::TransferMethod)
    SelectOperation(QString());
  TPageSetup setup = TSyncNavController::PageSetup(kind);
  const QString current = InParams() ? InParams()->FileNameDir() : QString();
  switch (kind) {
    case TPageKind::File:
      setup.OnValidate = [this](QStringList& errors) { DownloadCheck(errors); };
      if (QFileInfo(current).isFile())
        setup.InitialText = current;
      break;
    case TPageKind::Directory:
      setup.OnValidate = [this](QStringList& errors) { DownloadCheck(errors); };
      if (QFileInfo(current).isDir())
        setup.InitialText = current;
      break;
    case TPageKind::WebService:
      setup.OnValidate = [this](QStringList& errors) { DownloadCheck(errors); };
      break;
    default:
      break;
  }
  return setup;
}

void TSyncInNavController::DownloadCheck(QStringList& errors) {
  TBaseSyncTransfer& transfer = *Transfer();
  try {
    transfer.SetConnected(false);
    transfer.SetConnected(true);
    transfer.GetDownloadInfo(&DBInfo(), Params());
    if (dynamic_cast<TSyncWebService*>(&transfer) && transfer.DownloadListSize() == 0)
      errors.append(
          u"There's been NO change to import into your database since your last connection. NO data to import from this Web Service."_s);
  } catch (const std::exception& e) {
    errors.append(ExceptionMessage(e));
  }
  try {
    transfer.SetConnected(false);
  } catch (const std::exception& e) {
    errors.append(ExceptionMessage(e));
  }
}

}  // namespace qvpsync
