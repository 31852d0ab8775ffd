#pragma once

#include <QString>

namespace qvpsync {

// Result codes of the sync web service: 1 is success, every other value a failure.
inline constexpr int WsResultOk = 1;

// The code's text ("Invalid SessionID" for -2), or an empty text for a code without one (-10).
QString ResultCodeText(int code);

// The text for people: CR LF, the text and " (ERROR CODE n)"; only " (ERROR CODE n)" when the
// code has no text.
QString ResultCodeDescription(int code);

// Named codes used by the service and the client.
namespace WsCode {
inline constexpr int Failed = -1;
inline constexpr int InvalidSession = -2;
inline constexpr int InvalidRequestNumber = -3;
inline constexpr int InvalidLogin = -4;
inline constexpr int InvalidPassword = -5;
inline constexpr int InvalidFileSize = -6;
inline constexpr int InvalidGuidParam = -8;
inline constexpr int NoRequest = -9;
inline constexpr int DuplicateRequest = -11;
inline constexpr int UploadRejected = -12;
inline constexpr int StartLogNoMismatch = -13;
inline constexpr int InvalidSyncDBVersion = -15;
inline constexpr int VersionCompatibility = -16;
inline constexpr int NoSyncFile = -17;
inline constexpr int InvalidToGuid = -19;
inline constexpr int InvalidFromGuid = -20;
inline constexpr int RequestPending = -21;
inline constexpr int InvalidClientPair = -23;
inline constexpr int FulfillFailed = -25;
inline constexpr int RegisterFailed = -26;
inline constexpr int LinkDatabasesFailed = -27;
inline constexpr int LinkUserFailed = -28;
inline constexpr int InvalidChunkSize = -29;
inline constexpr int RejectFailed = -31;
inline constexpr int CompleteFailed = -39;
inline constexpr int UploadCancelled = -48;
inline constexpr int ErrorOccurred = -99;
}  // namespace WsCode

}  // namespace qvpsync
