/*
 * Wraps the sync service's SOAP operations in blocking calls with retries, logging and session
 * handling. Each operation runs through a TSyncWSAClientHelper call object: it fills the session
 * parts from the client, logs before and after, encodes through the client's Call or sends a body
 * prepared ahead, and reads the result code from the return value or a returned ErrorCode part.
 * TWebServiceClient owns the transport and the session state that Login sets and Logout clears,
 * and a call answered with InvalidSession can log in again with the stored credentials and run
 * once more. Uploads and downloads move a file in chunks, each retried with growing pauses until a
 * time budget is spent.
 */
#include "webservice/WebServiceClient.h"

#include <QFile>
#include <QFileInfo>
#include <QVersionNumber>
#include <cmath>
#include <exception>
#include <future>
#include <system_error>

#include "base/FormatMsg.h"
#include "base/ProgramVersion.h"
#include "platform/Clock.h"
#include "webservice/ResultCodes.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Budgets for the retry loops, counted as the sum of the pauses slept between attempts, not as
// elapsed time: 900000 ms is 15 minutes for Login, 300000 ms is 5 minutes per chunk.
constexpr qint64 LoginWaitLimitMs = 900000;
constexpr qint64 ChunkWaitLimitMs = 300000;
// Attempt counts for RequestUpload and Fulfill (26, no pause between) and for CompleteDownload (6,
// with pauses).
constexpr int RequestAttempts = 26;
constexpr int CompleteAttempts = 6;
// 524288 bytes, half a megabyte: used when the service offers no positive chunk size or none is
// given to UploadFile.
constexpr int DefaultChunkSize = 524288;

// An integer return value wins; otherwise a returned ErrorCode part; otherwise the operation has
// no code and LastResultCode refuses to answer.
TWSResultCodeSource CodeSourceOf(const TSoapOperation& op) {
  if (op.Result == TSoapType::Integer)
    return TWSResultCodeSource::Result;
  const TSoapPart* errorCode = op.FindPart(u"ErrorCode");
  if (errorCode && errorCode->IsReturned())
    return TWSResultCodeSource::ErrorCode;
  return TWSResultCodeSource::None;
}

// Renders a value for the call log: passwords as stars, booleans as T or F, and byte content never
// printed, only "nil" when empty or "not nil".
QString ValueText(const TSoapValue& value, bool masked) {
  if (masked)
    return u"****"_s;
  if (const auto* s = std::get_if<QString>(&value))
    return *s;
  if (const auto* i = std::get_if<qint32>(&value))
    return QString::number(*i);
  if (const auto* l = std::get_if<qint64>(&value))
    return QString::number(*l);
  if (const auto* b = std::get_if<bool>(&value))
    return *b ? u"T"_s : u"F"_s;
  return std::get<QByteArray>(value).isEmpty() ? u"nil"_s : u"not nil"_s;
}

// Case-insensitive match of the two parts the client fills from its session in every operation but
// Login.
bool IsSessionPart(const QString& name) {
  return name.compare(u"Username"_s, Qt::CaseInsensitive) == 0 ||
         name.compare(u"SessionID"_s, Qt::CaseInsensitive) == 0;
}

}  // namespace

// 500 ms times the rounded square root of 10 × attempts. Attempt 0 gives 0, so the first try runs
// at once; 1 gives 500 × 3 = 1500, 2 gives 500 × 4 = 2000, 3 gives 2500, 5 gives 3500, so pauses
// grow slowly and a budget of 300000 ms allows many tries.
qint64 ChunkRetryDelay(int attempts) {
  return 500 * std::llround(std::sqrt(10.0 * attempts));
}

// Without WSDL use the configured URL, or a local default, is the endpoint itself; with it the
// WSDL address becomes the SOAP address by swapping its /wsdl/ segment for /soap/, ignoring case.
QUrl WebServiceEndpoint(const TWebServiceClientSettings& settings) {
  if (!settings.UseWSDL)
    return QUrl(settings.UrlAddr.isEmpty()
                    ? u"http://localhost/scripts/kordosyncwebservice.dll/soap/IKordoSyncService"_s
                    : settings.UrlAddr);
  QString wsdl = settings.WsdlAddr.isEmpty()
                     ? u"https://localhost/scripts/Kordosyncwebservice.dll/wsdl/IKordoSyncService"_s
                     : settings.WsdlAddr;
  // The service publishes its SOAP endpoint next to the WSDL; reading the WSDL document only to
  // learn that would cost a round trip per session.
  wsdl.replace(u"/wsdl/"_s, u"/soap/"_s, Qt::CaseInsensitive);
  return QUrl(wsdl);
}

// ---- call objects ------------------------------------------------------------------------------

TSyncWSAClientHelper::TSyncWSAClientHelper(TWebServiceClient& client, const QString& operationName)
    : FClient(client), FOperation(FindSoapOperation(operationName)), FCallName(operationName) {
  // An operation name unknown to the SOAP table is raised at construction, before any call is
  // made.
  if (!FOperation)
    throw EDeveloperException(u"Unknown web service operation "_s + operationName);
  // Fixed per operation, so it is worked out once; LastResultCode reads it on every query.
  FCodeSource = CodeSourceOf(*FOperation);
}

// Builds the log text of the parameters. Before the call only sent parts are listed, from FIn;
// after it, returned parts come from FOut and in-only parts still from FIn. Session parts are left
// out except in Login, whose Password is masked. Example: parts A=1 and B="x" give ` Params:
// A="1";B="x"` once chop drops the last semicolon; after the call a non-empty result appends `
// Result: "..."`.
QString TSyncWSAClientHelper::ParamsText(bool after) const {
  QStringList entries;
  for (const TSoapPart& part : FOperation->Parts) {
    if (FCallName != u"Login"_s && IsSessionPart(part.Name))
      continue;
    const bool sent = part.IsSent();
    if (!sent && !after)
      continue;
    const TSoapValues& from = sent && !(after && part.IsReturned()) ? FIn : FOut;
    // A part without a value on its side is skipped rather than shown empty.
    const auto it = from.All().find(part.Name);
    if (it == from.All().end())
      continue;
    const bool masked = FCallName == u"Login"_s && part.Name == u"Password"_s;
    entries.append(part.Name + u"=\""_s + ValueText(*it, masked) + u"\";"_s);
  }
  QString text;
  if (!entries.isEmpty()) {
    text = u" Params: "_s + entries.join(QString());
    text.chop(1);
  }
  if (after) {
    const QString result = ResultText();
    if (!result.isEmpty())
      text += u" Result: \""_s + result + u'"';
  }
  return text;
}

