#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/TempFiles.h"
#include "support/Printers.h"

namespace qvpsync {
namespace {

// A TMPDIR that names a missing folder must not send files to the working directory.
TEST(TempFolderTest, MissingTmpdirIsKeptSoWritingFailsVisibly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
  const QByteArray saved = qgetenv("TMPDIR");
  const QString missing = dir.path() + QStringLiteral("/gone");
  qputenv("TMPDIR", missing.toLocal8Bit());
  const QString folder = TempFolder();
  if (wasSet)
    qputenv("TMPDIR", saved);
  else
    qunsetenv("TMPDIR");
  EXPECT_EQ(folder, missing);
}

}  // namespace
}  // namespace qvpsync
