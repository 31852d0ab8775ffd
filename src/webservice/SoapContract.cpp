/*
 * Builds the sync service's operation table and the lookups over it. BuildOperations lists every
 * operation with its parts in wire order and its result type, and SoapOperations builds that list
 * once and hands out the same vector on every later call. FindSoapOperation and
 * TSoapOperation::FindPart search it by exact name, and they return pointers into that storage.
 * SoapActionFor and SoapTypeName turn names and types into the header and xsi:type text that the
 * codec and transport send.
 */
#include "webservice/SoapContract.h"

#include <algorithm>

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

// Also the prefix of every SOAPAction value that SoapActionFor builds, so any change here changes
// the action header of every call.
const QString SoapTargetNamespace = u"urn:KordoSyncServiceIntf-IKordoSyncService"_s;
const QString SoapEnvelopeNamespace = u"http://schemas.xmlsoap.org/soap/envelope/"_s;
const QString SoapEncodingNamespace = u"http://schemas.xmlsoap.org/soap/encoding/"_s;
const QString XsdNamespace = u"http://www.w3.org/2001/XMLSchema"_s;
const QString XsiNamespace = u"http://www.w3.org/2001/XMLSchema-instance"_s;
const QString SoapReturnPart = u"return"_s;
const QString SoapServiceName = u"IKordoSyncServiceservice"_s;
const QString SoapPortName = u"IKordoSyncServicePort"_s;
const QString SoapInterfaceName = u"IKordoSyncService"_s;

