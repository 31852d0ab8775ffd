#pragma once

#include <QTemporaryDir>

#include "support/ControllerRun.h"
#include "support/FirebirdFactoryTest.h"
#include "support/ScopedDataDir.h"

namespace qvpsync {

// The test's database activated in this process as the primary "MAIN" of a new group (identity
// 1), with a private data folder of this machine (FDataDir), a folder for the files the test
// writes (FOut) and the run logs' environment (FEnv). The cache of the metadata is off.
class TActivatedPrimaryTest : public TFirebirdFactoryTest {
protected:
  void SetUp() override;

  TScopedDataDir FDataDir;
  QTemporaryDir FOut;
  test::TLogTestEnvironment FEnv;
};

}  // namespace qvpsync
