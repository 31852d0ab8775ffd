/*
 * The constructor records whether the variable was set, and its value, before overriding it. The
 * destructor restores or unsets it only when the temporary directory was made, that is, only when
 * it did override.
 */
#include "support/ScopedDataDir.h"

#include <QFile>
#include <QtGlobal>

namespace qvpsync {

namespace {
constexpr const char* DataDirVariable = "QVPSYNC_DATA_DIR";
}  // namespace

TScopedDataDir::TScopedDataDir()
    : FHadOld(qEnvironmentVariableIsSet(DataDirVariable)), FOld(qgetenv(DataDirVariable)) {
  if (FDir.isValid())
    qputenv(DataDirVariable, QFile::encodeName(FDir.path()));
}

TScopedDataDir::~TScopedDataDir() {
  if (!FDir.isValid())
    return;
  if (FHadOld)
    qputenv(DataDirVariable, FOld);
  else
    qunsetenv(DataDirVariable);
}

}  // namespace qvpsync
