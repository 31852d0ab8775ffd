#pragma once

#include <QDateTime>

#include "desktop/NavController.h"

namespace qvpsync {

class TSyncGuidItem;
class TSyncOutParams;

// The Sync Out wizard: receiver, delivery method, then the web-service page, or the start page
// and the file page (one receiver) or the directory page (all receivers), then the summary.
class TSyncOutNavController : public TSyncNavController {
public:
  using TSyncNavController::TSyncNavController;

  TPageKind GetFirstPageClass() override { return TPageKind::SyncOutAgency; }
  QString GetProcessTitle() const override;  // "Sync Out"
  TPageSetup PageSetup(TPageKind kind) override;

  TSyncOutParams* OutParams() const;

  // --- the checks of the pages (GUI thread; they connect to the database)
  // The change-log number a Sync Out from this date starts at.
  int LogNoClosestToDate(const QDate& date);
  // The start page's check with its settings stored: refuses a start after which the change log
  // has nothing ("There's NO data to export based on your selected options."), else sets the
  // file naming and where the files go. Database failures propagate (rolled back).
  void DataCheck(QStringList& errors);
  // The web-service page's check: the receivers must have asked for data. A connection failure
  // propagates; other failures become error lines. The transfer is disconnected at the end.
  void RequestCheck(QStringList& errors);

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

private:
  // The start number the data check works with for the receivers of the parameters.
  int StartNumber(int greatest);
};

// The receiver the start page is loaded for: the identity with the parameters' receiver number;
// for "<<ALL>>" the active partner with the smallest next Sync Out number (the first on a tie;
// without last-synchronized information it counts 0). Null when there is none.
TSyncGuidItem* StartPageReceiver(const TSyncBaseDB& db, const TSyncOutParams& params);

}  // namespace qvpsync
