// Database keys of the command line, read into a real database object and used to connect.
#include <gtest/gtest.h>

#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "startup/DatabaseKeys.h"
#include "startup/SyncCmdParams.h"
#include "support/FirebirdDbTest.h"
#include "support/Printers.h"
#include "syncfile/PasswordCipher.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

class TCmdLineConnectTest : public TFirebirdDbTest {};

// The enciphered password key must open the database exactly as the clear one does.
TEST_F(TCmdLineConnectTest, EncipheredPasswordConnectsLikeTheClearOne) {
  const QString password = SysdbaPassword();
  const QStringList passwordKeys{u"DBPASSWORD:"_s + password,
                                 u"DBPWDENCRYPT:"_s + Encipher(password)};
  for (const QString& passwordKey : passwordKeys) {
    SCOPED_TRACE(passwordKey.section(u':', 0, 0).toStdString());
    const TSyncCmdParams params = TSyncCmdParams::FromArguments(
        {u"AUTO"_s, u"DBTYPE:IB"_s, u"DBPATH:"_s + DbPath(), u"DBUSERNAME:sysdba"_s, passwordKey});
    auto db = CreateSync<TSyncIB>(nullptr);
    ReadDatabaseCmdKeys(*db, params);
    EXPECT_EQ(db->UserName(), u"SYSDBA"_s);
    EXPECT_EQ(db->Password(), password);
    auto factory = CreateDMFactory(db.get());
    factory->ConnectionDM().ConnectAsSYSDBA();
    EXPECT_TRUE(factory->ConnectionDM().GetConnected());
    factory->ConnectionDM().Disconnect();
  }
}

}  // namespace
}  // namespace qvpsync
