#pragma once

#include <QFile>
#include <QString>
#include <memory>
#include <vector>

#include "syncfile/SyncStreamWriter.h"

namespace qvpsync {

// A stream writer over a temporary file that holds one table's records (or its definition) for
// one receiver until Sync Out assembles the receiver's stream. It owns the file and deletes it
// when destroyed.
class TSyncTableStreamWriter : public TSyncStreamWriter {
public:
  // Requires: `file` is open for reading and writing.
  TSyncTableStreamWriter(std::unique_ptr<QFile> file, QString tableName);
  ~TSyncTableStreamWriter() override;

  const QString& TableName() const noexcept { return FTableName; }

private:
  QString FTableName;
};

// The table writers of one receiver (or of the table definitions), owned, found by table name.
// Every member's size event is forwarded to the list's own OnSizeChange.
class TSyncTablesStreamWriterList {
public:
  TSyncTablesStreamWriterList() = default;
  TSyncTablesStreamWriterList(const TSyncTablesStreamWriterList&) = delete;
  TSyncTablesStreamWriterList& operator=(const TSyncTablesStreamWriterList&) = delete;

  // Each member's size event goes here; a member that writes while this is unassigned throws
  // EDeveloperException "Buffer event missing".
  void SetOnSizeChange(TSyncStreamWriter::TSizeChangeEvent handler) {
    FOnSizeChange = std::move(handler);
  }

  // Adds a writer over `file` for the table and returns it.
  TSyncTableStreamWriter& Add(std::unique_ptr<QFile> file, const QString& tableName);
  // The writer of the table (case-insensitive), or nullptr. The last one found is remembered and
  // tried first.
  TSyncTableStreamWriter* GetStreamByTablename(QStringView tableName);
  void FlushBuffers();

  qsizetype Count() const noexcept { return static_cast<qsizetype>(FItems.size()); }
  TSyncTableStreamWriter& Items(qsizetype index) {
    return *FItems.at(static_cast<std::size_t>(index));
  }
  // Frees the writer (and so deletes its temporary file).
  void Remove(TSyncTableStreamWriter& writer);
  // Frees every writer (and so deletes every temporary file).
  void Clear();

private:
  std::vector<std::unique_ptr<TSyncTableStreamWriter>> FItems;
  qsizetype FLastFoundIndex = -1;
  TSyncStreamWriter::TSizeChangeEvent FOnSizeChange;
};

}  // namespace qvpsync
