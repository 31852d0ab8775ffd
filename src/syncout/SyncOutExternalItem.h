#pragma once

#include <QFile>
#include <memory>

#include "framework/BaseExternalItem.h"
#include "syncout/SyncOutRun.h"

namespace qvpsync {

class TSyncStreamWriter;

// One receiver of a Sync Out run: its sync stream in a temporary file, the temporary table
// streams the record extraction fills for it, and the sync file name it is sent under. The
// sending side is this database.
class TSyncOutExternalItem : public TBaseExternalItem {
public:
  explicit TSyncOutExternalItem(TCustomSync* aParent);
  ~TSyncOutExternalItem() override;
  QString GetActionName() const override;

  // The temporary file of the item's sync stream (owned) becomes its data stream.
  void SetStreamFile(std::unique_ptr<QFile> file);
  QFile* StreamFile() const { return FStreamFile.get(); }
  // The main writer over the data stream, created on first use.
  TSyncStreamWriter& StreamWriter();
  // Closes the main writer and the stream file (flushing it).
  void CloseStream();

  TSyncOutReceiverStreams& Streams() { return FStreams; }

protected:
  TWhichSyncGUIDIsMyGUID GetWhichSyncGUIDIsMyGUID() const override;
  // "Cannot Sync Out to Self" for this database's own identity; "From Database can only Sync Out
  // to the Primary Database" when neither side is the primary.
  void BeforeSetToGUIDInfo(TSyncGuidItem* item) override;

private:
  std::unique_ptr<QFile> FStreamFile;
  std::unique_ptr<TSyncStreamWriter> FStreamWriter;
  TSyncOutReceiverStreams FStreams;
};

}  // namespace qvpsync
