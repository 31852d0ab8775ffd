/*
 * Implements one Sync Out receiver item. It owns a temporary stream file and creates a writer over
 * it on first use. It refuses a receiver that is this database itself, or any receiver when
 * neither side is the primary. SetStreamFile must come before StreamWriter, which throws
 * otherwise, and CloseStream flushes the writer before closing the file.
 */
#include "syncout/SyncOutExternalItem.h"

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/SyncLists.h"
#include "syncfile/SyncStreamWriter.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncOutExternalItem::TSyncOutExternalItem(TCustomSync* aParent) : TBaseExternalItem(aParent) {}

TSyncOutExternalItem::~TSyncOutExternalItem() {
  // The writer writes into the stream file, so it is dropped before that file is closed and
  // removed; the temporary stream file is deleted whenever the item is destroyed.
  FStreamWriter.reset();
  if (FStreamFile) {
    FStreamFile->close();
    FStreamFile->remove();
  }
}

QString TSyncOutExternalItem::GetActionName() const {
  return u"SYNCOUTITEM"_s;
}

TWhichSyncGUIDIsMyGUID TSyncOutExternalItem::GetWhichSyncGUIDIsMyGUID() const {
  return TWhichSyncGUIDIsMyGUID::wsgFrom;
}

void TSyncOutExternalItem::BeforeSetToGUIDInfo(TSyncGuidItem* item) {
  const TSyncGuidItem* mine = FindDBInfo() ? FindDBInfo()->MyGUIDInfo() : nullptr;
  if (!item || !mine)
    return;
  if (item->GuidNo() == mine->GuidNo() ||
      item->Guid().compare(mine->Guid(), Qt::CaseInsensitive) == 0)
    throw Exception(u"Cannot Sync Out to Self"_s);
  if (!mine->IsPrimary() && !item->IsPrimary())
    throw Exception(u"From Database can only Sync Out to the Primary Database"_s);
}

void TSyncOutExternalItem::SetStreamFile(std::unique_ptr<QFile> file) {
  // Drops any writer over the previous file before that file is replaced, so no writer outlives
  // the file it wrote to.
  FStreamWriter.reset();
  FStreamFile = std::move(file);
  SetDataStream(FStreamFile.get());
}

TSyncStreamWriter& TSyncOutExternalItem::StreamWriter() {
  if (!FStreamWriter) {
    if (!FStreamFile)
      throw EDeveloperException(u"TSyncOutExternalItem has no stream file."_s);
    FStreamWriter = std::make_unique<TSyncStreamWriter>(FStreamFile.get());
  }
  return *FStreamWriter;
}

void TSyncOutExternalItem::CloseStream() {
  if (FStreamWriter)
    FStreamWriter->FlushBuffer();
  FStreamWriter.reset();
  if (FStreamFile)
    FStreamFile->close();
}

}  // namespace qvpsync
