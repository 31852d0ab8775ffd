#pragma once

#include <QStringList>

#include "framework/BaseSyncTransfer.h"

namespace qvpsync {

// The directory transfer: Sync Out's files are put in place under their SyncFileName (in the
// output directory), Sync In reads the file or the directory of its parameters' FileNameDir.
// Deletes no file after sending: DeleteFileAfterSuccessfulSend always reads false.
class TSyncFromFile : public TBaseSyncTransfer {
public:
  using TBaseSyncTransfer::TBaseSyncTransfer;

  // "FROMFILE".
  QString GetActionName() const override;
  // "File".
  QString GetDeliveryCaption() const override;
  bool GetDeleteFileAfterSuccessfulSend() const override;
  // Stores false whatever it is given.
  void DoSetDeleteFileAfterSuccessfulSend(bool value) override;
  // Moves syncFile to param's SyncFileName, replacing an older file of that name, and logs
  // "Before File is Moved" and "After File is Moved". False, with an error 1102 logged, when the
  // file could not be put in place; syncFile then stays where it is.
  bool Send(TSyncBaseDB* dbInfo, TBaseExternalItem& param, const QString& syncFile) override;
  // True; the initial sync file stays where it was written.
  bool SendExport(TSyncBaseDB* dbInfo, TBaseExternalItem& param) override;
  // The base step, then the download list: params' FileNameDir itself when it names a file;
  // when it names a directory, SyncFilesInDirectory; otherwise none.
  void GetDownloadInfo(TSyncBaseDB* dbInfo, TSyncBaseParams* params) override;
};

// The ".tsf" files (any case) directly in directory, as full paths, sorted by the bytes of their
// names; subdirectories and hidden (dot) files are left out.
QStringList SyncFilesInDirectory(const QString& directory);

}  // namespace qvpsync