// Empty when the operation has no return value, none was received, or it is bytes, so neither the
// log nor a failure line carries binary data.
QString TSyncWSAClientHelper::ResultText() const {
  if (!FOperation->Result || !FOut.Contains(SoapReturnPart))
    return {};
  if (*FOperation->Result == TSoapType::Bytes)
    return {};
  return ValueText(FOut.All().value(SoapReturnPart), false);
}

// One round trip. FOut is reset and FLastExecuteSuccessful cleared first, so after a throwing call
// LastResult refuses instead of handing out an answer from an earlier run.
void TSyncWSAClientHelper::RunOnce() {
  // DoBeforeCall
  FLastExecuteSuccessful = false;
  FLastErrorMessage.clear();
  FOut = TSoapValues();
  // The session parts are rewritten into FIn on every run, so a run after a new login sends the
  // new SessionID.
  FClient.SetSessionParts(*FOperation, FIn);
  const QString head =
      u"; SessionID=%1; Username=%2;  Status: "_s.arg(FClient.SessionID(), FClient.Username());
  FClient.WriteToLog(head + u"Before "_s + FCallName + u'.' + ParamsText(false));
  // DoCall
  const bool prepared = FPrepared && FPrepared->SessionID == FClient.SessionID() &&
                        FPrepared->Username == FClient.Username();
  FOut = prepared ? FClient.CallEncoded(*FOperation, FPrepared->Body)
                  : FClient.Call(*FOperation, FIn);
  // DoAfterCall
  FLastExecuteSuccessful = true;
  FClient.WriteToLog(head + u"After "_s + FCallName + u'.' + ParamsText(true));
}

// When allowed and the answer is InvalidSession, logs in again with the stored credentials and
// runs once more; a relogin that does not return success leaves the InvalidSession answer in
// place. Any exception is recorded, logged through CreateFailedLog and rethrown unchanged.
void TSyncWSAClientHelper::Execute() {
  const bool relogin = LoginIfInvalidSessionOccurs();
  try {
    RunOnce();
    if (relogin && LastResultCode() == WsCode::InvalidSession) {
      const QString user = FClient.Username();
      const QString password = FClient.Password();
      // An empty stored username means there is no session to restore, for example after Logout,
      // so the first answer stands.
      if (!user.isEmpty() && FClient.Login(user, password) == WsResultOk)
        RunOnce();
    }
  } catch (const std::exception& e) {
    FLastErrorMessage = ExceptionMessage(e);
    FLastExecuteSuccessful = false;
    CreateFailedLog();
    throw;
  }
}

// After the check for a code source, LastResult throws when the last run failed or never happened,
// before the code is read from the return value or the ErrorCode part.
int TSyncWSAClientHelper::LastResultCode() const {
  if (FCodeSource == TWSResultCodeSource::None)
    throw EDeveloperException(
        FCallName +
        u" is defined to return a Result Code and DoGetLastResultCode is not defined."_s);
  LastResult();
  return FCodeSource == TWSResultCodeSource::Result ? FOut.Int(SoapReturnPart)
                                                    : FOut.Int(u"ErrorCode"_s);
}

const TSoapValues& TSyncWSAClientHelper::LastResult() const {
  if (!FLastExecuteSuccessful)
    throw EWSHelperException(FormatMsg(
        u"Cannot obtain Last Result from %1 because the previous call was either unsuccessful or has never been made."_s,
        FCallName));
  return FOut;
}

// One error log line for this call: the exception message when the last run failed, otherwise the
// last result text, which is empty for operations without a textual return.
void TSyncWSAClientHelper::CreateFailedLog() {
  const QString reason = FLastExecuteSuccessful
                             ? FormatMsg(u"Last Successful Result: %1"_s, ResultText())
                             : FLastErrorMessage;
  FClient.CreateLog(FormatMsg(u"Failed %1.  %2"_s, FCallName, reason), LogID(), u"E"_s, {}, {});
}

// Always throws after logging; the code shown is 0 when the operation returns no result code.
void TSyncWSAClientHelper::RaiseSuccessfulCallIncorrectResultCodeError() {
  const QString text = FormatMsg(
      u"Call made to %1 was successful.  However, the returned Result Code (\"%2\") is not valid."_s,
      FCallName, CallReturnsResultCode() ? LastResultCode() : 0);
  FClient.CreateLog(text, LogID(), u"E"_s, {}, {});
  throw EWSHelperException(text);
}

// ---- client ------------------------------------------------------------------------------------

TWebServiceClient::TWebServiceClient(const TWebServiceClientSettings& settings, IClock& clock,
                                     std::unique_ptr<ISoapTransport> transport)
    : FClock(clock), FTransport(std::move(transport)), FSettings(settings) {
  // The Qt transport is built only when none was injected, with proxy settings copied only when a
  // proxy is both required and named. FQtTransport keeps a non-owning pointer to it so Login can
  // widen its timeouts; it is assigned nowhere else.
  if (!FTransport) {
    TSoapHttpSettings http;
    http.Endpoint = WebServiceEndpoint(settings);
    if (settings.ReqProxy && !settings.ProxyHost.isEmpty()) {
      http.ProxyHost = settings.ProxyHost;
      http.ProxyPort = settings.ProxyPort;
      http.ProxyUserName = settings.ProxyUserName;
      http.ProxyPassword = settings.ProxyPassword;
    }
    http.ConnectTimeout = settings.ConnectTimeout;
    // The transport has one idle limit for the exchange, so it gets the longer of the send and
    // receive timeouts.
    http.ReceiveTimeout = std::max(settings.SendTimeout, settings.ReceiveTimeout);
    auto qt = std::make_unique<TQtSoapTransport>(std::move(http));
    FQtTransport = qt.get();
    FTransport = std::move(qt);
  }
}

TWebServiceClient::~TWebServiceClient() = default;

QString TWebServiceClient::SyncExeFileVersion() {
  QVersionNumber v = QVersionNumber::fromString(ProgramFileVersion());
  return u"%1.%2.%3.%4"_s.arg(v.segmentAt(0))
      .arg(v.segmentAt(1))
      .arg(v.segmentAt(2))
      .arg(v.segmentAt(3));
}

