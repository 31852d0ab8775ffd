#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "framework/BaseSyncTransfer.h"
#include "webservice/SyncWebServiceClientRecords.h"

namespace qvpsync {

class IClock;
class TSyncBaseDB;
class TWebServiceConnection;
struct TWSRequestRecord;

// Outcome of comparing this database's version text with another's.
enum class TVersionCompare { BothEmpty, Equal, Older, Newer, MineNotNumber, TheirsNotNumber };

// Both trimmed; components split at "."; the 1st, 2nd and 4th compared as integers, the 3rd
// skipped; equal components and one text longer: the longer one is newer.
TVersionCompare CompareRequestVersions(const QString& mine, const QString& theirs);

// The transfer through the sync web service: Sync Out uploads to the requests found there, Sync In
// downloads what waits for this database into a temporary directory and reports back.
class TSyncWebService : public TBaseSyncTransfer {
public:
  explicit TSyncWebService(TCustomSync* aParent);
  ~TSyncWebService() override;

  const QString& URL() const { return FURL; }
  void SetURL(const QString& v) { FURL = v.trimmed(); }
  const QString& WSDL() const { return FWSDL; }
  void SetWSDL(const QString& v) { FWSDL = v.trimmed(); }
  const QString& WebServiceName() const { return FWebServiceName; }
  void SetWebServiceName(const QString& v) { FWebServiceName = v.trimmed(); }
  const QString& Port() const { return FPort; }
  void SetPort(const QString& v) { FPort = v.trimmed(); }
  const QString& UserName() const { return FUserName; }
  void SetUserName(const QString& v) { FUserName = v.trimmed(); }
  const QString& Password() const { return FPassword; }
  void SetPassword(const QString& v) { FPassword = v.trimmed(); }
  const QString& ProxyHost() const { return FProxyHost; }
  void SetProxyHost(const QString& v) { FProxyHost = v.trimmed(); }
  const QString& ProxyUserName() const { return FProxyUserName; }
  void SetProxyUserName(const QString& v) { FProxyUserName = v.trimmed(); }
  const QString& ProxyPassword() const { return FProxyPassword; }
  void SetProxyPassword(const QString& v) { FProxyPassword = v.trimmed(); }
  // 0 while there is no proxy host.
  int ProxyPort() const { return FProxyHost.isEmpty() ? 0 : FProxyPort; }
  void SetProxyPort(int v) { FProxyPort = v; }
  bool LogWSAccessMessages() const { return FLogWSAccessMessages; }
  void SetLogWSAccessMessages(bool value);
  // Finite always; tests shorten them.
  void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds sendReceive);
  // The clock for waits between attempts: the one set here, else the parent controller's.
  void SetClock(IClock* clock) { FClock = clock; }
  IClock& Clock() const;
  TWebServiceConnection* Connection() const { return FConnection.get(); }

  QString GetActionName() const override;  // "WEBSERVICE"
  bool SettingsAreValid(QStringList& errors) override;
  bool GetSendUsesSyncFileName() const override;  // false
  int GetDownloadListSize() const override;
  QString GetDeliveryCaption() const override;             // "Web Service"
  bool GetDeleteFileAfterSuccessfulSend() const override;  // true
  void DoSetDeleteFileAfterSuccessfulSend(bool value) override;
  bool Send(TSyncBaseDB* dbInfo, TBaseExternalItem& param, const QString& syncFile) override;
  bool SendExport(TSyncBaseDB* dbInfo, TBaseExternalItem& param) override;
  bool TestExport(int& errorCode) override;
  void GetRequestInfo(TSyncBaseDB* dbInfo, TUploadList& uploadList) override;
  void GetDownloadInfo(TSyncBaseDB* dbInfo, TSyncBaseParams* params) override;
  std::unique_ptr<TDownloadItem> GetNextDownloadItem(TSyncBaseDB* dbInfo) override;
  void ReportErrorMessage(TSyncBaseDB* dbInfo, const QString& errorMsg, int msgNo) override;
  bool ReportProcessingComplete(TSyncBaseDB* dbInfo, TSyncGuidItem* fromGuid) override;
  void ReportUnresolved(TSyncBaseDB* dbInfo, int unresolvedAdded, int unresolvedRemoved,
                        int totalCurrentUnresolved) override;
  void PostFutureRequest(TSyncBaseDB* dbInfo, TSyncGuidItem* fromGuid,
                         int newLastKnownUpLogFromDB) override;

  // The entries still to download, in order.
  const QList<TDownloadRecord>& WSDownloadList() const { return FWSDownloadList; }

protected:
  void OpenConnection() override;
  void CloseConnection() override;

private:
  TWebServiceConnection& Conn();
  bool AcceptRequest(TSyncBaseDB& db, const TUploadItem& item, const TWSRequestRecord& r);
  void CheckDownloadEntry(TSyncBaseDB& db, const TDownloadRecord& entry);
  void PostRequest(TSyncBaseDB& db, const QString& sender, int startLogNo, const QString& before,
                   const QString& after, int msgNo);
  void RejectRequest(const QString& myGuid, const QString& theirGuid, const QString& reason);
  QString TempDirectory();
  void Info(const QString& text, int msgNo = 0);
  void Error(const QString& text, int msgNo);
  [[noreturn]] void ErrorAndRaise(const QString& text, int msgNo);

  QString FURL;
  QString FWSDL;
  QString FWebServiceName;
  QString FPort;
  QString FUserName;
  QString FPassword;
  QString FProxyHost;
  QString FProxyUserName;
  QString FProxyPassword;
  int FProxyPort = -1;
  bool FLogWSAccessMessages = false;
  std::chrono::milliseconds FConnectTimeout{10000};
  std::chrono::milliseconds FSendReceiveTimeout{40000};
  IClock* FClock = nullptr;
  std::unique_ptr<TWebServiceConnection> FConnection;
  QList<TDownloadRecord> FWSDownloadList;
  std::unique_ptr<QTemporaryDir> FTempDir;
};

}  // namespace qvpsync
