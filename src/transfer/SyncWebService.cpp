/*
 * Connects this database to the sync web service and runs both directions of a sync through it.
 * OpenConnection builds the connection from the settings, and every later service call goes
 * through Conn(), which raises error 50 while no connection is open. On Sync Out, GetRequestInfo
 * narrows the upload list to the requests the service holds and AcceptRequest passes, and Send
 * then uploads each file. On Sync In, GetDownloadInfo fills FWSDownloadList and posts a fresh
 * request for each entry that fails CheckDownloadEntry. GetNextDownloadItem then consumes that
 * list one entry at a time, downloading into files under a temporary directory kept for this
 * object, before the report methods tell the service how processing ended.
 */
#include "transfer/SyncWebService.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QTemporaryFile>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/ProgramVersion.h"
#include "base/SyncLists.h"
#include "framework/BaseExternalItem.h"
#include "framework/SyncBaseController.h"
#include "log/BaseLog.h"
#include "platform/Clock.h"
#include "webservice/ResultCodes.h"
#include "webservice/WebServiceConnection.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

constexpr int MsgNoConnectFailed = 2002;
// %1 takes this database's value and %2 the other side's; both AcceptRequest and
// CheckDownloadEntry fill them in that order.
const QString DetailText = u"(My Database=\"%1\";  To GUID=\"%2\")"_s;
// %3 repeats the sender GUID after the version pair.
const QString EntryDetailText = u"(My Database=\"%1\";  From GUID=\"%2\") from GUID %3"_s;
const QString RejectFailedText =
    u"Unable to reject request from Web Service (%1 Error Code=\"%2\"; From GUID=\"%3\").\r\n%4"_s;

// Empty text or text that is not a whole number within int range gives nullopt; for example the
// empty middle component of "5..1", or "7b".
std::optional<int> IntOf(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// Answers a pointer into the list itself, or nullptr when the GUID is not listed.
TSyncGuidItem* FindGuid(const TSyncGUIDList& list, const QString& guid) {
  const int index = list.IndexOfGuid(guid);
  return index >= 0 ? &list.Guids(index) : nullptr;
}

// This database's own identity as the service knows it.
QString MyGuidOf(const TSyncBaseDB& db) {
  return db.MyGUIDInfo() ? db.MyGUIDInfo()->Guid() : db.MyGUID();
}

// -1 for a GUID that is not in the list, so a caller's "next expected log number" (this plus one)
// is 0 for a sender never heard from.
int LastKnownOf(const TSyncBaseDB& db, const QString& guid) {
  const TSyncGuidItem* item = FindGuid(db.GuidList(), guid);
  return item ? item->LastKnownUpLogFromDB() : -1;
}

}  // namespace

TVersionCompare CompareRequestVersions(const QString& mineText, const QString& theirsText) {
  const QString mine = mineText.trimmed();
  const QString theirs = theirsText.trimmed();
  if (mine.isEmpty() && theirs.isEmpty())
    return TVersionCompare::BothEmpty;
  // Identical texts are Equal even when their parts are not numbers.
  if (mine == theirs)
    return TVersionCompare::Equal;
  const QStringList a = mine.split(u'.');
  const QStringList b = theirs.split(u'.');
  const qsizetype shared = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < shared; ++i) {
    if (i == 2)
      continue;  // the release number does not decide compatibility
    const std::optional<int> x = IntOf(a[i]);
    const std::optional<int> y = IntOf(b[i]);
    // Mine is checked before theirs, so when both parts are non-numeric the answer is
    // MineNotNumber.
    if (!x)
      return TVersionCompare::MineNotNumber;
    if (!y)
      return TVersionCompare::TheirsNotNumber;
    if (*x != *y)
      return *x < *y ? TVersionCompare::Older : TVersionCompare::Newer;
  }
  if (a.size() == b.size())
    return TVersionCompare::Equal;
  return a.size() > b.size() ? TVersionCompare::Newer : TVersionCompare::Older;
}

