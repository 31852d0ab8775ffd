/*
 * Keeps the per-table stream writers of one list, each over a temporary file it owns, and finds
 * them by table name without regard to case. Add routes every writer's size event to the list's
 * own handler, so that handler must be set before any member writes. Freeing a writer through
 * Remove, Clear or the list's destruction closes its file and deletes it.
 */
#include "syncfile/SyncTableStreamWriter.h"

#include <algorithm>

#include "base/Exception.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncTableStreamWriter::TSyncTableStreamWriter(std::unique_ptr<QFile> file, QString tableName)
    : TSyncStreamWriter(file.release(), true), FTableName(std::move(tableName)) {}

TSyncTableStreamWriter::~TSyncTableStreamWriter() {
  // The cast holds because the constructor only ever hands the base a QFile.
  auto* file = static_cast<QFile*>(FStream);
  file->close();
  file->remove();  // a temporary file: its content lives on in the assembled stream or nowhere
}

TSyncTableStreamWriter& TSyncTablesStreamWriterList::Add(std::unique_ptr<QFile> file,
                                                         const QString& tableName) {
  auto writer = std::make_unique<TSyncTableStreamWriter>(std::move(file), tableName);
  // The handler is looked up when the event fires, not when the writer is added. A list may
  // therefore get its handler after Add, as long as no member writes before then.
  writer->SetOnSizeChange([this](TSyncStreamWriter& sender, qint64 byteCount) {
    if (!FOnSizeChange) {
      throw EDeveloperException(u"Buffer event missing"_s);
    }
    FOnSizeChange(sender, byteCount);
  });
  FItems.push_back(std::move(writer));
  return *FItems.back();
}

TSyncTableStreamWriter* TSyncTablesStreamWriterList::GetStreamByTablename(QStringView tableName) {
  // A repeated lookup of the same table returns the cached index without a scan. The bounds test
  // keeps a stale index from reading past the end.
  if (FLastFoundIndex >= 0 && FLastFoundIndex < Count() &&
      FItems[static_cast<std::size_t>(FLastFoundIndex)]->TableName().compare(
          tableName, Qt::CaseInsensitive) == 0) {
    return FItems[static_cast<std::size_t>(FLastFoundIndex)].get();
  }
  for (qsizetype i = 0; i < Count(); ++i) {
    if (FItems[static_cast<std::size_t>(i)]->TableName().compare(tableName, Qt::CaseInsensitive) ==
        0) {
      FLastFoundIndex = i;
      return FItems[static_cast<std::size_t>(i)].get();
    }
  }
  return nullptr;
}

void TSyncTablesStreamWriterList::FlushBuffers() {
  for (auto& writer : FItems) {
    writer->FlushBuffer();
  }
}

void TSyncTablesStreamWriterList::Remove(TSyncTableStreamWriter& writer) {
  const auto found = std::find_if(FItems.begin(), FItems.end(),
                                  [&](const auto& item) { return item.get() == &writer; });
  if (found == FItems.end())
    return;
  FItems.erase(found);
  // Erasing shifts the later indices, so the cached index can no longer be trusted.
  FLastFoundIndex = -1;
}

void TSyncTablesStreamWriterList::Clear() {
  FItems.clear();
  FLastFoundIndex = -1;
}

}  // namespace qvpsync