namespace {

// One-letter aliases that keep the long table below readable; B is Boolean and Y is Bytes, so
// Bytes is not confused with Boolean.
constexpr auto S = TSoapType::String;
constexpr auto I = TSoapType::Integer;
constexpr auto L = TSoapType::Int64;
constexpr auto B = TSoapType::Boolean;
constexpr auto Y = TSoapType::Bytes;

// Part helpers; each copies the UTF-16 literal into a QString and defaults the type to String.
// In("Reason") gives a sent string part, and Out("ErrorCode", I) gives an int part that is only
// returned.
TSoapPart In(const char16_t* name, TSoapType type = S) {
  return {QString::fromUtf16(name), type, TSoapDirection::In};
}
TSoapPart Out(const char16_t* name, TSoapType type = S) {
  return {QString::fromUtf16(name), type, TSoapDirection::Out};
}
TSoapPart InOut(const char16_t* name, TSoapType type = S) {
  return {QString::fromUtf16(name), type, TSoapDirection::InOut};
}

// Order inside each part list is the wire order and must match the service exactly. Out parts may
// sit between in parts, as ErrorCode does in Login. Names keep their irregular casing ("UserName"
// against "Username", "SessionId" against "SessionID", "FromDBGUID" against "FromDBGuid") because
// lookups compare case-sensitively.
std::vector<TSoapOperation> BuildOperations() {
  // The two leading session parts. The defaults are "Username"/"SessionID", and operations whose
  // service spells them differently pass their own names, e.g. session(u"UserName", u"SessionId").
  const auto session = [](const char16_t* user = u"Username", const char16_t* id = u"SessionID") {
    return std::vector<TSoapPart>{In(user), In(id)};
  };
  // Takes head by value and appends tail after it, so the session parts always come first in the
  // list it returns.
  const auto with = [](std::vector<TSoapPart> head, std::initializer_list<TSoapPart> tail) {
    head.insert(head.end(), tail);
    return head;
  };
  // An empty Result marks a procedure such as Logout or CreateLog: its response carries no
  // "return" part.
  const std::optional<TSoapType> none;
  return {
      {u"Login"_s,
       {In(u"Username"), In(u"Password"), In(u"SessionID"), Out(u"ErrorCode", I), In(u"ClientVer")},
       S},
      {u"Logout"_s, session(), none},
      {u"GetDownloadChunkSize"_s, session(), I},
      {u"GetUploadChunkSize"_s, session(), I},
      {u"SyncRequest"_s,
       with(session(), {In(u"ToDBGuid"), In(u"FromDBGuid"), In(u"PLXVersion"), In(u"QVPVersion"),
                        In(u"SyncExeVersion"), In(u"SyncDBVersion", I),
                        In(u"SyncOutFileVersion", I), In(u"StartUpLogNo", I)}),
       I},
      {u"CreateInitialSyncInRequest"_s, with(session(), {In(u"ClientDBGuid"), In(u"ToDBGuid")}), I},
      {u"IsInitialSyncOutRequestExist"_s, session(), B},
      {u"RejectSyncRequest"_s,
       with(session(u"UserName", u"SessionId"),
            {In(u"ToDBGuid"), In(u"FromDBGuid"), In(u"Reason"), In(u"ActionItem", I)}),
       I},
      {u"RetrieveRequests"_s,
       with(session(u"Username", u"SessionId"), {In(u"ClientDBGuid"), In(u"DestinationDBGuid")}),
       S},
      {u"RetrieveSyncRequests"_s,
       with(session(u"Username", u"SessionId"), {In(u"ClientDBGuid"), In(u"DestinationDBGuid")}),
       S},
      {u"RetrieveInitialSyncOutRequests"_s,
       with(session(u"Username", u"SessionId"), {In(u"ClientDBGuid"), In(u"DestinationDBGuid")}),
       S},
      {u"Upload"_s,
       {In(u"BinaryDataStream", Y), In(u"SessionID"), In(u"Username"), In(u"FromDBGUID"),
        In(u"ToDBGUID"), In(u"PLXVersion"), In(u"QVPVersion"), In(u"Filename"),
        In(u"SyncDBVersion"), In(u"SyncOutFileVersion"), In(u"StartUpLogNo"), In(u"EndUpLogNo"),
        In(u"FileSize", I)},
       I},
      {u"RegisterDatabase"_s,
       with(session(u"UserName", u"SessionID"),
            {In(u"Description"), In(u"DBGuid"), In(u"SyncExeVersion"), In(u"PrimaryDBGuid"),
             In(u"DBPathNo", I), In(u"DBGuidNumber", I)}),
       I},
      {u"UpdateInitRequestStatus"_s,
       with(session(), {In(u"ToDBGuid"), In(u"FromDBGuid"), In(u"StatusNumber", I)}), I},
      {u"GetInitialSyncOutRequest"_s,
       with(session(), {Out(u"DbPathNo", I), Out(u"RemoteClientNo", I), Out(u"RecNo", I)}), I},
      {u"UndoDatabaseRegistration"_s, with(session(), {In(u"ClientDBGuid"), In(u"ToDBGuid")}), I},
      {u"UpdateDBGuidInitRequest"_s,
       with(session(),
            {In(u"ClientDBGuid"), In(u"ToDBGuid"), In(u"RecNo", I), In(u"FromDBGuidNo", I)}),
       I},
      {u"LinkDatabases"_s,
       with(session(), {In(u"RequestNo", I), In(u"PrimaryDBGuid"), In(u"CopyDBGuid")}), I},
      {u"GetClientInitialSyncInRequest"_s, session(), S},
      {u"LinkUserToDatabase"_s, with(session(), {In(u"DBGuid"), In(u"RemoteClientNo", I)}), I},
      {u"GetUserDescription"_s, session(), S},
      {u"UploadFileChunk"_s,
       {In(u"SessionID"), In(u"Username"), In(u"FromDBGuid"), In(u"ToDBGuid"), In(u"DownloadNo", I),
        In(u"ChunkNo", I), In(u"DataFile", Y), In(u"ChunkFilename")},
       I},
      {u"CompleteDownload"_s, with(session(), {In(u"ClientDBGuid"), In(u"FromDBGuid")}), I},
      {u"RetrieveDownloadList"_s,
       {In(u"ClientDBGuid"), In(u"Username"), In(u"SessionID"), Out(u"ErrorCode", I)},
       S},
      {u"RequestUpload"_s,
       with(session(),
            {In(u"FromDBGUID"), In(u"ToDBGUID"), In(u"PLXVersion"), In(u"QVPVersion"),
             In(u"SyncDBVersion", I), In(u"SyncOutFileVersion", I), In(u"StartUpLogNo", I),
             In(u"FileSize", L), InOut(u"DownloadNo", I), InOut(u"UploadChunkSize", I)}),
       I},
      {u"RequestDownload"_s,
       with(session(),
            {In(u"FromDBGUID"), In(u"ToDBGUID"), In(u"SyncDBVersion", I), In(u"StartUpLogNo", I),
             InOut(u"DownloadNo", I), InOut(u"FileSize", L), InOut(u"DownloadChunkSize", I)}),
       I},
      {u"Download"_s,
       with(session(u"Username", u"SessionId"),
            {In(u"ClientDBGuid"), In(u"FromDBGuid"), Out(u"PLXVersion"), Out(u"QVPVersion"),
             Out(u"Filename"), Out(u"SyncDBVersion", I), Out(u"SyncOutFileVersion", I),
             Out(u"StartUpLogNo", I), Out(u"EndUpLogNo", I), Out(u"DataFile", Y)}),
       I},
      {u"DownloadFileChunk"_s,
       with(session(u"Username", u"SessionId"),
            {In(u"ToDBGuid"), In(u"FromDBGuid"), In(u"DownloadNo", I), In(u"ChunkNo", I),
             Out(u"DataFile", Y), Out(u"ChunkFilename")}),
       I},
      {u"FulfillRequest"_s,
       with(session(), {In(u"FromDBGuid"), In(u"ToDBGuid"), In(u"PLXVersion"), In(u"QVPVersion"),
                        In(u"OrigFilename"), In(u"SyncExeFileVersion"), In(u"SyncDBVersion", I),
                        In(u"SyncOutFileVersion", I), In(u"StartUpLogNo", I), In(u"EndUpLogNo", I),
                        In(u"DownloadNo", I), In(u"TotalChunks", I)}),
       I},
      {u"ResetSyncRequestUploads"_s,
       with(session(u"UserName", u"SessionId"),
            {In(u"ToDBGuid"), In(u"FromDBGuid"), In(u"DownloadNo", I)}),
       I},
      {u"RetrieveFileList"_s,
       {In(u"ClientDBGuid"), In(u"Username"), In(u"SessionID"), In(u"DownloadNo", I),
        Out(u"ErrorCode", I)},
       S},
      {u"RetrieveRequestInfo"_s,
       {In(u"ClientDBGuid"), In(u"FromDBGuid"), In(u"Username"), In(u"SessionID"),
        In(u"DownloadNo", I), Out(u"FullFilename"), Out(u"PLXVersion"), Out(u"QVPVersion"),
        Out(u"SyncDBVersion", I), Out(u"SyncOutFileVersion", I), Out(u"StartUpLogNo", I),
        Out(u"EndUpLogNo", I)},
       I},
      {u"CreateLog"_s,
       with(session(), {In(u"SessionLogId"), In(u"SessionType"), In(u"LogDescription"),
                        In(u"FromDBGuid"), In(u"ToDBGuid")}),
       none},
      {u"UpdateNewUnresolvedLog"_s, with(session(), {In(u"ForDBGuid"), In(u"Count", I)}), none},
      {u"UpdateCurrentUnresolvedLog"_s, with(session(), {In(u"ForDBGuid"), In(u"Count", I)}), none},
  };
}

}  // namespace

