#pragma once

#include <QIODevice>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/Exception.h"
#include "webservice/SoapCodec.h"
#include "webservice/SoapTransport.h"
#include "webservice/SyncWebServiceClientRecords.h"

namespace qvpsync {

class IClock;
class TWebServiceClient;

class EWSCException : public Exception {
public:
  using Exception::Exception;
};
class ESyncWSCDevException : public Exception {
public:
  using Exception::Exception;
};
class EWSHelperException : public Exception {
public:
  using Exception::Exception;
};

// Milliseconds to wait before the next attempt when `attempts` were made already: 500 times the
// rounded square root of 10 * attempts (0 before the first).
qint64 ChunkRetryDelay(int attempts);

// Where an operation's result code comes from.
enum class TWSResultCodeSource { None, Result, ErrorCode };

// One call of one operation of the service: logs itself before and after, keeps its outputs,
// and renews an expired session once (a -2 answer) through the client's stored login. Created for
// one use. Inputs go into In(); the session parts are filled from the client at each attempt.
class TSyncWSAClientHelper {
public:
  // Requires: operationName names an operation of the contract.
  TSyncWSAClientHelper(TWebServiceClient& client, const QString& operationName);

  // A request encoded ahead of its call, for the session it names: sent instead of encoding In()
  // again when the call runs in that session (In() must hold what was encoded).
  struct TPrepared {
    QString Username;
    QString SessionID;
    QByteArray Body;
  };
  void UsePrepared(TPrepared prepared) { FPrepared = std::move(prepared); }

  TSoapValues& In() { return FIn; }
  const TSoapValues& Out() const { return FOut; }
  const QString& WSCCallName() const { return FCallName; }
  bool CallReturnsResultCode() const { return FCodeSource != TWSResultCodeSource::None; }
  bool LastExecuteSuccessful() const { return FLastExecuteSuccessful; }
  const QString& LastErrorMessage() const { return FLastErrorMessage; }
  QString LogID() const { return QStringLiteral("G"); }
  bool LoginIfInvalidSessionOccurs() const { return FLoginIfInvalid && CallReturnsResultCode(); }
  void SetLoginIfInvalidSessionOccurs(bool value) { FLoginIfInvalid = value; }

  // Runs the call (re-login and one repeat on -2). On an exception: CreateFailedLog, then rethrow.
  void Execute();
  // The result code. Raises EWSHelperException when the last call did not succeed, and
  // EDeveloperException for an operation without a code.
  int LastResultCode() const;
  // The result part ("return"); same conditions.
  const TSoapValues& LastResult() const;
  void CreateFailedLog();
  [[noreturn]] void RaiseSuccessfulCallIncorrectResultCodeError();

private:
  void RunOnce();
  QString ParamsText(bool after) const;
  QString ResultText() const;

  TWebServiceClient& FClient;
  const TSoapOperation* FOperation = nullptr;
  QString FCallName;
  TWSResultCodeSource FCodeSource = TWSResultCodeSource::None;
  TSoapValues FIn;
  TSoapValues FOut;
  std::optional<TPrepared> FPrepared;
  bool FLastExecuteSuccessful = false;
  QString FLastErrorMessage;
  bool FLoginIfInvalid = true;
};

// What a download brought besides the bytes.
struct TWSDownloadFacts {
  QString FullFilename;
  QString PLXVersion;
  QString QVPVersion;
  int SyncDBVersion = 0;
  int SyncOutFileVersion = 0;
  int StartUpLogNo = 0;
  int EndUpLogNo = 0;
};

struct TWebServiceClientSettings {
  bool UseWSDL = false;
  QString UrlAddr;
  QString WsdlAddr;
  bool ReqProxy = false;
  QString ProxyHost;
  int ProxyPort = -1;
  QString ProxyUserName;
  QString ProxyPassword;
  std::chrono::milliseconds ConnectTimeout{10000};
  std::chrono::milliseconds SendTimeout{40000};
  std::chrono::milliseconds ReceiveTimeout{40000};
};

// The endpoint a client posts to: the URL, or derived from the WSDL location (the service's
// endpoint is the WSDL's path with "/wsdl/" turned into "/soap/"), or the default endpoint.
QUrl WebServiceEndpoint(const TWebServiceClientSettings& settings);

// One session with the sync web service and the composite operations the transfer needs. Used by
// one thread at a time; waits between attempts go through the clock.
class TWebServiceClient {
public:
  TWebServiceClient(const TWebServiceClientSettings& settings, IClock& clock,
                    std::unique_ptr<ISoapTransport> transport = nullptr);
  ~TWebServiceClient();

  QString Username() const { return FUsername.trimmed(); }
  QString Password() const { return FPassword.trimmed(); }
  QString SessionID() const { return FSessionID.trimmed(); }
  // The program's file version as four numbers joined by ".".
  static QString SyncExeFileVersion();
  // "1.02.03 Build (004)": the version as shown to people.
  static QString SyncExeDisplayVersion();
  IClock& Clock() const { return FClock; }

