#include <gtest/gtest.h>

#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "base/Exception.h"
#include "support/FirebirdFactoryTest.h"
#include "syncout/VPKCacheList.h"
#include "syncout/dmSyncOut.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

class ReferenceCacheTest : public TFirebirdFactoryTest {
protected:
  QString Variant() const override { return u"activated"_s; }
};

// Marketing codes are found by position: a row without an identity must stop the load, because
// leaving it out would move every later code one place up.
TEST_F(ReferenceCacheTest, RowWithoutIdentityStopsTheLoadInsteadOfShiftingPositions) {
  ExecSql(u"UPDATE MARKETINGCODE SET CREATE_DBGUIDNO=1, CREATE_RECNO1=CODENO + 100"_s);
  OpenAsSYSDBA();
  TVPKCacheList cache;
  dmSyncOut(*FFactory)->LoadMarketingCodes(0, cache);
  ASSERT_EQ(cache.Count(), 4);
  EXPECT_EQ(cache.FindByIndex(2)->FCreate_RecNo1, 103);
  Conn().CommitTransaction();

  ExecSql(u"UPDATE MARKETINGCODE SET CREATE_RECNO1=NULL WHERE CODENO=2"_s);
  Conn().StartTransaction();
  try {
    dmSyncOut(*FFactory)->LoadMarketingCodes(0, cache);
    ADD_FAILURE() << "loaded " << cache.Count() << " rows";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().startsWith(u"MARKETINGCODE row CODENO=2 has no CREATE_RECNO1"_s))
        << e.Message().toStdString();
  }
}

}  // namespace
}  // namespace qvpsync