// Linear search in list order, comparing names exactly. A duplicate name would yield its first
// entry. The pointer refers into Parts and stays valid only while this operation object lives.
const TSoapPart* TSoapOperation::FindPart(QStringView name) const noexcept {
  const auto it =
      std::find_if(Parts.begin(), Parts.end(), [&](const TSoapPart& p) { return p.Name == name; });
  return it == Parts.end() ? nullptr : &*it;
}

// A function-local static, so the table is built on the first call (initialisation is thread-safe
// in C++11 and later). After that it is never modified, so pointers into it stay valid until
// program exit.
const std::vector<TSoapOperation>& SoapOperations() {
  static const std::vector<TSoapOperation> operations = BuildOperations();
  return operations;
}

// Linear, case-sensitive match against the table. "login" finds nothing and gives nullptr, and
// callers must check for that before dereferencing.
const TSoapOperation* FindSoapOperation(QStringView name) noexcept {
  const auto& ops = SoapOperations();
  const auto it =
      std::find_if(ops.begin(), ops.end(), [&](const TSoapOperation& o) { return o.Name == name; });
  return it == ops.end() ? nullptr : &*it;
}

// Namespace, "#", then the name with no validation. "Login" gives
// "urn:KordoSyncServiceIntf-IKordoSyncService#Login", and an unknown name still produces a string.
QString SoapActionFor(QStringView operationName) {
  return SoapTargetNamespace + u'#' + operationName.toString();
}

// Maps each enumerator to the xsi:type text; the "xsd:" prefix must stay in line with whatever
// prefix the codec binds to the XML Schema namespace.
QString SoapTypeName(TSoapType type) {
  switch (type) {
    case TSoapType::String:
      return u"xsd:string"_s;
    case TSoapType::Integer:
      return u"xsd:int"_s;
    case TSoapType::Int64:
      return u"xsd:long"_s;
    case TSoapType::Boolean:
      return u"xsd:boolean"_s;
    case TSoapType::Bytes:
      return u"xsd:base64Binary"_s;
  }
  // Reached only for a value outside the five enumerators, e.g. one produced by a cast; such a
  // value is written as a string.
  return u"xsd:string"_s;
}

}  // namespace qvpsync
