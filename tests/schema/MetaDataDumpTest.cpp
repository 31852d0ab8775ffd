#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "MetaDataFixture.h"
#include "support/Printers.h"
#include "support/SourceDir.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// The dump of the sample catalogue: key order, links with prefixes, aliases and rules, unique
// indexes, exclusions and flags, in dependency order. QVPSYNC_UPDATE_GOLDEN=1 rewrites the file.
TEST(MetaDataDumpTest, MatchesGolden) {
  testing::TMemoryCatalogue c = testing::SampleCatalogue();
  const QByteArray dump = DumpMetaData(*testing::LoadMetaData(c)).toUtf8();
  const QString path = testing::SourceDir() + u"/fixtures/golden/schema/sample-metadata-dump.txt"_s;
  QFile file(path);
  if (qEnvironmentVariableIntValue("QVPSYNC_UPDATE_GOLDEN") == 1) {
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(dump);
    return;
  }
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray golden = file.readAll();
  qsizetype at = 0;
  while (at < dump.size() && at < golden.size() && dump[at] == golden[at])
    ++at;
  EXPECT_EQ(dump, golden) << "first difference at offset 0x" << std::hex << at << "\n"
                          << dump.toStdString();
}

}  // namespace
}  // namespace qvpsync