// The base flag is set to true here, and DoSetDeleteFileAfterSuccessfulSend keeps it there.
TSyncWebService::TSyncWebService(TCustomSync* aParent) : TBaseSyncTransfer(aParent) {
  TBaseSyncTransfer::DoSetDeleteFileAfterSuccessfulSend(true);
}

TSyncWebService::~TSyncWebService() {
  // Drops the connection, whose callbacks capture this, before any other member or the base part
  // is destroyed.
  FConnection.reset();
}

// Order of choice: a clock given through SetClock, then the nearest ancestor that is a
// TSyncBaseController, then the system clock.
IClock& TSyncWebService::Clock() const {
  if (FClock)
    return *FClock;
  for (TCustomSync* p = Parent(); p; p = p->Parent())
    if (auto* controller = dynamic_cast<TSyncBaseController*>(p))
      return controller->Clock();
  return SystemClock();
}

void TSyncWebService::SetTimeouts(std::chrono::milliseconds connect,
                                  std::chrono::milliseconds sendReceive) {
  FConnectTimeout = connect;
  FSendReceiveTimeout = sendReceive;
}

QString TSyncWebService::GetActionName() const {
  return u"WEBSERVICE"_s;
}
QString TSyncWebService::GetDeliveryCaption() const {
  return u"Web Service"_s;
}
bool TSyncWebService::GetSendUsesSyncFileName() const {
  return false;
}
bool TSyncWebService::GetDeleteFileAfterSuccessfulSend() const {
  return true;
}
void TSyncWebService::DoSetDeleteFileAfterSuccessfulSend(bool /*value*/) {
  TBaseSyncTransfer::DoSetDeleteFileAfterSuccessfulSend(true);
}
int TSyncWebService::GetDownloadListSize() const {
  return static_cast<int>(FWSDownloadList.size());
}

void TSyncWebService::Info(const QString& text, int msgNo) {
  if (Log())
    Log()->AddInformation(ActionName(), text, msgNo);
}

void TSyncWebService::Error(const QString& text, int msgNo) {
  if (Log())
    Log()->AddError(ActionName(), text, msgNo);
}

void TSyncWebService::ErrorAndRaise(const QString& text, int msgNo) {
  if (Log())
    Log()->AddErrorAndRaise(ActionName(), text, msgNo);
  // Also reached when no log is set or the log call returns, so the [[noreturn]] promise holds in
  // every case.
  throw ELogExceptionError(text, msgNo);
}

void TSyncWebService::SetLogWSAccessMessages(bool value) {
  // The flag is kept so that OpenConnection can apply it again to each new connection; with no
  // connection open, storing it is all this does.
  FLogWSAccessMessages = value;
  if (FConnection) {
    if (value)
      FConnection->SetOnLog([this](const QString& line) { Info(line); });
    else
      FConnection->SetOnLog(nullptr);
  }
}

bool TSyncWebService::SettingsAreValid(QStringList& errors) {
  // Counting before and after means errors the base step adds also make the answer false.
  const qsizetype before = errors.size();
  TBaseSyncTransfer::SettingsAreValid(errors);
  // Either a URL alone suffices, or WSDL, service name and port are all required; when all four
  // are blank, only the URL message is added.
  if (FURL.isEmpty() && FWSDL.isEmpty() && FWebServiceName.isEmpty() && FPort.isEmpty()) {
    errors.append(u"Webservice URL cannot be blank"_s);
  } else if (FURL.isEmpty()) {
    if (FWSDL.isEmpty())
      errors.append(u"Webservice WSDL cannot be blank"_s);
    if (FWebServiceName.isEmpty())
      errors.append(u"Webservice Name cannot be blank"_s);
    if (FPort.isEmpty())
      errors.append(u"Webservice Port Name cannot be blank"_s);
  }
  if (FUserName.isEmpty())
    errors.append(u"Webservice Username cannot be blank"_s);
  if (FPassword.isEmpty())
    errors.append(u"Webservice Password cannot be blank"_s);
  if (!FProxyHost.isEmpty()) {
    // -1 is the unset default; a proxy host without a port is rejected.
    if (FProxyPort == -1)
      errors.append(u"Webservice Proxy Port invalid or not set."_s);
    if (!FProxyPassword.isEmpty() && FProxyUserName.isEmpty())
      errors.append(u"Webservice Proxy Username cannot be blank."_s);
  }
  return errors.size() == before;
}