  std::function<void(qint64)> OnBeforeUpload;
  std::function<void(qint64, qint64, bool&)> OnUpload;
  std::function<void(qint64)> OnBeforeDownload;
  std::function<void(qint64, qint64)> OnDownload;
  std::function<void(const QString&)> OnLog;

  // Retries with back-off until 1, -4, -5 or 900 s of waiting. Raises EWSCException on blank
  // arguments or a blank session ID.
  int Login(const QString& username, const QString& password);
  void Logout();

  int RequestUpload(const QString& fromDBGuid, const QString& toDBGuid, const QString& plxVersion,
                    const QString& qvpVersion, int syncDBVersion, int syncOutFileVersion,
                    int startUpLogNo, qint64 fileSize, int& downloadNo, int& uploadChunkSize);
  // Sends stream in chunks and closes the transfer (FulfillRequest).
  int UploadFile(const QString& fromDBGuid, const QString& toDBGuid, const QString& plxVersion,
                 const QString& qvpVersion, const QString& filename, int syncDBVersion,
                 int syncOutFileVersion, int startUpLogNo, int endUpLogNo, int downloadNo,
                 int chunkSize, QIODevice& stream);
  int UploadInitialSyncOut(const QString& clientDBGuid, const QString& toDBGuid,
                           const QString& syncExeVersion, const QString& tisFilename,
                           int clientDBGuidNo, int toDBGuidNo, const QString& plxVer,
                           const QString& qvpVer, int syncDBVersion, int syncOutFileVersion);
  int RetrieveDownloadList(QList<TDownloadRecord>& list, const QString& clientDBGuid);
  int RetrieveRequests(QList<TRequestsRecord>& list, const QString& clientDBGuid,
                       const QString& destinationDBGuid);
  int RetrieveInitialSyncOutRequests(QList<TRequestsRecord>& list, const QString& clientDBGuid,
                                     const QString& destinationDBGuid);
  int Download(const QString& clientDBGuid, const QString& fromDBGuid, int clientSyncDBVersion,
               int clientSyncStartNo, TWSDownloadFacts& facts, QIODevice& downloadStream);
  int CompleteDownload(const QString& clientDBGuid, const QString& fromDBGuid);
  int Request(const QString& clientDBGuid, const QString& requestDBGuid, const QString& plxVersion,
              const QString& qvpVersion, int syncDBVersion, int syncOutFileVersion,
              int startUpLogNo);
  int RejectDownload(const QString& clientDBGuid, const QString& fromDBGuid, const QString& reason);
  void CreateLog(const QString& logDescription, const QString& logID, const QString& logType,
                 const QString& fromDBGuid, const QString& toDBGuid);
  void WriteToLog(const QString& msg);
  int UpdateNewUnresolvedCount(const QString& dbGuid, int unresolvedCount);
  int UpdateCurrentUnresolvedCount(const QString& dbGuid, int unresolvedCount);
  bool IsInitialSyncOutRequestExist();

  // The raw SOAP round trip of one operation (used by the call objects).
  TSoapValues Call(const TSoapOperation& operation, const TSoapValues& in);
  // The same with the request already encoded.
  TSoapValues CallEncoded(const TSoapOperation& operation, const QByteArray& request);
  // Sets the session parts of `operation` (every operation but Login) in `values` to this
  // client's user name and session ID, as each call sends them.
  void SetSessionParts(const TSoapOperation& operation, TSoapValues& values) const;

private:
  int UploadChunk(const QString& fromDBGuid, const QString& toDBGuid, int downloadNo, int chunkNo,
                  const QByteArray& bytes, const QString& chunkName,
                  const std::optional<TSyncWSAClientHelper::TPrepared>& prepared);
  int Fulfill(const QString& fromDBGuid, const QString& toDBGuid, const QString& plxVersion,
              const QString& qvpVersion, const QString& filename, int syncDBVersion,
              int syncOutFileVersion, int startUpLogNo, int endUpLogNo, int downloadNo,
              int totalChunks);
  QByteArray DownloadChunk(const QString& clientDBGuid, const QString& fromDBGuid, int downloadNo,
                           int chunkNo);
  int SimpleCall(const QString& operation,
                 std::initializer_list<std::pair<QString, TSoapValue>> in);
  void SessionLine(const QString& status);

  IClock& FClock;
  std::unique_ptr<ISoapTransport> FTransport;
  TQtSoapTransport* FQtTransport = nullptr;  // FTransport when it is the Qt one
  TWebServiceClientSettings FSettings;
  QString FUsername;
  QString FPassword;
  QString FSessionID;
};

}  // namespace qvpsync