QString TWebServiceClient::SyncExeDisplayVersion() {
  QVersionNumber v = QVersionNumber::fromString(ProgramFileVersion());
  if (v.isNull())
    return u"<none>"_s;
  return u"%1.%2.%3 Build (%4)"_s.arg(v.segmentAt(0))
      .arg(v.segmentAt(1), 2, 10, QChar(u'0'))
      .arg(v.segmentAt(2), 2, 10, QChar(u'0'))
      .arg(v.segmentAt(3), 3, 10, QChar(u'0'));
}

// Encode and post in one; CallEncoded is the second half alone, which RunOnce uses for a body
// prepared ahead.
TSoapValues TWebServiceClient::Call(const TSoapOperation& operation, const TSoapValues& in) {
  return CallEncoded(operation, WriteSoapRequest(operation, in));
}

TSoapValues TWebServiceClient::CallEncoded(const TSoapOperation& operation,
                                           const QByteArray& request) {
  const QByteArray response = FTransport->Post(SoapActionFor(operation.Name), request);
  return ReadSoapResponse(operation, response);
}

// Login is skipped because it sends its own credentials and an empty SessionID; every other
// operation gets Username and SessionID filled from the current session, whatever case its part
// names use.
void TWebServiceClient::SetSessionParts(const TSoapOperation& operation,
                                        TSoapValues& values) const {
  if (operation.Name == u"Login"_s)
    return;
  for (const TSoapPart& part : operation.Parts)
    if (IsSessionPart(part.Name))
      values.Set(part.Name, part.Name.compare(u"Username"_s, Qt::CaseInsensitive) == 0
                                ? Username()
                                : SessionID());
}

void TWebServiceClient::WriteToLog(const QString& msg) {
  if (OnLog)
    OnLog(msg);
}

void TWebServiceClient::SessionLine(const QString& status) {
  WriteToLog(u"; SessionID=%1; Username=%2;  Status: %3."_s.arg(SessionID(), Username(), status));
}

// Every line goes to OnLog; only with an open session is it also sent to the service as a
// CreateLog call, and any failure of that call is swallowed.
void TWebServiceClient::CreateLog(const QString& logDescription, const QString& logID,
                                  const QString& logType, const QString& fromDBGuid,
                                  const QString& toDBGuid) {
  WriteToLog(u"; SessionID="_s + SessionID() + u"; Username="_s + Username() + u"; "_s +
             logDescription);
  if (SessionID().isEmpty())
    return;
  try {
    const TSoapOperation* op = FindSoapOperation(u"CreateLog");
    TSoapValues in;
    in.Set(u"Username"_s, Username());
    in.Set(u"SessionID"_s, SessionID());
    in.Set(u"SessionLogId"_s, logID);
    in.Set(u"SessionType"_s, logType);
    in.Set(u"LogDescription"_s, logDescription);
    in.Set(u"FromDBGuid"_s, fromDBGuid);
    in.Set(u"ToDBGuid"_s, toDBGuid);
    // Sent directly, not through a call object, so a failing log line cannot log its own failure
    // again without end.
    Call(*op, in);
  } catch (const std::exception&) {
  }
}

// Credentials are trimmed when sent but stored as given, for a later relogin. The session is
// cleared first, so any failure leaves the client logged out.
int TWebServiceClient::Login(const QString& username, const QString& password) {
  if (username.trimmed().isEmpty() || password.trimmed().isEmpty())
    throw EWSCException(u"Username/Password cannot be blank."_s);
  FSessionID.clear();
  FUsername.clear();
  FPassword.clear();
  TSyncWSAClientHelper call(*this, u"Login"_s);
  // A Login answered with InvalidSession must not try to log in again from inside Execute.
  call.SetLoginIfInvalidSessionOccurs(false);
  qint64 total = 0;
  int code = WsCode::Failed;
  // Retries with ChunkRetryDelay pauses until an answer settles the login (success, unknown user,
  // wrong password) or the summed pauses pass LoginWaitLimitMs; an exception counts as a failed
  // attempt and is rethrown only once that budget is spent.
  for (int attempt = 0;; ++attempt) {
    const qint64 delay = ChunkRetryDelay(attempt);
    total += delay;
    if (attempt > 0)
      FClock.SleepFor(std::chrono::milliseconds(delay));
    call.In().Set(u"Username"_s, username.trimmed());
    call.In().Set(u"Password"_s, password.trimmed());
    call.In().Set(u"SessionID"_s, QString());
    call.In().Set(u"ClientVer"_s, SyncExeFileVersion());
    try {
      call.Execute();
      FSessionID = call.Out().Text(SoapReturnPart);
      code = call.LastResultCode();
    } catch (const std::exception&) {
      code = WsCode::Failed;
      if (total > LoginWaitLimitMs)
        throw;
    }
    if (code == WsResultOk || code == WsCode::InvalidLogin || code == WsCode::InvalidPassword ||
        total > LoginWaitLimitMs)
      break;
  }
  // A rejected credential is returned as a code; any other code left when the budget ran out is
  // reported as an invalid result code and thrown.
  if (code == WsCode::InvalidLogin || code == WsCode::InvalidPassword) {
    FSessionID.clear();
  } else if (code == WsResultOk) {
    if (SessionID().isEmpty())
      throw EWSCException(u"Login request was successful, but SessionID returned was blank."_s);
    FUsername = username;
    FPassword = password;
    // The session keeps finite timeouts: a service that stops answering must end the run, not
    // hang it. Chunks of half a megabyte get a generous allowance.
    if (FQtTransport)
      FQtTransport->SetTimeouts(
          FSettings.ConnectTimeout,
          std::max(FSettings.ReceiveTimeout, std::chrono::milliseconds(120000)));
  } else {
    FSessionID.clear();
    call.RaiseSuccessfulCallIncorrectResultCodeError();
  }
  return code;
}

// The service is told only while a username is stored; a failing Logout is ignored, and the local
// session is cleared either way.
void TWebServiceClient::Logout() {
  if (!Username().isEmpty()) {
    try {
      TSyncWSAClientHelper call(*this, u"Logout"_s);
      call.Execute();
    } catch (const std::exception&) {
    }
  }
  FSessionID.clear();
  FUsername.clear();
  FPassword.clear();
}

// Each given pair is set as an input part; operations without a result code report WsResultOk once
// they ran without an exception.
int TWebServiceClient::SimpleCall(const QString& operation,
                                  std::initializer_list<std::pair<QString, TSoapValue>> in) {
  TSyncWSAClientHelper call(*this, operation);
  for (const auto& [name, value] : in)
    call.In().Set(name, value);
  call.Execute();
  return call.CallReturnsResultCode() ? call.LastResultCode() : WsResultOk;
}