void TSyncWebService::OpenConnection() {
  // Any earlier connection is dropped before the new one is built.
  FConnection.reset();
  auto connection = std::make_unique<TWebServiceConnection>(Clock());
  // WSDL mode is chosen by the presence of a service name, not by the WSDL text.
  connection->SetUseWSDL(!FWebServiceName.isEmpty());
  connection->SetWSURL(FURL);
  connection->SetWSDL(FWSDL);
  connection->SetWebServiceName(FWebServiceName);
  connection->SetWSPortName(FPort);
  connection->SetWSUsername(FUserName);
  connection->SetWSPassword(FPassword);
  connection->SetReqProxy(!FProxyHost.isEmpty());
  connection->SetProxyHost(FProxyHost);
  connection->SetProxyUserName(FProxyUserName);
  connection->SetProxyPassword(FProxyPassword);
  // ProxyPort() answers 0 while no proxy host is set.
  connection->SetProxyPort(ProxyPort());
  connection->SetTimeouts(FConnectTimeout, FSendReceiveTimeout);
  // These callbacks forward upload and download progress to the status display.
  connection->OnBeforeUpload = [this](qint64 size) { SetStatus(u"Sending Data..."_s, 0, size); };
  connection->OnUpload = [this](qint64 position, qint64, bool&) { SetStatusPosition(position); };
  connection->OnBeforeDownload = [this](qint64 size) {
    SetStatus(u"Receiving Data..."_s, 0, size);
  };
  connection->OnDownload = [this](qint64 position, qint64) { SetStatusPosition(position); };
  FConnection = std::move(connection);
  // Must follow the assignment to FConnection, because SetLogWSAccessMessages only acts on an
  // existing connection.
  SetLogWSAccessMessages(FLogWSAccessMessages);
  try {
    FConnection->SetConnected(true);
  } catch (const std::exception& e) {
    // Resetting means a later Conn() raises 50 instead of working on a connection that never
    // connected.
    FConnection.reset();
    ErrorAndRaise(
        FormatMsg(u"Unable to connect to Web Service.  Reason:  %1"_s, ExceptionMessage(e)),
        MsgNoConnectFailed);
  }
}

void TSyncWebService::CloseConnection() {
  FConnection.reset();
}

TWebServiceConnection& TSyncWebService::Conn() {
  if (!FConnection || !FConnection->Connected())
    ErrorAndRaise(u"Not connected to web service"_s, 50);
  return *FConnection;
}

void TSyncWebService::RejectRequest(const QString& myGuid, const QString& theirGuid,
                                    const QString& reason) {
  // A failed reject is logged as error 52 and nothing is thrown, so the caller continues.
  const int code = Conn().RejectRequestFromWebService(myGuid, theirGuid, reason);
  if (code != WsResultOk)
    Error(FormatMsg(RejectFailedText, u"RejectRequestFromWebService"_s, code, myGuid,
                    ResultCodeDescription(code)),
          52);
}

