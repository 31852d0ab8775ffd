/*
 * Connects to the sync web service and forwards the transfer steps to a logged-in
 * TWebServiceClient. Connection properties are kept on the connection object; Connect builds a
 * client from them, copies the event handlers and logs in, and Disconnect logs out and drops the
 * client. Every service method goes through Open, so it raises until a connection succeeds.
 * Uploads take their routing and version facts from the zip comment of the sync file, parsed line
 * by line into the fact records before the client is called.
 */
#include "webservice/WebServiceConnection.h"

#include <QFile>
#include <QRegularExpression>

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "syncfile/SyncZipper.h"
#include "webservice/ResultCodes.h"
#include "webservice/SoapCodec.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Strips one pair of surrounding double quotes, so `"abc"` becomes abc. A value that is a lone `"`
// has fewer than two characters and stays as it is.
QString Unquoted(QString value) {
  if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
    return value.mid(1, value.size() - 2);
  return value;
}

// Calls onValue(index of the first matching key, value) for each line that starts with a key.
template <class F>
void ReadCommentLines(const QString& comment, const QStringList& keys, F onValue) {
  // Accepts CRLF, LF or CR line breaks. Only the upper-cased copy is compared, so keys match in
  // any case, while the value is cut from the original line and keeps its case. Spacing around "="
  // must match the key exactly.
  for (const QString& line : comment.split(QRegularExpression(u"\r\n|\n|\r"_s))) {
    const QString upper = line.toUpper();
    for (int i = 0; i < keys.size(); ++i)
      if (upper.startsWith(keys[i])) {
        // The first key in list order wins. When a key appears on several lines, each call
        // overwrites the previous value, so the last line counts.
        onValue(i, Unquoted(line.mid(keys[i].size())));
        break;
      }
  }
}

// Trims before parsing. An empty or non-numeric text raises EConvertError, and the message quotes
// the untrimmed text.
int StrictInt(const QString& text) {
  const std::optional<qint32> value = ParseStrictInt32(text.trimmed());
  if (!value)
    throw EConvertError(FormatMsg(u"'%1' is not a valid integer value"_s, text));
  return *value;
}

QString ReadComment(const QString& fileName) {
  TSyncZipper zipper;
  return zipper.GetZipComment(fileName);
}

}  // namespace

TSyncFileTransferFacts ParseSyncFileComment(const QString& comment) {
  TSyncFileTransferFacts facts;
  // The pointer order must match the key order below, because the callback indexes fields by key
  // position. Values stay text, and keys that are missing leave their fields empty.
  QString* fields[] = {&facts.PLXVer, &facts.QVPVer,       &facts.ToGuid,    &facts.SDSV,
                       &facts.SDFV,   &facts.StartUpLogNo, &facts.EndUpLogNo};
  ReadCommentLines(comment,
                   {u"PLXVER = "_s, u"QVPVER = "_s, u"TOGUIDVAL = "_s, u"SDSV = "_s, u"SDFV = "_s,
                    u"STARTUPLOGNO = "_s, u"ENDUPLOGNO = "_s},
                   [&](int i, const QString& value) { *fields[i] = value; });
  return facts;
}

TWebServiceSettings ParseInitialSyncComment(const QString& comment) {
  TWebServiceSettings s;
  ReadCommentLines(comment,
                   {u"PLXVER="_s, u"QVPVER="_s, u"SETGUIDSDBGUID="_s, u"SETGUIDNO="_s,
                    u"SYNCDATABASEVER="_s, u"FROMGUID="_s, u"FROMGUIDNO="_s},
                   [&](int i, const QString& value) {
                     // Indexes follow the key list above. The two GUID numbers are converted at
                     // once, so a bad number raises during parsing; the others stay text.
                     switch (i) {
                       case 0:
                         s.PLXVersion = value;
                         break;
                       case 1:
                         s.QVPVersion = value;
                         break;
                       case 2:
                         s.ToGuid = value;
                         break;
                       case 3:
                         s.ToGuidNo = StrictInt(value);
                         break;
                       case 4:
                         s.SyncDBVersion = value;
                         break;
                       case 5:
                         s.MyGuid = value;
                         break;
                       default:
                         s.MyGuidNo = StrictInt(value);
                         break;
                     }
                   });
  return s;
}

TWebServiceConnection::TWebServiceConnection(IClock& clock) : FClock(clock) {}

// Goes through Disconnect, so a failing logout never escapes the destructor.
TWebServiceConnection::~TWebServiceConnection() {
  Disconnect();
}

void TWebServiceConnection::CheckNotConnected() const {
  // Guards SetTimeouts, because the timeouts are only copied into a client when Connect runs.
  if (FConnected)
    throw Exception(u"Connection properties cannot be changed while connected."_s);
}

void TWebServiceConnection::SetTimeouts(std::chrono::milliseconds connect,
                                        std::chrono::milliseconds sendReceive) {
  CheckNotConnected();
  FConnectTimeout = connect;
  FSendReceiveTimeout = sendReceive;
}

