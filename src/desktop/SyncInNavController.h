#pragma once

#include "desktop/NavController.h"

namespace qvpsync {

class TSyncInParams;

// The Sync In wizard: delivery method, then the web-service page (then the summary), or the file
// or directory page and the after-Sync-In page (then the summary).
class TSyncInNavController : public TSyncNavController {
public:
  using TSyncNavController::TSyncNavController;

  TPageKind GetFirstPageClass() override { return TPageKind::TransferMethod; }
  QString GetProcessTitle() const override;  // "Sync In"
  TPageSetup PageSetup(TPageKind kind) override;

  TSyncInParams* InParams() const;

  // The check of the transfer pages: asks the transfer for what waits for this database; with the
  // web service and nothing waiting, "There's been NO change to import into your database since
  // your last connection. NO data to import from this Web Service.". Failures become error lines;
  // the transfer is disconnected at the end.
  void DownloadCheck(QStringList& errors);

protected:
  bool IsParamsFor(const QString& name) const override;
  std::unique_ptr<TSyncBaseParams> MakeParams(const QString& name) override;
  bool IsTransferFor(const QString& name) const override;
  std::unique_ptr<TBaseSyncTransfer> MakeTransfer(const QString& name) override;
  std::unique_ptr<TSyncBaseController> CreateController() override;
  void AddDeliveryOptions(QStringList& list) override;
  TPageKind GetTransferFrameClass(const QString& name) const override;
  QString GetFileCaption() const override;
  QString GetDirectoryCaption() const override;
  std::pair<QString, QString> GetInitialDirectorySetting() const override;
  TPageKind NextPage(TPageKind current) override;
};

}  // namespace qvpsync