bool TSyncWebService::AcceptRequest(TSyncBaseDB& db, const TUploadItem& item,
                                    const TWSRequestRecord& r) {
  const QString itemGuid = item.GUIDInfo ? item.GUIDInfo->Guid() : QString();
  // -1 is the marker for "no request"; such an item is skipped without checking any versions.
  if (r.SyncStartLogNo == -1) {
    Info(FormatMsg(u"No Request to Fullfill for %1"_s, itemGuid), 5);
    return false;
  }
  struct Pair {
    QString Mine;
    QString Theirs;
    QString Text;
  };
  // The two numeric versions are turned into text so all four pairs go through
  // CompareRequestVersions; for example, sync DB 12 here against 9 there is Newer.
  const Pair pairs[] = {{db.QVPVersionNo(), r.QVPVer, u"Invalid QV Version %1"_s},
                        {db.ZNWVersion(), r.ZNWVer, u"Invalid ZNW Version %1"_s},
                        {QString::number(db.SyncVerNo()), QString::number(r.SyncDBVer),
                         u"Invalid Sync DB Version %1"_s},
                        {QString::number(SyncFileVersion), QString::number(r.SyncFileVer),
                         u"Invalid Sync File Version %1"_s}};
  QString problems;
  bool reject = false;
  for (const Pair& p : pairs) {
    const TVersionCompare outcome = CompareRequestVersions(p.Mine, p.Theirs);
    // Two empty versions agree: neither side knows more than the other.
    if (outcome == TVersionCompare::Equal || outcome == TVersionCompare::BothEmpty)
      continue;
    // Each problem adds " <text>;". Chopping the final ';' and trimming turns one QV mismatch into
    // "Invalid QV Version (...)", and joins two problems as "A; B".
    problems += u' ' + FormatMsg(p.Text, FormatMsg(DetailText, p.Mine, p.Theirs)) + u';';
    // The request is rejected only when this side is newer or their value is not a number. When
    // this side is older or its own value is not numeric, the problem is reported to the service
    // instead and the request stays.
    if (outcome == TVersionCompare::Newer || outcome == TVersionCompare::TheirsNotNumber)
      reject = true;
  }
  if (problems.isEmpty())
    return true;
  problems.chop(1);
  problems = problems.trimmed();
  Error(FormatMsg(u"%1 To GUID=\"%2\""_s, problems, r.ToGuid), 14);
  if (reject)
    RejectRequest(itemGuid, MyGuidOf(db), problems);
  else
    ReportErrorMessage(&db, problems, 14);
  return false;
}

void TSyncWebService::GetRequestInfo(TSyncBaseDB* dbInfo, TUploadList& uploadList) {
  TWebServiceConnection& conn = Conn();
  TSyncBaseDB& db = *dbInfo;
  // Copies are gathered apart because item refers into uploadList, which is cleared before they
  // are added.
  std::vector<std::unique_ptr<TUploadItem>> accepted;
  for (int i = 0; i < uploadList.Count(); ++i) {
    TUploadItem& item = uploadList.Items(i);
    const QString guid = item.GUIDInfo ? item.GUIDInfo->Guid() : QString();
    TWSRequestRecord r;
    int code = 0;
    conn.GetRequestInfoFromWebService(MyGuidOf(db), guid, code, r);
    if (code == WsCode::NoRequest) {
      Info(FormatMsg(u"No Request to Fullfill for %1"_s, guid), 5);
      continue;
    }
    // Any other failure code raises 51, leaving uploadList as it was for the whole pass.
    if (code != WsResultOk)
      ErrorAndRaise(
          FormatMsg(
              u"Unable to retreive list from Web Service.  (%1 Error Code=\"%2\"; From GUID=\"%3\")."_s,
              u"GetRequestInfoFromWebService"_s, code, MyGuidOf(db)),
          51);
    if (!AcceptRequest(db, item, r))
      continue;
    // The copy takes the starting log number and download number from the service's request.
    auto copy = std::make_unique<TUploadItem>(item.GUIDInfo);
    copy->StartLogNo = r.SyncStartLogNo;
    copy->DownloadNo = r.DownloadNo;
    accepted.push_back(std::move(copy));
  }
  // Items without an accepted request drop out of the upload list here.
  uploadList.Clear();
  for (auto& item : accepted)
    uploadList.Add(std::move(item));
}

