/*
 * Tests how a parsed command line is turned into the classes that run a sync. A table of operation
 * rows links a SYNCOP name to a controller class and a parameter class.
 * ControllerClassForOperation picks a row by the first SYNCOP value, and ParamsClassForController
 * looks up the matching parameter class from the chosen controller class. Objects created from
 * these class references take their log from the parent passed to Create. The overloads that take
 * no table use the program's own registrations. Transfer methods are chosen from SYNCTRANS or
 * SYNCINMETH, and retired methods throw.
 */
#include <gtest/gtest.h>

#include "base/Exception.h"
#include "framework/SyncBaseController.h"
#include "framework/SyncBaseParams.h"
#include "startup/SyncCmdParams.h"
#include "startup/SyncFactories.h"
#include "support/Fakes.h"
#include "support/Printers.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// The test classes only inherit the base constructors and override the action name, so the objects
// that Create returns can be told apart.
class TOutController : public TSyncBaseController {
public:
  using TSyncBaseController::TSyncBaseController;
  QString GetActionName() const override { return u"SYNCOUT"_s; }
};
class TInController : public TSyncBaseController {
public:
  using TSyncBaseController::TSyncBaseController;
  QString GetActionName() const override { return u"SYNCIN"_s; }
};
class TRemovalController : public TSyncBaseController {
public:
  using TSyncBaseController::TSyncBaseController;
  QString GetActionName() const override { return u"GUID REMOVER"_s; }
};
class TOutParams : public TSyncBaseParams {
public:
  using TSyncBaseParams::TSyncBaseParams;
  QString GetActionName() const override { return u"SYNCOUT"_s; }
};
class TInParams : public TSyncBaseParams {
public:
  using TSyncBaseParams::TSyncBaseParams;
  QString GetActionName() const override { return u"SYNCIN"_s; }
};
class TRemovalParams : public TSyncBaseParams {
public:
  using TSyncBaseParams::TSyncBaseParams;
  QString GetActionName() const override { return u"GUID REMOVER"_s; }
};

// Built once and kept static. The row with an empty name registers the removal controller, which
// has no SYNCOP of its own.
const std::vector<TOperationClasses>& TestOperations() {
  static const std::vector<TOperationClasses> table = {
      {u"OUT"_s, SyncClassOf<TOutController, TSyncBaseController>(),
       SyncClassOf<TOutParams, TSyncBaseParams>()},
      {u"IN"_s, SyncClassOf<TInController, TSyncBaseController>(),
       SyncClassOf<TInParams, TSyncBaseParams>()},
      {QString(), SyncClassOf<TRemovalController, TSyncBaseController>(),
       SyncClassOf<TRemovalParams, TSyncBaseParams>()},
  };
  return table;
}

TEST(SyncFactoriesTest, FirstSyncOpSelectsTheControllerAndItsParameters) {
  struct TCase {
    const char16_t* CommandLine;
    const char16_t* Controller;  // empty: none
    const char16_t* Params;
  };
  // Matching ignores case, and the first SYNCOP wins even when written as -syncop. An empty value,
  // a missing SYNCOP and a name with no row all give an empty class. In particular they do not
  // select the empty-named removal row.
  const TCase cases[] = {
      {u"AUTO SYNCOP:OUT", u"TOutController", u"TOutParams"},
      {u"AUTO SYNCOP:out", u"TOutController", u"TOutParams"},
      {u"AUTO -syncop:In SYNCOP:OUT", u"TInController", u"TInParams"},
      {u"AUTO SYNCOP:ACTIVATE", u"", u""},  // known, but no class registered in this table
      {u"AUTO SYNCOP:REMOVE", u"", u""},
      {u"AUTO SYNCOP:", u"", u""},
      {u"AUTO", u"", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.CommandLine).toStdString());
    const TSyncCmdParams params(QString::fromUtf16(c.CommandLine));
    const TControllerClass controller = ControllerClassForOperation(params, TestOperations());
    EXPECT_EQ(controller.ClassName, QString::fromUtf16(c.Controller));
    // An empty controller class gives an empty parameter class.
    EXPECT_EQ(ParamsClassForController(controller, TestOperations()).ClassName,
              QString::fromUtf16(c.Params));
  }
  // Identity removal has no SYNCOP but its parameter class all the same.
  EXPECT_EQ(ParamsClassForController(SyncClassOf<TRemovalController, TSyncBaseController>(),
                                     TestOperations())
                .ClassName,
            u"TRemovalParams"_s);
}

