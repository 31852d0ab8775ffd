#pragma once

#include <QIODevice>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "webservice/SyncWebServiceClientRecords.h"
#include "webservice/WebServiceClient.h"

namespace qvpsync {

class IClock;

// The open request found for one upload target.
struct TWSRequestRecord {
  QString ToGuid;
  QString ZNWVer;  // the requester's back-office version
  QString QVPVer;
  int SyncDBVer = -1;
  int SyncFileVer = -1;
  int SyncStartLogNo = -1;
  int DownloadNo = -1;
  void Clear() { *this = TWSRequestRecord(); }
};

// The transfer facts of a sync file, read from its archive comment.
struct TSyncFileTransferFacts {
  QString PLXVer;
  QString QVPVer;
  QString ToGuid;
  QString SDSV;
  QString SDFV;
  QString StartUpLogNo;
  QString EndUpLogNo;
};

// The transfer facts of an initial sync out file.
struct TWebServiceSettings {
  QString PLXVersion;
  QString QVPVersion;
  QString ToGuid;
  QString MyGuid;
  QString SyncDBVersion;
  QString SyncOutFileVersion = QStringLiteral("33");
  int MyGuidNo = -1;
  int ToGuidNo = -1;
};

// Reads "KEY = value" lines (keys compared upper-cased, later lines win, one pair of enclosing
// double quotes dropped).
TSyncFileTransferFacts ParseSyncFileComment(const QString& comment);
// Same for "KEY=value" lines of an initial sync file; raises EConvertError on a number that does
// not convert.
TWebServiceSettings ParseInitialSyncComment(const QString& comment);

// The transfer method's face of the web-service client: the settings, one session, and the
// operations in terms of sync files. Settings may change only while disconnected.
class TWebServiceConnection {
public:
  explicit TWebServiceConnection(IClock& clock);
  ~TWebServiceConnection();

  bool UseWSDL() const { return FUseWSDL; }
  void SetUseWSDL(bool value) { Setting(FUseWSDL, value); }
  void SetWSDL(const QString& value) { Setting(FWSDL, value); }
  void SetWSURL(const QString& value) { Setting(FWSURL, value); }
  void SetWebServiceName(const QString& value) { Setting(FWebServiceName, value); }
  void SetWSPortName(const QString& value) { Setting(FWSPortName, value); }
  void SetWSUsername(const QString& value) { Setting(FWSUsername, value); }
  void SetWSPassword(const QString& value) { Setting(FWSPassword, value); }
  void SetReqProxy(bool value) { Setting(FReqProxy, value); }
  void SetProxyHost(const QString& value) { Setting(FProxyHost, value); }
  void SetProxyUserName(const QString& value) { Setting(FProxyUserName, value); }
  void SetProxyPassword(const QString& value) { Setting(FProxyPassword, value); }
  void SetProxyPort(int value) { Setting(FProxyPort, value); }
  // Finite always; tests shorten them.
  void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds sendReceive);

  std::function<void(qint64)> OnBeforeUpload;
  std::function<void(qint64, qint64, bool&)> OnUpload;
  std::function<void(qint64)> OnBeforeDownload;
  std::function<void(qint64, qint64)> OnDownload;
  // Handed to the client at once when one exists.
  void SetOnLog(std::function<void(const QString&)> handler);

  bool Connected() const { return FConnected; }
  // Raises Exception with the connect failure's text (see the .cpp).
  void SetConnected(bool value);
  TWebServiceClient* Client() const { return FClient.get(); }

  bool TestWebServiceInitSyncOut();
  int GetDownloadListFromWebService(const QString& myGuid, QList<TDownloadRecord>& list);
  int DownloadFileFromWebService(QIODevice& toFile, const QString& myGuid,
                                 const QString& fromDBGuid, int mySyncDBVersion, int mySyncStartNo);
  int CompletedProcessingDownloadFileFromWebService(const QString& myGuid,
                                                    const QString& fromDBGuid);
  void GetRequestInfoFromWebService(const QString& myGuid, const QString& toGuid, int& resultCode,
                                    TWSRequestRecord& record);
  int PostRequestToWebService(const QString& myGuid, const QString& theirGuid,
                              const QString& plxVersion, const QString& qvpVersion,
                              int syncDBVersion, int syncOutFileVersion, int startLogNo);
  int RejectRequestFromWebService(const QString& myGuid, const QString& theirGuid,
                                  const QString& reasonMsg);
  void PostLogToWebService(const QString& myGuid, const QString& fromDBGuid,
                           const QString& logDescription, const QString& logID,
                           const QString& logType);
  int PostUnresolvedReportToWebService(const QString& myGuid, int newUnresolvedCount,
                                       int resolvesCount, int currentUnresolvedCount);
  int SendFileWebService(const QString& myGuid, const QString& fileName);
  int SendIntialFileWebService(const QString& fileName, const QString& syncExeVer,
                               TWebServiceSettings& settings);

private:
  template <class T>
  void Setting(T& field, const T& value) {
    CheckNotConnected();
    field = value;
  }
  void CheckNotConnected() const;
  TWebServiceClient& Open() const;
  void Connect();
  void Disconnect();

  IClock& FClock;
  bool FUseWSDL = true;
  QString FWSDL;
  QString FWSURL;
  QString FWebServiceName;
  QString FWSPortName;
  QString FWSUsername;
  QString FWSPassword;
  bool FReqProxy = false;
  QString FProxyHost;
  QString FProxyUserName;
  QString FProxyPassword;
  int FProxyPort = -1;
  std::chrono::milliseconds FConnectTimeout{10000};
  std::chrono::milliseconds FSendReceiveTimeout{40000};
  std::function<void(const QString&)> FOnLog;
  bool FConnected = false;
  std::unique_ptr<TWebServiceClient> FClient;
};

}  // namespace qvpsync
