/*
 * Resolves the common data folder from QVPSYNC_DATA_DIR or the built-in default.
 */
#include "platform/DataFolder.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString CommonAppDataFolder() {
  QString root = qEnvironmentVariable("QVPSYNC_DATA_DIR");
  if (root.isEmpty())
    root = u"/var/lib/kordo"_s;
  // Keeps at least one character, so "/" stays "/" while "/data//" becomes "/data".
  while (root.size() > 1 && root.endsWith(u'/'))
    root.chop(1);
  return root;
}

}  // namespace qvpsync
