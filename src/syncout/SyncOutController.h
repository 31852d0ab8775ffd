#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include "framework/BaseSyncTransfer.h"
#include "framework/SyncBaseDBController.h"
#include "log/RunReport.h"

class QTemporaryDir;

namespace qvpsync {

class TSyncOutExternalItem;
class TSyncOutParams;
class TSyncOutRun;
class TSyncTableDef;

// Message numbers of Sync Out (the database checks: 17, 18, 111, 37 as their own units define).
inline constexpr int SyncOutToSelfMsgNo = 11;
inline constexpr int SyncOutAllNotPrimaryMsgNo = 33;
inline constexpr int SyncOutToGUIDNotFoundMsgNo = 34;
inline constexpr int SyncOutToGUIDNoNotFoundMsgNo = 35;
inline constexpr int SyncOutToGUIDUndefinedMsgNo = 36;
inline constexpr int SyncOutNotSentMsgNo = 31;
inline constexpr int SyncOutRequestAfterCurrentMsgNo = 113;
inline constexpr int SyncOutPossibleRestoreMsgNo = 121;
inline constexpr int SyncOutCompressMsgNo = 1104;
inline constexpr int SyncOutMoveMsgNo = 1102;
inline constexpr int SyncOutSameFileNameMsgNo = 11;

// A sync file name made safe for any file system: blanks, slashes, colons, asterisks, question
// marks, double quotes, angle brackets and vertical bars become underscores.
QString SafeSyncFileName(QString name);
// A non-empty name whose extension is not ".tsf" (any case) gets it: "tsf" after a final full
// stop, ".tsf" otherwise.
QString WithSyncExtension(const QString& name);

// One Sync Out: exports every change of the change log since each receiver's last export as one
// sync stream per receiver, packs each into a sync file and hands it to the transfer method.
// Keeps the change log consistent on the way: late commits below the exported range get new
// numbers, rows are flagged while exported, old exported rows are purged.
class TSyncOutController : public TBaseSyncInOutController {
public:
  explicit TSyncOutController(TCustomSync* aParent);
  ~TSyncOutController() override;
  QString GetActionName() const override;

protected:
  void AddOverallProgressIndicators(QStringList& list) override;
  void PreProcess() override;
  void Process() override;
  void PostProcess() override;

private:
  TSyncOutParams& OutParams();
  void ReadCurrLogNo();
  void ValidateDatabase();
  void BuildReceiverList();
  void PropagateOwnGuidRow();
  int LargestExportedNo();
  int StartNumberOf(const TUploadItem& item);
  // False when a request stopped the run.
  bool ImplementRequests();
  void Purge(int largestExported);
  void CreateExternalItems();
  // Whether the change log had anything for the receivers.
  bool WriteAllStreams();
  void WriteItemStreams(const QList<TSyncTableDef*>& tables);
  QList<TSyncTableDef*> TablesToExport(int smallestStart);
  // Packs each receiver's stream and hands it to the transfer method; the files wait in
  // FReportFiles (when a run report is collected) until ReportFiles.
  void CompressAndTransmit();
  // Hands the waiting files to the run report; committed false: their export was rolled back, so
  // the files sent count as failed.
  void ReportFiles(bool committed);
  QString FileNameOf(const TSyncOutExternalItem& item);
  // The file name for a receiver alias and start number at a time (the generated methods) or the
  // name given (sofnFileName); with the sync extension.
  QString FileNameFor(const QString& toAlias, int startLogNo, const QDateTime& at);
  // Fails with SyncOutSameFileNameMsgNo when two receivers of the list would get one file name.
  void RefuseSharedFileNames(const TUploadList& list);
  QString TempDir();
  // A delivered file waits under a name no receiver lists until the export is committed.
  QString PendingNameOf(const QString& finalName);
  void RenameDelivered();
  // Finishes the delivery of a run that ended between placing a file and renaming it: a file
  // whose export was committed gets its name, any other is removed.
  void RecoverPendingDeliveries();

  int FCurrLogNo = 0;
  TUploadList FAllUploadList;
  TUploadList FUploadList;
  std::vector<TSyncOutExternalItem*> FItems;
  std::unique_ptr<QTemporaryDir> FTempDir;
  std::unique_ptr<TSyncOutRun> FRun;
  QList<std::pair<QString, QString>> FDelivered;  // pending name, final name
  QList<TRunFile> FReportFiles;
};

}  // namespace qvpsync
