#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace qvpsync {

// Points QVPSYNC_DATA_DIR (this machine's data folder) at a private temporary folder for as long
// as it lives; then puts the earlier value back, or unsets it when there was none.
class TScopedDataDir {
public:
  TScopedDataDir();
  ~TScopedDataDir();
  TScopedDataDir(const TScopedDataDir&) = delete;
  TScopedDataDir& operator=(const TScopedDataDir&) = delete;

  // False when the temporary folder could not be made (the variable is then left alone).
  bool IsValid() const { return FDir.isValid(); }
  QString Path() const { return FDir.path(); }

private:
  QTemporaryDir FDir;
  bool FHadOld;
  QByteArray FOld;
};

}  // namespace qvpsync
