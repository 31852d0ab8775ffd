/*
 * Maps the sync service's numeric result codes to fixed English texts through one constant table.
 * ResultCodeText searches it, and ResultCodeDescription builds on that lookup to produce the text
 * shown to people, with the number always appended.
 */
#include "webservice/ResultCodes.h"

#include <algorithm>
#include <iterator>

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// One table entry. Text points at a string literal with static storage, so the table needs no
// construction at run time.
struct TCodeText {
  int Code;
  const char* Text;
};

// Every code here is negative, and some numbers such as -10 and -30 have no entry. Lookups for
// those, and for the success code 1, give an empty text. Only the first entry for a code is ever
// found.
constexpr TCodeText CodeTexts[] = {
    {-1, "Requested action failed"},
    {-2, "Invalid SessionID"},
    {-3, "Invalid request number"},
    {-4, "Invalid Login"},
    {-5, "Invalid Login Password"},
    {-6, "Invalid file size"},
    {-7, "Blank session id created"},
    {-8, "Invalid TODBGUID/FROMDBGUID param"},
    {-9, "No request available to fulfill"},
    {-11, "Duplicate request exists"},
    {-12, "Upload request rejected"},
    {-13, "StartLogNo mismatch"},
    {-14, "Invalid Sync Start Number"},
    {-15, "Invalid Sync DB version"},
    {-16, "Version compatability error"},
    {-17, "No sync file to download"},
    {-18, "Sync download exists"},
    {-19, "Invalid TODBGUID"},
    {-20, "Invalid FROMDBGUID"},
    {-21, "Sync Request Pending"},
    {-22, "Sync Request Mismatched versions"},
    {-23, "Invalid client DBGUID pair"},
    {-24, "Skipped Upload file"},
    {-25, "Failed to fulfill Sync request"},
    {-26, "Failed to register database"},
    {-27, "Failed to link databases"},
    {-28, "Failed to link user to database"},
    {-29, "Invalid chunk size"},
    {-31, "Failed to reject request"},
    {-32, "Sync process stuck"},
    {-33, "Backup process stuck"},
    {-34, "Backup EXE not found"},
    {-35, "Backup process failed"},
    {-36, "Initial SyncIn stuck"},
    {-37, "Alert process stuck"},
    {-38, "Invalid QVPSYNC.EXE"},
    {-39, "Failed to mark request as completed"},
    {-40, "Invalid App ProcessID"},
    {-41, "Failed to terminate process"},
    {-42, "Process not for current machine"},
    {-43, "Invalid SyncIn file header info"},
    {-44, "Unable to delete old sync file"},
    {-45, "Duplicate maintenance item found"},
    {-46, "Sync request rejected"},
    {-47, "Initial SyncIn failed"},
    {-48, "Upload cancelled"},
    {-99, "Error occurred"},
    {-100, "Database not active"},
    {-101, "Database connection failed"},
};

}  // namespace

QString ResultCodeText(int code) {
  // A linear scan over about fifty entries, which is cheap for a lookup made only when a failure
  // is reported.
  const auto it = std::find_if(std::begin(CodeTexts), std::end(CodeTexts),
                               [code](const TCodeText& c) { return c.Code == code; });
  return it == std::end(CodeTexts) ? QString() : QString::fromLatin1(it->Text);
}

QString ResultCodeDescription(int code) {
  const QString text = ResultCodeText(code);
  const QString number = u" (ERROR CODE %1)"_s.arg(code);
  // An empty text means no entry. So -2 gives "\r\nInvalid SessionID (ERROR CODE -2)", while -10
  // gives just " (ERROR CODE -10)".
  return text.isEmpty() ? number : u"\r\n"_s + text + number;
}

}  // namespace qvpsync