// Up to RequestAttempts tries in a row without a pause. Each try sends the downloadNo and
// uploadChunkSize returned by the one before, since both are overwritten from every answer.
// Success or VersionCompatibility ends the loop; exceptions are not caught and end it at once.
int TWebServiceClient::RequestUpload(const QString& fromDBGuid, const QString& toDBGuid,
                                     const QString& plxVersion, const QString& qvpVersion,
                                     int syncDBVersion, int syncOutFileVersion, int startUpLogNo,
                                     qint64 fileSize, int& downloadNo, int& uploadChunkSize) {
  int code = WsCode::Failed;
  int attempt = 1;
  for (; attempt <= RequestAttempts; ++attempt) {
    TSyncWSAClientHelper call(*this, u"RequestUpload"_s);
    call.In().Set(u"FromDBGUID"_s, fromDBGuid);
    call.In().Set(u"ToDBGUID"_s, toDBGuid);
    call.In().Set(u"PLXVersion"_s, plxVersion);
    call.In().Set(u"QVPVersion"_s, qvpVersion);
    call.In().Set(u"SyncDBVersion"_s, syncDBVersion);
    call.In().Set(u"SyncOutFileVersion"_s, syncOutFileVersion);
    call.In().Set(u"StartUpLogNo"_s, startUpLogNo);
    call.In().Set(u"FileSize"_s, fileSize);
    call.In().Set(u"DownloadNo"_s, downloadNo);
    call.In().Set(u"UploadChunkSize"_s, uploadChunkSize);
    call.Execute();
    code = call.LastResultCode();
    uploadChunkSize = call.Out().Int(u"UploadChunkSize"_s);
    downloadNo = call.Out().Int(u"DownloadNo"_s);
    if (code == WsResultOk || code == WsCode::VersionCompatibility)
      break;
    CreateLog(FormatMsg(u"Failed to request upload on attempt %1.  Result Code = \"%2\""_s, attempt,
                        code),
              u"U"_s, u"E"_s, fromDBGuid, toDBGuid);
  }
  // Only a successful answer with a non-positive chunk size falls back to DefaultChunkSize, with
  // an error log line.
  if (code == WsResultOk && uploadChunkSize <= 0) {
    CreateLog(
        FormatMsg(
            u"RequestUpload was successful, but returned an invalid UploadChunkSize (\"%1\").  Using Default (\"524288\") instead."_s,
            uploadChunkSize),
        u"U"_s, u"E"_s, fromDBGuid, toDBGuid);
    uploadChunkSize = DefaultChunkSize;
  }
  // attempt passes RequestAttempts only when the loop ran out without a break, that is, when every
  // try returned some other code.
  if (attempt > RequestAttempts)
    CreateLog(FormatMsg(u"Failed RequestUpload after retrying %1 times.  Last Result=%2"_s,
                        RequestAttempts, code),
              u"U"_s, u"E"_s, fromDBGuid, toDBGuid);
  return code;
}

namespace {

// The parts of one UploadFileChunk call but the session's.
TSoapValues ChunkValues(const QString& fromDBGuid, const QString& toDBGuid, int downloadNo,
                        int chunkNo, const QByteArray& bytes, const QString& chunkName) {
  TSoapValues values;
  values.Set(u"FromDBGuid"_s, fromDBGuid);
  values.Set(u"ToDBGuid"_s, toDBGuid);
  values.Set(u"DownloadNo"_s, downloadNo);
  values.Set(u"ChunkNo"_s, chunkNo);
  values.Set(u"DataFile"_s, bytes);
  values.Set(u"ChunkFilename"_s, chunkName);
  return values;
}

}  // namespace

// Retries with ChunkRetryDelay pauses until success or until the summed pauses pass
// ChunkWaitLimitMs. An exception counts as a failed attempt and is rethrown only after the budget
// is spent; a failing code at that point ends the loop and is returned. prepared is offered to
// every attempt, and RunOnce falls back to encoding when the session changed.
int TWebServiceClient::UploadChunk(const QString& fromDBGuid, const QString& toDBGuid,
                                   int downloadNo, int chunkNo, const QByteArray& bytes,
                                   const QString& chunkName,
                                   const std::optional<TSyncWSAClientHelper::TPrepared>& prepared) {
  qint64 total = 0;
  int code = WsCode::Failed;
  int attempt = 0;
  for (;;) {
    const qint64 delay = ChunkRetryDelay(attempt);
    total += delay;
    if (attempt > 0)
      FClock.SleepFor(std::chrono::milliseconds(delay));
    ++attempt;
    try {
      // A new call object per attempt, so no answer of an earlier attempt remains in it.
      TSyncWSAClientHelper call(*this, u"UploadFileChunk"_s);
      call.In() = ChunkValues(fromDBGuid, toDBGuid, downloadNo, chunkNo, bytes, chunkName);
      if (prepared)
        call.UsePrepared(*prepared);
      call.Execute();
      code = call.LastResultCode();
    } catch (const std::exception&) {
      code = WsCode::Failed;
      if (total > ChunkWaitLimitMs)
        throw;
    }
    if (code == WsResultOk)
      break;
    CreateLog(FormatMsg(u"Failed to upload %1 (ChunckNo=\"%2\") on attempt #%3."_s, chunkName,
                        chunkNo, attempt),
              u"U"_s, u"E"_s, fromDBGuid, toDBGuid);
    if (total > ChunkWaitLimitMs)
      break;
  }
  // A success that needed more than one attempt is logged too, as an error line, so slow chunks
  // show up in the service log.
  if (code != WsResultOk)
    CreateLog(FormatMsg(u"Failed to upload %1 (ChunckNo=\"%2\"). Retried to upload %3 times."_s,
                        chunkName, chunkNo, attempt),
              u"U"_s, u"E"_s, fromDBGuid, toDBGuid);
  else if (attempt > 1)
    CreateLog(
        FormatMsg(
            u"Upload Chunk succeeded, but upload of %1 (ChunckNo=\"%2\") required %3 attempts."_s,
            chunkName, chunkNo, attempt),
        u"U"_s, u"E"_s, fromDBGuid, toDBGuid);
  return code;
}

