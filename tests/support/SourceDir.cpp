/*
 * Returns the source root compiled in as QVPSYNC_SOURCE_DIR.
 */
#include "support/SourceDir.h"

namespace qvpsync::testing {

QString SourceDir() {
  return QString::fromUtf8(QVPSYNC_SOURCE_DIR);
}

}  // namespace qvpsync::testing
