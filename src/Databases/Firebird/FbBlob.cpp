#include "Databases/Firebird/FbBlob.h"

#include <algorithm>

#include <ibase.h>

#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbStatus.h"
#include "Databases/Firebird/FbTransaction.h"

namespace qvpsync {

namespace {

constexpr unsigned MaxSegment = 32767;

// Owns an open blob: cancelled (created) or closed (opened) without throwing unless Close() ran.
class TBlobGuard {
public:
  explicit TBlobGuard(Firebird::IBlob* blob) : FBlob(blob) {}
  TBlobGuard(const TBlobGuard&) = delete;
  TBlobGuard& operator=(const TBlobGuard&) = delete;
  ~TBlobGuard() {
    if (!FBlob) {
      return;
    }
    TFbCheckStatus status;
    FBlob->cancel(&status);
    if (status.HasErrors()) {
      FBlob->release();
    }
  }
  Firebird::IBlob* operator->() const { return FBlob; }
  void Close(TFbStatus& status) {
    FBlob->close(&status);
    FBlob = nullptr;
  }

private:
  Firebird::IBlob* FBlob;
};

}  // namespace

QByteArray FbReadBlob(TFbTransaction& transaction, const ISC_QUAD& blobId) {
  TFbAttachment& attachment = transaction.Attachment();
  TFbStatus& status = attachment.Status();
  ISC_QUAD id = blobId;
  TBlobGuard blob(attachment.Handle()->openBlob(&status, transaction.Handle(), &id, 0, nullptr));

  // The length is not asked first: that question is a round trip of its own, and a Sync Out reads
  // a blob for most of its records. The buffer grows as the segments come instead.
  QByteArray data;
  qsizetype used = 0;
  for (;;) {
    if (used == data.size()) {
      data.resize(used + std::max<qsizetype>(MaxSegment, used));
    }
    unsigned got = 0;
    // The wire protocol counts segment lengths in 16 bits: larger requests would wrap.
    const unsigned room = static_cast<unsigned>(std::min<qsizetype>(data.size() - used, 65535));
    const int result = blob->getSegment(&status, room, data.data() + used, &got);
    used += got;
    if (result == Firebird::IStatus::RESULT_NO_DATA) {
      break;
    }
  }
  data.truncate(used);
  data.squeeze();  // values are kept (caches, records in memory): no unused room with them
  blob.Close(status);
  return data;
}

ISC_QUAD FbWriteBlob(TFbTransaction& transaction, QByteArrayView data) {
  TFbAttachment& attachment = transaction.Attachment();
  TFbStatus& status = attachment.Status();
  ISC_QUAD id{};
  TBlobGuard blob(attachment.Handle()->createBlob(&status, transaction.Handle(), &id, 0, nullptr));
  for (qsizetype offset = 0; offset < data.size(); offset += MaxSegment) {
    const auto length =
        static_cast<unsigned>(std::min<qsizetype>(MaxSegment, data.size() - offset));
    blob->putSegment(&status, length, data.data() + offset);
  }
  blob.Close(status);
  return id;
}

}  // namespace qvpsync