// Sends the stream from position 0 in chunks, then calls Fulfill with the number of chunks sent.
// OnUpload sees the position after each chunk and can cancel, which returns UploadCancelled
// without Fulfill. An empty stream sends no chunk and goes straight to Fulfill with 0 chunks.
int TWebServiceClient::UploadFile(const QString& fromDBGuid, const QString& toDBGuid,
                                  const QString& plxVersion, const QString& qvpVersion,
                                  const QString& filename, int syncDBVersion,
                                  int syncOutFileVersion, int startUpLogNo, int endUpLogNo,
                                  int downloadNo, int chunkSize, QIODevice& stream) {
  const qint64 size = stream.size();
  if (OnBeforeUpload)
    OnBeforeUpload(size);
  SessionLine(u"Before upload"_s);
  int code = WsResultOk;
  int chunks = 0;
  stream.seek(0);
  const QFileInfo info(filename);
  const QString baseName = info.fileName();
  // Example: "data.zip" gives chunks "data._1", "data._2"; "a.tar.gz" has suffix ".gz" and gives
  // "a.tar._1"; "data" gives "data._1".
  const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
  const int step = chunkSize > 0 ? chunkSize : DefaultChunkSize;
  struct TChunk {
    int No = 0;
    QByteArray Bytes;
    QString Name;
    qint64 PositionAfter = 0;
  };
  int read = 0;
  // The next chunk of the stream, or none at its end.
  const auto readChunk = [&]() -> std::optional<TChunk> {
    if (stream.pos() >= size)
      return std::nullopt;
    TChunk chunk;
    chunk.No = ++read;
    // Reads at most step bytes and never past size; an empty read before size is reached raises
    // EWSCException, while a short non-empty read is taken as a chunk.
    chunk.Bytes = stream.read(std::min<qint64>(step, size - stream.pos()));
    if (chunk.Bytes.isEmpty())
      throw EWSCException(u"Failed to read the file to upload: "_s + filename);
    // The position after the read is the progress value passed to OnUpload.
    chunk.PositionAfter = stream.pos();
    // A name without extension gets the chunk suffix appended instead of inserted everywhere.
    chunk.Name = baseName;
    if (suffix.isEmpty())
      chunk.Name += u"._"_s + QString::number(chunk.No);
    else
      chunk.Name.replace(suffix, u"._"_s + QString::number(chunk.No));
    return chunk;
  };
  // Looked up once and shared with the encoding thread by reference.
  const TSoapOperation& chunkCall = *FindSoapOperation(u"UploadFileChunk");
  std::optional<TChunk> current = readChunk();
  std::optional<TSyncWSAClientHelper::TPrepared> prepared;
  while (current) {
    // Counted before the cancel check, but a cancel skips Fulfill, so only a completed upload
    // passes this count on.
    ++chunks;
    bool cancel = false;
    if (OnUpload)
      OnUpload(current->PositionAfter, size, cancel);
    if (cancel) {
      code = WsCode::UploadCancelled;
      break;
    }
    // The next chunk is read now and its request encoded on a thread of its own while this one
    // is with the service; it is sent only once this one has succeeded, through the same call
    // object, retries and log lines as ever. A read failure counts when its chunk's turn comes.
    std::optional<TChunk> next;
    std::exception_ptr readFailure;
    try {
      next = readChunk();
    } catch (...) {
      readFailure = std::current_exception();
    }
    std::future<TSyncWSAClientHelper::TPrepared> encoding;
    if (next) {
      // The prepared body records Username and SessionID as they are now, with the session parts
      // already written, so RunOnce can tell later whether it still matches the session.
      TSyncWSAClientHelper::TPrepared ahead{Username(), SessionID(), {}};
      TSoapValues values =
          ChunkValues(fromDBGuid, toDBGuid, downloadNo, next->No, next->Bytes, next->Name);
      SetSessionParts(chunkCall, values);
      try {
        encoding = std::async(std::launch::async,
                              [&chunkCall, ahead = std::move(ahead), values = std::move(values)] {
                                TSyncWSAClientHelper::TPrepared done = ahead;
                                done.Body = WriteSoapRequest(chunkCall, values);
                                return done;
                              });
      } catch (const std::system_error&) {
        // No thread to spare: the chunk is encoded when it is sent.
      }
    }
    // prepared holds the body encoded during the previous turn for this very chunk, or nothing for
    // the first chunk and when no thread was available.
    code = UploadChunk(fromDBGuid, toDBGuid, downloadNo, current->No, current->Bytes,
                       current->Name, prepared);
    prepared.reset();
    // The encoder is waited for here, before a failed code or a deferred read failure can end the
    // loop.
    if (encoding.valid())
      prepared = encoding.get();
    if (code != WsResultOk)
      break;
    // A read failure of the next chunk surfaces only now, after the current chunk was accepted.
    if (readFailure)
      std::rethrow_exception(readFailure);
    current = std::move(next);
  }
  SessionLine(u"After upload"_s);
  if (code == WsResultOk)
    return Fulfill(fromDBGuid, toDBGuid, plxVersion, qvpVersion, filename, syncDBVersion,
                   syncOutFileVersion, startUpLogNo, endUpLogNo, downloadNo, chunks);
  CreateLog(FormatMsg(u"Failed to upload %1. Error Code:%2"_s, filename, code), u"U"_s, u"E"_s,
            fromDBGuid, toDBGuid);
  return code;
}

// One call object is executed up to RequestAttempts times without pause; an exception is swallowed
// except on the last attempt, and a failing code is logged per attempt and, after the last, once
// more through CreateFailedLog.
int TWebServiceClient::Fulfill(const QString& fromDBGuid, const QString& toDBGuid,
                               const QString& plxVersion, const QString& qvpVersion,
                               const QString& filename, int syncDBVersion, int syncOutFileVersion,
                               int startUpLogNo, int endUpLogNo, int downloadNo, int totalChunks) {
  TSyncWSAClientHelper call(*this, u"FulfillRequest"_s);
  call.In().Set(u"FromDBGuid"_s, fromDBGuid);
  call.In().Set(u"ToDBGuid"_s, toDBGuid);
  call.In().Set(u"PLXVersion"_s, plxVersion);
  call.In().Set(u"QVPVersion"_s, qvpVersion);
  call.In().Set(u"OrigFilename"_s, filename);
  call.In().Set(u"SyncExeFileVersion"_s, SyncExeFileVersion());
  call.In().Set(u"SyncDBVersion"_s, syncDBVersion);
  call.In().Set(u"SyncOutFileVersion"_s, syncOutFileVersion);
  call.In().Set(u"StartUpLogNo"_s, startUpLogNo);
  call.In().Set(u"EndUpLogNo"_s, endUpLogNo);
  call.In().Set(u"DownloadNo"_s, downloadNo);
  call.In().Set(u"TotalChunks"_s, totalChunks);
  int code = WsCode::Failed;
  for (int attempt = 1; attempt <= RequestAttempts; ++attempt) {
    try {
      call.Execute();
      code = call.LastResultCode();
    } catch (const std::exception&) {
      code = WsCode::Failed;
      if (attempt == RequestAttempts)
        throw;
    }
    if (code == WsResultOk)
      return code;
    CreateLog(FormatMsg(u"Failed to fulfill request on attempt %1.  Result Code = \"%2\""_s,
                        attempt, code),
              u"D"_s, u"E"_s, fromDBGuid, toDBGuid);
  }
  call.CreateFailedLog();
  return code;
}

