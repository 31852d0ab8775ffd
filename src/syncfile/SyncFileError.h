#pragma once

#include <QString>

#include "base/Exception.h"

namespace qvpsync {

// A sync stream or sync file could not be written or read. MsgNo() is the message number the
// caller logs it with (0 when the caller chooses); see docs/formats/sync-stream.md.
class ESyncFileError : public Exception {
public:
  explicit ESyncFileError(QString message, int msgNo = 0);
  int MsgNo() const noexcept { return FMsgNo; }

private:
  int FMsgNo;
};

// The bytes of a sync stream are damaged, cut short or hostile. Offset() is the byte offset,
// counted from the start of the stream (or of the record block being decoded, plus the block's own
// offset when the reader knows it), at which the offending value starts.
class ESyncStreamError : public ESyncFileError {
public:
  ESyncStreamError(QString message, qint64 offset);
  qint64 Offset() const noexcept { return FOffset; }

private:
  qint64 FOffset;
};

// A ZIP archive could not be made or read. IsDiskFull() tells the "Not enough space" cases apart.
class ESyncZipError : public ESyncFileError {
public:
  ESyncZipError(QString message, bool isDiskFull);
  bool IsDiskFull() const noexcept { return FIsDiskFull; }

private:
  bool FIsDiskFull;
};

}  // namespace qvpsync