TEST(SyncFactoriesTest, ClassReferencesCreateObjectsThatInheritFromTheirParent) {
  test::TLogTestEnvironment env;
  auto log = env.MakeLog();
  // The parent has no parent of its own. The log is set on it so the test can check that both
  // created objects return the same log pointer.
  auto parent = CreateSync<TRemovalController>(nullptr);
  parent->SetLog(log.get());
  const TSyncCmdParams params(u"AUTO SYNCOP:IN"_s);
  const TControllerClass controllerClass = ControllerClassForOperation(params, TestOperations());
  // A class reference converts to true only when a class was found.
  ASSERT_TRUE(controllerClass);
  const std::unique_ptr<TSyncBaseController> controller = controllerClass.Create(parent.get());
  EXPECT_EQ(controller->ActionName(), u"SYNCIN"_s);
  EXPECT_EQ(controller->Log(), log.get());
  const auto syncParams =
      ParamsClassForController(controllerClass, TestOperations()).Create(parent.get());
  EXPECT_EQ(syncParams->ClassName(), u"TInParams"_s);
  EXPECT_EQ(syncParams->Log(), log.get());
}

TEST(SyncFactoriesTest, ProgramTablesGiveTheRegisteredClasses) {
  const TSyncCmdParams params(u"AUTO SYNCOP:NOSUCHOP SYNCTRANS:WEBSVC"_s);
  // An unknown SYNCOP name gives a false reference from the program's table. The database class is
  // still chosen from the same parameters, which give no database kind.
  EXPECT_FALSE(ControllerClassForOperation(params));
  EXPECT_EQ(DatabaseClassForKind(params).ClassName, u"TSyncIB"_s);            // registered
  EXPECT_EQ(TransferClassForMethod(params).ClassName, u"TSyncWebService"_s);  // registered
}

TEST(SyncFactoriesTest, FirstTransferKeyChoosesTheMethod) {
  struct TCase {
    const char16_t* CommandLine;
    TTransferMethodKind Kind;
  };
  // Without either key the method is FromFile, and SYNCTRANS values ignore case. In the last two
  // rows SYNCINMETH comes first and decides, and the retired FTP after it raises no error.
  const TCase cases[] = {
      {u"AUTO", TTransferMethodKind::FromFile},
      {u"AUTO SYNCTRANS:WEBSVC", TTransferMethodKind::WebService},
      {u"AUTO SYNCTRANS:websvc", TTransferMethodKind::WebService},
      {u"AUTO SYNCTRANS:DIR", TTransferMethodKind::FromFile},
      {u"AUTO SYNCINMETH:WEBSVCMETH", TTransferMethodKind::WebService},
      {u"AUTO SYNCINMETH:DIRMETH", TTransferMethodKind::FromFile},
      {u"AUTO SYNCINMETH:FILEMETH SYNCTRANS:WEBSVC", TTransferMethodKind::FromFile},
      {u"AUTO SYNCOP:IN SYNCINMETH:WEBSVCMETH SYNCTRANS:FTP", TTransferMethodKind::WebService},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.CommandLine).toStdString());
    EXPECT_EQ(TransferMethodFromCmdLine(TSyncCmdParams(QString::fromUtf16(c.CommandLine))), c.Kind);
  }
}

TEST(SyncFactoriesTest, RetiredTransferMethodsAreRefused) {
  // The names are given in mixed case. The expected message upper-cases the name, so the refusal
  // does not depend on how the method was written.
  for (const char16_t* method : {u"SMTP", u"mapi", u"Ftp"}) {
    const QString name = QString::fromUtf16(method);
    SCOPED_TRACE(name.toStdString());
    try {
      TransferMethodFromCmdLine(TSyncCmdParams(u"AUTO SYNCOP:OUT SYNCTRANS:"_s + name));
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Transfer method "_s + name.toUpper() +
                                 u" is no longer supported.   Please contact Kordo Sync support "
                                 u"desk."_s);
    }
  }
}

}  // namespace
}  // namespace qvpsync