void TWebServiceConnection::SetOnLog(std::function<void(const QString&)> handler) {
  FOnLog = std::move(handler);
  // Also updates the live client, so a new log handler takes effect without reconnecting.
  if (FClient)
    FClient->OnLog = FOnLog;
}

void TWebServiceConnection::SetConnected(bool value) {
  // Does nothing when the state is already the one asked for, so a repeated true never logs in
  // twice.
  if (value == FConnected)
    return;
  if (value)
    Connect();
  else
    Disconnect();
}

void TWebServiceConnection::Connect() {
  // Drops any earlier client first, so a failure below never leaves an old session behind.
  FClient.reset();
  int code = 0;
  try {
    TWebServiceClientSettings settings;
    settings.UseWSDL = FUseWSDL;
    settings.UrlAddr = FWSURL;
    settings.WsdlAddr = FWSDL;
    settings.ReqProxy = FReqProxy;
    settings.ProxyHost = FProxyHost;
    settings.ProxyPort = FProxyPort;
    settings.ProxyUserName = FProxyUserName;
    settings.ProxyPassword = FProxyPassword;
    settings.ConnectTimeout = FConnectTimeout;
    // Send and receive share the single send/receive timeout.
    settings.SendTimeout = FSendReceiveTimeout;
    settings.ReceiveTimeout = FSendReceiveTimeout;
    FClient = std::make_unique<TWebServiceClient>(settings, FClock);
    // The handlers are copied when the client is built. Later changes to these fields reach the
    // client only after a reconnect, except OnLog through SetOnLog.
    FClient->OnBeforeUpload = OnBeforeUpload;
    FClient->OnUpload = OnUpload;
    FClient->OnBeforeDownload = OnBeforeDownload;
    FClient->OnDownload = OnDownload;
    FClient->OnLog = FOnLog;
    code = FClient->Login(FWSUsername, FWSPassword);
  } catch (const std::exception& e) {
    // Every exception is rethrown as a plain Exception that carries only the message text. When
    // the text mentions "[Empty document]", a hint about LAN/proxy settings is appended.
    FClient.reset();
    QString text = ExceptionMessage(e);
    if (text.contains(u"[Empty document]"_s, Qt::CaseInsensitive))
      text += u"\r\nCheck your LAN/proxy settings"_s;
    throw Exception(text);
  }
  // A login that returns any code other than OK also discards the client and raises. FConnected
  // becomes true only after both checks pass.
  if (code != WsResultOk) {
    FClient.reset();
    throw Exception(
        FormatMsg(u"A successful connection could not be made (Result Code=\"%1\")."_s, code));
  }
  FConnected = true;
}

void TWebServiceConnection::Disconnect() {
  if (FClient) {
    // Logout is tried only for a logged-in session, and its errors are swallowed so teardown
    // always completes.
    if (FConnected) {
      try {
        FClient->Logout();
      } catch (const std::exception&) {
      }
    }
    FClient.reset();
  }
  FConnected = false;
}

TWebServiceClient& TWebServiceConnection::Open() const {
  // Raises EDeveloperException rather than a user error, because callers are expected to connect
  // first.
  if (!FConnected || !FClient)
    throw EDeveloperException(u"The web service connection is not open."_s);
  return *FClient;
}

bool TWebServiceConnection::TestWebServiceInitSyncOut() {
  return Open().IsInitialSyncOutRequestExist();
}

int TWebServiceConnection::GetDownloadListFromWebService(const QString& myGuid,
                                                         QList<TDownloadRecord>& list) {
  list.clear();
  return Open().RetrieveDownloadList(list, myGuid);
}

int TWebServiceConnection::DownloadFileFromWebService(QIODevice& toFile, const QString& myGuid,
                                                      const QString& fromDBGuid,
                                                      int mySyncDBVersion, int mySyncStartNo) {
  // The download facts the client fills in are discarded.
  TWSDownloadFacts facts;
  return Open().Download(myGuid, fromDBGuid, mySyncDBVersion, mySyncStartNo, facts, toFile);
}

int TWebServiceConnection::CompletedProcessingDownloadFileFromWebService(
    const QString& myGuid, const QString& fromDBGuid) {
  return Open().CompleteDownload(myGuid, fromDBGuid);
}

void TWebServiceConnection::GetRequestInfoFromWebService(const QString& myGuid,
                                                         const QString& toGuid, int& resultCode,
                                                         TWSRequestRecord& record) {
  QList<TRequestsRecord> list;
  resultCode = Open().RetrieveRequests(list, myGuid, toGuid);
  // On a failing code the record is left untouched.
  if (resultCode != WsResultOk)
    return;
  for (const TRequestsRecord& r : list) {
    // Exact, case-sensitive comparison; the first matching entry is used. The record is cleared so
    // fields with no counterpart in the list entry are reset.
    if (r.ToDBGuid != toGuid)
      continue;
    record.Clear();
    record.ToGuid = r.ToDBGuid;
    record.SyncStartLogNo = r.StartUpLogNo;
    record.DownloadNo = r.DownloadNo;
    record.ZNWVer = r.PLXVersion;
    record.QVPVer = r.QVPVersion;
    record.SyncDBVer = r.SyncDBVersion;
    record.SyncFileVer = r.SyncOutFileVersion;
    return;
  }
  // An OK answer that lacks the destination GUID is treated as an error.
  throw Exception(FormatMsg(u"Unable to locate GUID=\"%1\" in requests list."_s, toGuid));
}