// Same pause and budget scheme as UploadChunk. Success or NoSyncFile returns the bytes, which
// Download reads as the end of the file when empty; once the budget is spent a failing code raises
// EWSCException and an exception is rethrown.
QByteArray TWebServiceClient::DownloadChunk(const QString& clientDBGuid, const QString& fromDBGuid,
                                            int downloadNo, int chunkNo) {
  qint64 total = 0;
  int attempt = 0;
  // Kept outside the loop so the log lines of later attempts can name the chunk from the last
  // answer that carried it.
  QString chunkName;
  for (;;) {
    const qint64 delay = ChunkRetryDelay(attempt);
    total += delay;
    if (attempt > 0)
      FClock.SleepFor(std::chrono::milliseconds(delay));
    ++attempt;
    int code = WsCode::Failed;
    QByteArray bytes;
    try {
      TSyncWSAClientHelper call(*this, u"DownloadFileChunk"_s);
      call.In().Set(u"ToDBGuid"_s, clientDBGuid);
      call.In().Set(u"FromDBGuid"_s, fromDBGuid);
      call.In().Set(u"DownloadNo"_s, downloadNo);
      call.In().Set(u"ChunkNo"_s, chunkNo);
      call.Execute();
      code = call.LastResultCode();
      bytes = call.Out().Bytes(u"DataFile"_s);
      chunkName = call.Out().Text(u"ChunkFilename"_s);
    } catch (const std::exception&) {
      code = WsCode::Failed;
      if (total > ChunkWaitLimitMs)
        throw;
    }
    if (code == WsResultOk || code == WsCode::NoSyncFile) {
      if (attempt > 1)
        CreateLog(FormatMsg(u"Succeeded but tried download of %1 (Chunk #%2) %3 times."_s,
                            chunkName, chunkNo, attempt),
                  u"D"_s, u"E"_s, fromDBGuid, clientDBGuid);
      return bytes;
    }
    CreateLog(
        FormatMsg(
            u"Failed to download chunck file (#%1) \"%2 on attempt %3.  Result Code = \"%4\""_s,
            chunkNo, chunkName, attempt, code),
        u"D"_s, u"E"_s, fromDBGuid, clientDBGuid);
    if (total > ChunkWaitLimitMs) {
      const QString text =
          FormatMsg(u"Failed to download chunck file (#%1) \"%2\" after %3 attempts."_s, chunkNo,
                    chunkName, attempt);
      CreateLog(text, u"D"_s, u"E"_s, fromDBGuid, clientDBGuid);
      throw EWSCException(text);
    }
  }
}

// Three steps: RequestDownload yields the download number and announced size, RetrieveRequestInfo
// fills facts (even when its code then fails), and chunks 1, 2, … are appended until an empty one.
// The stream must end at exactly the announced size, else ESyncWSCDevException is raised.
int TWebServiceClient::Download(const QString& clientDBGuid, const QString& fromDBGuid,
                                int clientSyncDBVersion, int clientSyncStartNo,
                                TWSDownloadFacts& facts, QIODevice& downloadStream) {
  // Reset first so a failed request leaves no facts of an earlier download.
  facts = TWSDownloadFacts();
  TSyncWSAClientHelper request(*this, u"RequestDownload"_s);
  request.In().Set(u"FromDBGUID"_s, fromDBGuid);
  request.In().Set(u"ToDBGUID"_s, clientDBGuid);
  request.In().Set(u"SyncDBVersion"_s, clientSyncDBVersion);
  request.In().Set(u"StartUpLogNo"_s, clientSyncStartNo);
  // Output parts of the operation, sent as zero.
  request.In().Set(u"DownloadNo"_s, qint32(0));
  request.In().Set(u"FileSize"_s, qint64(0));
  request.In().Set(u"DownloadChunkSize"_s, qint32(0));
  request.Execute();
  int code = request.LastResultCode();
  if (code != WsResultOk) {
    request.CreateFailedLog();
    return code;
  }
  const int downloadNo = request.Out().Int(u"DownloadNo"_s);
  const qint64 fileSize = request.Out().Int64(u"FileSize"_s);

  TSyncWSAClientHelper info(*this, u"RetrieveRequestInfo"_s);
  info.In().Set(u"ClientDBGuid"_s, clientDBGuid);
  info.In().Set(u"FromDBGuid"_s, fromDBGuid);
  info.In().Set(u"DownloadNo"_s, downloadNo);
  info.Execute();
  code = info.LastResultCode();
  facts.FullFilename = info.Out().Text(u"FullFilename"_s);
  facts.PLXVersion = info.Out().Text(u"PLXVersion"_s);
  facts.QVPVersion = info.Out().Text(u"QVPVersion"_s);
  facts.SyncDBVersion = info.Out().Int(u"SyncDBVersion"_s);
  facts.SyncOutFileVersion = info.Out().Int(u"SyncOutFileVersion"_s);
  facts.StartUpLogNo = info.Out().Int(u"StartUpLogNo"_s);
  facts.EndUpLogNo = info.Out().Int(u"EndUpLogNo"_s);
  if (code != WsResultOk) {
    info.CreateFailedLog();
    return code;
  }
  if (OnBeforeDownload)
    OnBeforeDownload(fileSize);
  SessionLine(u"Before download"_s);
  for (int chunkNo = 1;; ++chunkNo) {
    const QByteArray bytes = DownloadChunk(clientDBGuid, fromDBGuid, downloadNo, chunkNo);
    if (bytes.isEmpty())
      break;
    if (downloadStream.write(bytes) != bytes.size())
      throw EWSCException(u"Failed to write all data to stream"_s);
    if (OnDownload)
      OnDownload(downloadStream.size(), fileSize);
    // A service that keeps sending past the announced size would otherwise fill the disk.
    if (downloadStream.size() > fileSize)
      break;
  }
  SessionLine(u"After download"_s);
  if (downloadStream.size() != fileSize)
    throw ESyncWSCDevException(
        FormatMsg(u"Download Error.  FileSize (\"%1\") does not match size of stream (\"%2\")."_s,
                  QString::number(fileSize), QString::number(downloadStream.size())));
  return WsResultOk;
}