bool TSyncWebService::Send(TSyncBaseDB* dbInfo, TBaseExternalItem& param, const QString& syncFile) {
  const QString myGuid = MyGuidOf(*dbInfo);
  Info(u"UPLOAD TO WEB SERVICE IN PROGRESS"_s);
  const int code = Conn().SendFileWebService(myGuid, syncFile);
  if (code == WsResultOk) {
    Info(u"AFTER FILE IS SENT TO WEB SERVICE"_s);
    return true;
  }
  Error(FormatMsg(
            u"Unable to upload to Web Service.  (%1 Error Code=\"%2\"; From GUID=\"%3\").\r\n%4"_s,
            u"SendFileWebService"_s, code, myGuid, ResultCodeDescription(code)),
        204);
  const QString toGuid = param.ToGUIDInfo() ? param.ToGUIDInfo()->Guid() : QString();
  // After a failed upload the request is also rejected, with a fixed "attempt 1 of 1" text, and
  // false is answered.
  RejectRequest(toGuid, myGuid, FormatMsg(u"Unable to upload file on attempt %1 of %2."_s, 1, 1));
  return false;
}

// Raises at the first failing check, in this order: sender is this database (41); sender not among
// the active GUIDs, compared trimmed and case-insensitively (44); both sides primary (42); neither
// primary (43); ZNW text differs (109); QV differs (108); sync DB version (30); sync file version
// (39); start log number (45).
void TSyncWebService::CheckDownloadEntry(TSyncBaseDB& db, const TDownloadRecord& e) {
  const QString sender = e.FromDBGuid;
  if (sender == MyGuidOf(db))
    ErrorAndRaise(FormatMsg(u"From GUID is My GUID.  From GUID=\"%1\""_s, sender), 41);
  const TSyncGuidItem* from = nullptr;
  for (TSyncGuidItem* item : db.ActiveGUIDList())
    if (item->Guid().trimmed().compare(sender.trimmed(), Qt::CaseInsensitive) == 0) {
      from = item;
      break;
    }
  if (!from)
    ErrorAndRaise(FormatMsg(u"From GUID \"%1\" does not exist."_s, sender), 44);
  const bool mePrimary = db.MyGUIDInfo() && db.MyGUIDInfo()->IsPrimary();
  if (mePrimary && from->IsPrimary())
    ErrorAndRaise(FormatMsg(u"My GUID and From GUID are Primary.  From GUID=\"%1\""_s, sender), 42);
  if (!mePrimary && !from->IsPrimary())
    ErrorAndRaise(
        FormatMsg(u"Neither My GUID or From GUID is Primary.  From GUID=\"%1\""_s, sender), 43);
  const auto detail = [&](const QString& mine, const QString& theirs) {
    return FormatMsg(EntryDetailText, mine, theirs, sender);
  };
  if (e.PLXVersion != db.ZNWVersion())
    ErrorAndRaise(FormatMsg(u"Invalid ZNW Version %1"_s, detail(db.ZNWVersion(), e.PLXVersion)),
                  109);
  if (e.QVPVersion != db.QVPVersionNo()) {
    const QStringList a = db.QVPVersionNo().split(u'.');
    const QStringList b = e.QVPVersion.split(u'.');
    bool differs = false;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()) && !differs; ++i) {
      if (i == 2)
        continue;
      const std::optional<int> x = IntOf(a[i]);
      const std::optional<int> y = IntOf(b[i]);
      if (!x || !y)
        throw EConvertError(FormatMsg(u"'%1' is not a valid integer value"_s, !x ? a[i] : b[i]));
      differs = *x != *y;
    }
    if (differs)
      ErrorAndRaise(FormatMsg(u"Invalid QV Version %1"_s, detail(db.QVPVersionNo(), e.QVPVersion)),
                    108);
  }
  if (e.SyncDBVersion != db.SyncVerNo())
    ErrorAndRaise(
        FormatMsg(u"Invalid Sync DB Version %1"_s,
                  detail(QString::number(db.SyncVerNo()), QString::number(e.SyncDBVersion))),
        30);
  if (e.SyncOutFileVersion != SyncFileVersion)
    ErrorAndRaise(
        FormatMsg(u"Invalid Sync File Version %1"_s,
                  detail(QString::number(SyncFileVersion), QString::number(e.SyncOutFileVersion))),
        39);
  // With a last known log number of 17, the entry must start at 18.
  const int expected = LastKnownOf(db, sender) + 1;
  if (e.StartupLogno != expected)
    ErrorAndRaise(FormatMsg(u"Invalid StartupLogno %1"_s,
                            detail(QString::number(expected), QString::number(e.StartupLogno))),
                  45);
}

