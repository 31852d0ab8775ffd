/*
 * Prepares the test database as an activated primary: after the base set-up copies the fixture, it
 * runs the activation controller once and stops the test on any error.
 */
#include "support/ActivatedPrimaryTest.h"

#include "initialsync/SyncActivateController.h"
#include "initialsync/SyncActivateParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

void TActivatedPrimaryTest::SetUp() {
  ASSERT_TRUE(FDataDir.IsValid());
  ASSERT_TRUE(FOut.isValid());
  TFirebirdFactoryTest::SetUp();
  // The base set-up may skip the test or fail, and then there is no database to activate.
  if (IsSkipped() || HasFatalFailure())
    return;
  MakeDB();
  FDB->SetUseCacheFile(false);
  auto params = CreateSync<TSyncActivateParams>(nullptr);
  params->SetDBTitle(u"Main"_s);
  const test::TControllerRun run =
      test::RunController<TSyncActivateController>(FEnv, *params, *FDB);
  ASSERT_EQ(run.ErrorCode, 0) << run.Messages.join(u'\n').toStdString();
}

}  // namespace qvpsync