// Up to CompleteAttempts runs of one call object, pausing attempt − 1 seconds before each retry:
// 1+2+3+4+5 = 15 seconds in all. Exceptions are swallowed except on the last attempt.
int TWebServiceClient::CompleteDownload(const QString& clientDBGuid, const QString& fromDBGuid) {
  TSyncWSAClientHelper call(*this, u"CompleteDownload"_s);
  call.In().Set(u"ClientDBGuid"_s, clientDBGuid);
  call.In().Set(u"FromDBGuid"_s, fromDBGuid);
  int code = WsCode::Failed;
  for (int attempt = 1; attempt <= CompleteAttempts; ++attempt) {
    if (attempt > 1) {
      FClock.SleepFor(std::chrono::seconds(attempt - 1));
      WriteToLog(u"Retrying "_s + call.WSCCallName() + u" ..."_s);
    }
    try {
      call.Execute();
      code = call.LastResultCode();
    } catch (const std::exception&) {
      code = WsCode::Failed;
      if (attempt == CompleteAttempts)
        throw;
    }
    if (code == WsResultOk)
      return code;
    CreateLog(FormatMsg(u"Failed to complete download (ResultCode=\"%1\") on attempt %2."_s, code,
                        attempt),
              u"D"_s, u"E"_s, fromDBGuid, clientDBGuid);
  }
  call.CreateFailedLog();
  return code;
}

int TWebServiceClient::RetrieveDownloadList(QList<TDownloadRecord>& list,
                                            const QString& clientDBGuid) {
  list.clear();
  TSyncWSAClientHelper call(*this, u"RetrieveDownloadList"_s);
  call.In().Set(u"ClientDBGuid"_s, clientDBGuid);
  call.Execute();
  const QString text = call.Out().Text(SoapReturnPart);
  // The code is taken before the text is looked at, so a non-success answer that still carries
  // lines returns those records along with its code.
  const int code = call.LastResultCode();
  if (RecordLines(text).isEmpty()) {
    // "Nothing waiting" only when the service said so or said success; any other code is its
    // failure (a login not linked to the database, an expired session) and must not pass for an
    // empty list.
    return code == WsResultOk || code == WsCode::NoSyncFile ? WsCode::NoSyncFile : code;
  }
  list = ParseDownloadRecords(text);
  return code;
}

// The result code is not read here: any non-empty text is parsed and reported as success, an empty
// one as NoRequest.
int TWebServiceClient::RetrieveRequests(QList<TRequestsRecord>& list, const QString& clientDBGuid,
                                        const QString& destinationDBGuid) {
  list.clear();
  TSyncWSAClientHelper call(*this, u"RetrieveSyncRequests"_s);
  call.In().Set(u"ClientDBGuid"_s, clientDBGuid);
  call.In().Set(u"DestinationDBGuid"_s, destinationDBGuid);
  call.Execute();
  const QString text = call.Out().Text(SoapReturnPart);
  if (RecordLines(text).isEmpty())
    return WsCode::NoRequest;
  list = ParseRequestRecords(text);
  return WsResultOk;
}

// Same rules as RetrieveRequests, for the initial sync-out requests.
int TWebServiceClient::RetrieveInitialSyncOutRequests(QList<TRequestsRecord>& list,
                                                      const QString& clientDBGuid,
                                                      const QString& destinationDBGuid) {
  list.clear();
  TSyncWSAClientHelper call(*this, u"RetrieveInitialSyncOutRequests"_s);
  call.In().Set(u"ClientDBGuid"_s, clientDBGuid);
  call.In().Set(u"DestinationDBGuid"_s, destinationDBGuid);
  call.Execute();
  const QString text = call.Out().Text(SoapReturnPart);
  if (RecordLines(text).isEmpty())
    return WsCode::NoRequest;
  list = ParseRequestRecords(text);
  return WsResultOk;
}

int TWebServiceClient::Request(const QString& clientDBGuid, const QString& requestDBGuid,
                               const QString& plxVersion, const QString& qvpVersion,
                               int syncDBVersion, int syncOutFileVersion, int startUpLogNo) {
  return SimpleCall(u"SyncRequest"_s, {{u"ToDBGuid"_s, clientDBGuid},
                                       {u"FromDBGuid"_s, requestDBGuid},
                                       {u"PLXVersion"_s, plxVersion},
                                       {u"QVPVersion"_s, qvpVersion},
                                       {u"SyncExeVersion"_s, SyncExeFileVersion()},
                                       {u"SyncDBVersion"_s, syncDBVersion},
                                       {u"SyncOutFileVersion"_s, syncOutFileVersion},
                                       {u"StartUpLogNo"_s, startUpLogNo}});
}

int TWebServiceClient::RejectDownload(const QString& clientDBGuid, const QString& fromDBGuid,
                                      const QString& reason) {
  return SimpleCall(u"RejectSyncRequest"_s, {{u"ToDBGuid"_s, clientDBGuid},
                                             {u"FromDBGuid"_s, fromDBGuid},
                                             {u"Reason"_s, reason},
                                             {u"ActionItem"_s, qint32(0)}});
}

// The service's code is dropped; only an exception from the call reports a failure.
int TWebServiceClient::UpdateNewUnresolvedCount(const QString& dbGuid, int unresolvedCount) {
  SimpleCall(u"UpdateNewUnresolvedLog"_s,
             {{u"ForDBGuid"_s, dbGuid}, {u"Count"_s, unresolvedCount}});
  return WsResultOk;
}

// As UpdateNewUnresolvedCount: the code is dropped and only an exception reports a failure.
int TWebServiceClient::UpdateCurrentUnresolvedCount(const QString& dbGuid, int unresolvedCount) {
  SimpleCall(u"UpdateCurrentUnresolvedLog"_s,
             {{u"ForDBGuid"_s, dbGuid}, {u"Count"_s, unresolvedCount}});
  return WsResultOk;
}