void TSyncWebService::PostRequest(TSyncBaseDB& db, const QString& sender, int startLogNo,
                                  const QString& before, const QString& after, int msgNo) {
  Info(before);
  const int code =
      Conn().PostRequestToWebService(MyGuidOf(db), sender, db.ZNWVersion(), db.QVPVersionNo(),
                                     db.SyncVerNo(), SyncFileVersion, startLogNo);
  // Zero and positive codes count as success, and a duplicate of an existing request is not logged
  // as an error; no failure here is thrown.
  if (code < 0 && code != WsCode::DuplicateRequest)
    Error(FormatMsg(u"Unable to post Web Service request.  (From GUID=\"%1\")\r\n%2"_s, sender,
                    ResultCodeDescription(code)),
          msgNo);
  Info(after);
}

void TSyncWebService::GetDownloadInfo(TSyncBaseDB* dbInfo, TSyncBaseParams* params) {
  TBaseSyncTransfer::GetDownloadInfo(dbInfo, params);
  TSyncBaseDB& db = *dbInfo;
  // Cleared first so that entries from an earlier call never mix with this answer.
  FWSDownloadList.clear();
  const int code = Conn().GetDownloadListFromWebService(MyGuidOf(db), FWSDownloadList);
  // Only a service that said success or "nothing waiting" is taken at its word; any other code
  // is the service's failure, not an empty list.
  if (code != WsResultOk && code != WsCode::NoSyncFile) {
    FWSDownloadList.clear();
    ErrorAndRaise(u"Unable to get download list from Web Service"_s + ResultCodeDescription(code),
                  46);
  }
  Info(u"WEB SERVICE DOWNLOAD LIST RETRIEVED"_s);
  for (const TDownloadRecord& entry : std::as_const(FWSDownloadList)) {
    try {
      CheckDownloadEntry(db, entry);
    } catch (const Exception&) {
      // A failing entry triggers a request for the log number after the last one known from its
      // sender. The entry itself stays in FWSDownloadList.
      PostRequest(db, entry.FromDBGuid, LastKnownOf(db, entry.FromDBGuid) + 1,
                  u"BEFORE POST REQUEST TO WEB SERVICE"_s, u"AFTER POST REQUEST TO WEB SERVICE"_s,
                  47);
    }
  }
  if (FWSDownloadList.isEmpty())
    Info(u"NO NEW DATA to download from WebService"_s);
}

QString TSyncWebService::TempDirectory() {
  // Created once per object and reused; QTemporaryDir removes the directory and its files when
  // FTempDir is destroyed.
  if (!FTempDir) {
    FTempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/SYNCXXXXXX"_s);
    if (!FTempDir->isValid()) {
      const QString reason = FTempDir->errorString();
      // Reset so that the next call tries to create the directory again.
      FTempDir.reset();
      throw EInOutError(u"Unable to create a temporary directory: "_s + reason);
    }
  }
  return FTempDir->path();
}