int TWebServiceConnection::PostRequestToWebService(const QString& myGuid, const QString& theirGuid,
                                                   const QString& plxVersion,
                                                   const QString& qvpVersion, int syncDBVersion,
                                                   int syncOutFileVersion, int startLogNo) {
  TWebServiceClient& client = Open();
  const auto request = [&] {
    return client.Request(myGuid, theirGuid, plxVersion, qvpVersion, syncDBVersion,
                          syncOutFileVersion, startLogNo);
  };
  const int code = request();
  // Non-negative codes and the two duplicate or pair errors are returned as they are. Any other
  // negative code rejects the pending download, with the code and its description as the reason,
  // and repeats the request once.
  if (code >= 0 || code == WsCode::DuplicateRequest || code == WsCode::InvalidClientPair)
    return code;
  // The reject result is ignored; the repeated request decides what is returned.
  client.RejectDownload(
      myGuid, theirGuid,
      FormatMsg(u"Result Code From Request = \"%1\".  Error Code Description: "_s, code) +
          ResultCodeDescription(code));
  return request();
}

int TWebServiceConnection::RejectRequestFromWebService(const QString& myGuid,
                                                       const QString& theirGuid,
                                                       const QString& reasonMsg) {
  return Open().RejectDownload(myGuid, theirGuid, reasonMsg);
}

void TWebServiceConnection::PostLogToWebService(const QString& myGuid, const QString& fromDBGuid,
                                                const QString& logDescription, const QString& logID,
                                                const QString& logType) {
  Open().CreateLog(logDescription, logID, logType, myGuid, fromDBGuid);
}

int TWebServiceConnection::PostUnresolvedReportToWebService(const QString& myGuid,
                                                            int newUnresolvedCount,
                                                            int /*resolvesCount*/,
                                                            int currentUnresolvedCount) {
  TWebServiceClient& client = Open();
  int code = client.UpdateNewUnresolvedCount(myGuid, newUnresolvedCount);
  // The current count is sent only when the new count was accepted, so the first failing code is
  // returned.
  if (code == WsResultOk)
    code = client.UpdateCurrentUnresolvedCount(myGuid, currentUnresolvedCount);
  return code;
}

int TWebServiceConnection::SendFileWebService(const QString& myGuid, const QString& fileName) {
  TWebServiceClient& client = Open();
  // The comment is read before the file is opened, so a bad archive fails before any request.
  const TSyncFileTransferFacts facts = ParseSyncFileComment(ReadComment(fileName));
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(FormatMsg(u"Cannot open file \"%1\". %2"_s, fileName, file.errorString()));
  // An empty file returns InvalidFileSize without contacting the service.
  if (file.size() == 0)
    return WsCode::InvalidFileSize;
  int downloadNo = 0;
  int chunkSize = 0;
  // Missing or non-numeric comment values raise EConvertError here, before any request is sent.
  const int sdsv = StrictInt(facts.SDSV);
  const int sdfv = StrictInt(facts.SDFV);
  const int start = StrictInt(facts.StartUpLogNo);
  // RequestUpload fills downloadNo and chunkSize, and UploadFile needs both. EndUpLogNo is
  // converted only if the request succeeds.
  int code = client.RequestUpload(myGuid, facts.ToGuid, facts.PLXVer, facts.QVPVer, sdsv, sdfv,
                                  start, file.size(), downloadNo, chunkSize);
  if (code == WsResultOk)
    code = client.UploadFile(myGuid, facts.ToGuid, facts.PLXVer, facts.QVPVer, fileName, sdsv, sdfv,
                             start, StrictInt(facts.EndUpLogNo), downloadNo, chunkSize, file);
  return code;
}

int TWebServiceConnection::SendIntialFileWebService(const QString& fileName,
                                                    const QString& syncExeVer,
                                                    TWebServiceSettings& settings) {
  TWebServiceClient& client = Open();
  // The caller's settings are replaced by the parsed comment even when the upload fails.
  settings = ParseInitialSyncComment(ReadComment(fileName));
  // Starting from Failed makes the loop run at least once. It stops at the first OK or after three
  // attempts and returns the last code.
  int code = WsCode::Failed;
  for (int attempt = 1; attempt <= 3 && code != WsResultOk; ++attempt)
    code = client.UploadInitialSyncOut(settings.MyGuid, settings.ToGuid, syncExeVer, fileName,
                                       settings.MyGuidNo, settings.ToGuidNo, settings.PLXVersion,
                                       settings.QVPVersion, StrictInt(settings.SyncDBVersion),
                                       StrictInt(settings.SyncOutFileVersion));
  return code;
}

}  // namespace qvpsync