// A failed call throws from Execute rather than returning false.
bool TWebServiceClient::IsInitialSyncOutRequestExist() {
  TSyncWSAClientHelper call(*this, u"IsInitialSyncOutRequestExist"_s);
  call.Execute();
  return call.Out().Bool(SoapReturnPart);
}

// Steps in order: fetch the pending request (path number, remote client number, record number),
// undo any registration of the pair, register the client database under the user's description and
// the copy under that description plus a suffix, link the two, link the user to both, create the
// initial sync-in request, then upload the file once per open initial request. A failed
// registration or link undoes the registration and returns a code; a failed sync-in request
// throws.
int TWebServiceClient::UploadInitialSyncOut(const QString& clientDBGuid, const QString& toDBGuid,
                                            const QString& syncExeVersion,
                                            const QString& tisFilename, int clientDBGuidNo,
                                            int toDBGuidNo, const QString& plxVer,
                                            const QString& qvpVer, int syncDBVersion,
                                            int syncOutFileVersion) {
  TSyncWSAClientHelper get(*this, u"GetInitialSyncOutRequest"_s);
  get.Execute();
  int code = get.LastResultCode();
  if (code != WsResultOk)
    return code;
  const int dbPathNo = get.Out().Int(u"DbPathNo"_s);
  const int remoteClientNo = get.Out().Int(u"RemoteClientNo"_s);
  const int requestNo = get.Out().Int(u"RecNo"_s);
  const auto undo = [&] {
    SimpleCall(u"UndoDatabaseRegistration"_s,
               {{u"ClientDBGuid"_s, clientDBGuid}, {u"ToDBGuid"_s, toDBGuid}});
  };
  undo();
  TSyncWSAClientHelper describe(*this, u"GetUserDescription"_s);
  describe.Execute();
  const QString description = describe.Out().Text(SoapReturnPart);
  const auto registerDb = [&](const QString& text, const QString& guid, int guidNo) {
    return SimpleCall(u"RegisterDatabase"_s, {{u"Description"_s, text},
                                              {u"DBGuid"_s, guid},
                                              {u"SyncExeVersion"_s, syncExeVersion},
                                              {u"PrimaryDBGuid"_s, clientDBGuid},
                                              {u"DBPathNo"_s, dbPathNo},
                                              {u"DBGuidNumber"_s, guidNo}});
  };
  if (registerDb(description, clientDBGuid, clientDBGuidNo) != WsResultOk) {
    undo();
    return WsCode::RegisterFailed;
  }
  // The suffix is the text after the last '-' of toDBGuid (all of it when there is none), with
  // blanks and the listed punctuation turned into 'x': description "Office " and GUID "ab-c d"
  // give "Office (cxd)".
  QString tail = toDBGuid.section(u'-', -1);
  for (QChar& c : tail)
    if (QStringView(u" !\"%&'*/<>?@\\^`|").contains(c))
      c = u'x';
  if (registerDb(description.trimmed() + u" ("_s + tail + u')', toDBGuid, toDBGuidNo) !=
      WsResultOk) {
    undo();
    return WsCode::RegisterFailed;
  }
  if (SimpleCall(u"LinkDatabases"_s, {{u"RequestNo"_s, requestNo},
                                      {u"PrimaryDBGuid"_s, clientDBGuid},
                                      {u"CopyDBGuid"_s, toDBGuid}}) != WsResultOk) {
    undo();
    return WsCode::LinkUserFailed;
  }
  // The results of both user links are not checked.
  SimpleCall(u"LinkUserToDatabase"_s,
             {{u"DBGuid"_s, clientDBGuid}, {u"RemoteClientNo"_s, remoteClientNo}});
  SimpleCall(u"LinkUserToDatabase"_s,
             {{u"DBGuid"_s, toDBGuid}, {u"RemoteClientNo"_s, remoteClientNo}});
  code = SimpleCall(u"CreateInitialSyncInRequest"_s,
                    {{u"ClientDBGuid"_s, clientDBGuid}, {u"ToDBGuid"_s, toDBGuid}});
  if (code != WsResultOk)
    throw EWSCException(
        FormatMsg(u"CreateInitialSyncInRequest was not successful (Result Code=\"%1\")."_s, code));
  QList<TRequestsRecord> requests;
  // RetrieveInitialSyncOutRequests returns success only with at least one record, so the loop
  // below runs at least once.
  if (RetrieveInitialSyncOutRequests(requests, clientDBGuid, toDBGuid) != WsResultOk)
    return WsCode::NoRequest;
  // The file is reopened and uploaded from the start for each request; the record itself is not
  // used. A failure other than a cancel moves on to the next request, so the code returned is that
  // of the last one.
  for (const TRequestsRecord& request : requests) {
    Q_UNUSED(request);
    QFile file(tisFilename);
    if (!file.open(QIODevice::ReadOnly))
      throw EWSCException(u"Cannot open "_s + tisFilename);
    if (file.size() == 0) {
      CreateLog(FormatMsg(u"Failed to upload %1 File size is 0."_s, tisFilename), u"U"_s, u"E"_s,
                clientDBGuid, toDBGuid);
      code = WsCode::InvalidFileSize;
    } else {
      int downloadNo = 0;
      int chunkSize = 0;
      // RequestUpload gets zero versions and log numbers here, while UploadFile gets the versions
      // passed in.
      code = RequestUpload(clientDBGuid, toDBGuid, u"0"_s, u"0"_s, 0, 0, 0, file.size(), downloadNo,
                           chunkSize);
      if (code == WsResultOk)
        code = UploadFile(clientDBGuid, toDBGuid, plxVer, qvpVer, tisFilename, syncDBVersion,
                          syncOutFileVersion, 0, 0, downloadNo, chunkSize, file);
    }
    if (code == WsResultOk) {
      SimpleCall(u"UpdateDBGuidInitRequest"_s, {{u"ClientDBGuid"_s, clientDBGuid},
                                                {u"ToDBGuid"_s, toDBGuid},
                                                {u"RecNo"_s, requestNo},
                                                {u"FromDBGuidNo"_s, clientDBGuidNo}});
      SimpleCall(u"UpdateInitRequestStatus"_s, {{u"ToDBGuid"_s, toDBGuid},
                                                {u"FromDBGuid"_s, clientDBGuid},
                                                {u"StatusNumber"_s, qint32(0)}});
    } else if (code == WsCode::UploadCancelled) {
      undo();
      break;
    }
  }
  return code;
}

}  // namespace qvpsync