std::unique_ptr<TDownloadItem> TSyncWebService::GetNextDownloadItem(TSyncBaseDB* dbInfo) {
  TSyncBaseDB& db = *dbInfo;
  while (!FWSDownloadList.isEmpty()) {
    const TDownloadRecord entry = FWSDownloadList.first();
    RemoveFromNotDownloaded(entry.FromDBGuid);
    Info(u"BEFORE DOWNLOAD FILE FROM WEB SERVICE"_s);
    QTemporaryFile file(TempDirectory() + u"/SYNXXXXXX.tmp"_s);
    // The file must outlive this QTemporaryFile object so its name can be handed on as a download
    // item.
    file.setAutoRemove(false);
    if (!file.open())
      throw EInOutError(
          FormatMsg(
              u"Error in generating sync temp file in directory \"%1\" directories after 100 retries."_s,
              TempDirectory()) +
          u' ' + file.errorString());
    const QString fileName = file.fileName();
    int code = 0;
    try {
      code = Conn().DownloadFileFromWebService(file, MyGuidOf(db), entry.FromDBGuid, db.SyncVerNo(),
                                               LastKnownOf(db, entry.FromDBGuid) + 1);
    } catch (...) {
      file.close();
      QFile::remove(fileName);
      throw;
    }
    file.close();
    // The entry is removed whether or not the download worked, so a failed entry is not tried
    // again in this pass.
    FWSDownloadList.removeFirst();
    if (code == WsResultOk) {
      Info(u"AFTER DOWNLOAD FILE FROM WEB SERVICE"_s);
      DownloadList().Add(std::make_unique<TDownloadItem>(fileName));
      // Hands back the first item of DownloadList, which is the new file only when that list was
      // empty.
      return DownloadList().TakeFirst();
    }
    QFile::remove(fileName);
    Error(
        FormatMsg(
            u"Unable to download file from Web Service (%1 Error Code=\"%2\"; From GUID=\"%3\").\r\n%4"_s,
            u"DownloadFileFromWebService"_s, code, entry.FromDBGuid, ResultCodeDescription(code)),
        49);
    // Only a database version mismatch is rejected at the service; after any failure the loop goes
    // on to the next entry.
    if (code == WsCode::InvalidSyncDBVersion)
      RejectRequest(MyGuidOf(db), entry.FromDBGuid,
                    ResultCodeText(code) + u" database version mismatch"_s);
  }
  // nullptr once every entry has been consumed.
  return nullptr;
}

bool TSyncWebService::ReportProcessingComplete(TSyncBaseDB* dbInfo, TSyncGuidItem* fromGuid) {
  const QString from = fromGuid ? fromGuid->Guid() : QString();
  Info(u"BEFORE MARKED COMPLETED PROCESSING DOWNLOAD FILE FROM WEB SERVICE"_s);
  const int code = Conn().CompletedProcessingDownloadFileFromWebService(MyGuidOf(*dbInfo), from);
  if (code == WsResultOk) {
    Info(u"AFTER MARKED COMPLETED PROCESSING DOWNLOAD FILE FROM WEB SERVICE"_s);
    return true;
  }
  Error(
      FormatMsg(
          u"Unable to close fulfilled file from Web Service.  (%1 Error Code=\"%2\"; From GUID=\"%3\").\r\n%4"_s,
          u"CompletedProcessingDownloadFileFromWebService"_s, code, from,
          ResultCodeDescription(code)),
      54);
  return false;
}

void TSyncWebService::PostFutureRequest(TSyncBaseDB* dbInfo, TSyncGuidItem* fromGuid,
                                        int newLastKnownUpLogFromDB) {
  // The next request begins one past the new last known number; for example, 42 asks from 43.
  PostRequest(*dbInfo, fromGuid ? fromGuid->Guid() : QString(), newLastKnownUpLogFromDB + 1,
              u"BEFORE POST REQUEST TO WEB SERVICE (OR RE-REQUEST)"_s,
              u"AFTER POST REQUEST TO WEB SERVICE (OR RE-REQUEST)"_s, 53);
}

void TSyncWebService::ReportUnresolved(TSyncBaseDB* dbInfo, int unresolvedAdded,
                                       int unresolvedRemoved, int totalCurrentUnresolved) {
  const int code = Conn().PostUnresolvedReportToWebService(
      MyGuidOf(*dbInfo), unresolvedAdded, unresolvedRemoved, totalCurrentUnresolved);
  if (code == WsResultOk)
    Info(u"POSTED UPDATE OF UNRESOLVES TO WEB SERVICE"_s);
  else
    Error(
        FormatMsg(
            u"Unable to post unresolved report to Web Service.  (%1 Error Code=\"%2\"; From GUID=\"%3\").\r\n%4"_s,
            u"PostUnresolvedReportToWebService"_s, code, MyGuidOf(*dbInfo),
            ResultCodeDescription(code)),
        55);
}

void TSyncWebService::ReportErrorMessage(TSyncBaseDB* dbInfo, const QString& errorMsg, int msgNo) {
  TBaseSyncTransfer::ReportErrorMessage(dbInfo, errorMsg, msgNo);
  // The local report always happens; it is posted to the service only while a connection is up.
  if (!FConnection || !FConnection->Connected())
    return;
  // MyGUIDInfo is required here, so unlike MyGuidOf there is no fallback to MyGUID(); the GUID
  // then stays empty.
  const QString myGuid = dbInfo && dbInfo->MyGUIDInfo() ? MyGuidOf(*dbInfo) : QString();
  FConnection->PostLogToWebService(myGuid, myGuid,
                                   FormatMsg(u"%1 (HostName=\"%2\" ExitCode=\"%3\")"_s, errorMsg,
                                             QHostInfo::localHostName().left(15), msgNo),
                                   u"G"_s, u"E"_s);
}

bool TSyncWebService::TestExport(int& errorCode) {
  try {
    SetConnected(true);
  } catch (const ELogExceptionError& e) {
    errorCode = e.MsgNo();
    SetConnected(false);
    return false;
  } catch (const std::exception&) {
    // Any other failure to connect is reported as 10.
    errorCode = 10;
    SetConnected(false);
    return false;
  }
  bool result = false;
  try {
    result = FConnection->TestWebServiceInitSyncOut();
    // A test that runs but answers false is reported as 5.
    errorCode = result ? 0 : 5;
  } catch (const std::exception&) {
    errorCode = WsCode::ErrorOccurred;
    result = false;
  }
  // The session is closed again on every path that reached the test.
  SetConnected(false);
  return result;
}

bool TSyncWebService::SendExport(TSyncBaseDB* dbInfo, TBaseExternalItem& param) {
  Info(u"UPLOAD TO WEB SERVICE IN PROGRESS"_s);
  // Initial Sync Out may call this after TestExport closed the session again.
  const bool opened = !Connected();
  if (opened)
    SetConnected(true);
  // On every exit, including the throw from ErrorAndRaise, this closes the session if it was
  // opened here and leaves an already open one alone.
  struct TCloseAfter {
    TSyncWebService* Self;
    bool Close;
    ~TCloseAfter() {
      if (Close)
        Self->SetConnected(false);
    }
  } closeAfter{this, opened};
  TWebServiceSettings settings;
  const int code = Conn().SendIntialFileWebService(
      param.SyncFileName(), TWebServiceClient::SyncExeDisplayVersion(), settings);
  if (code == WsResultOk) {
    Info(u"AFTER FILE IS SENT TO WEB SERVICE"_s);
    return true;
  }
  const QString myGuid = dbInfo ? MyGuidOf(*dbInfo) : QString();
  ErrorAndRaise(
      FormatMsg(
          u"Unable to upload initial sync out file to Web Service.  (%1 Error Code=\"%2\"; From GUID=\"%3\").\r\n%4"_s,
          u"SendIntialFileWebService"_s, code, myGuid, ResultCodeDescription(code)),
      56);
}

}  // namespace qvpsync
