// The login window against the real server: a refused login keeps the window and the earlier
// settings, a right one is accepted; the Oracle page; alias and path kept in step.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "DesktopSites.h"
#include "UiTestHelpers.h"
#include "Databases/SyncOracle.h"
#include "support/Printers.h"
#include "ui/fmLogin.h"
#include "ui/frLogin.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::Type;

class LoginWindowTest : public test::TDesktopSitesTest {
protected:
  // Looks a line edit up by object name on whichever page LoginPage holds at the time of the call.
  // A missing field records a non-fatal failure that names it, and the function still returns null
  // to the caller.
  static QLineEdit* Field(const TfmLogin& login, const QString& name) {
    QLineEdit* field = login.LoginPage()->findChild<QLineEdit*>(name);
    EXPECT_NE(field, nullptr) << name.toStdString();
    return field;
  }
};

TEST_F(LoginWindowTest, AWrongPasswordKeepsTheWindowAndTheEarlierSettings) {
  TfmLogin login(FDesk.Context());
  // Loading a database fills the page from that database, so the path field already shows DbPath
  // and OK is already enabled before anything is typed.
  login.LoadDBInfo(NewDB());
  login.show();
  EXPECT_EQ(Field(login, u"edtPath"_s)->text(), DbPath());
  EXPECT_TRUE(login.OkButton()->isEnabled());

  Type(Field(login, u"edtPassword"_s), u"not-the-password"_s);
  // The expected error box is registered before the click that raises it, and AllAsked then
  // confirms it was shown. The refused login's message must contain the database path.
  FDesk.Dialogs().ExpectMessage(TMessageKind::Error, DbPath());
  QTest::mouseClick(login.OkButton(), Qt::LeftButton);
  EXPECT_TRUE(FDesk.Dialogs().AllAsked());
  EXPECT_NE(login.result(), QDialog::Accepted);
  EXPECT_TRUE(login.isVisible());
  // After a refusal, the dialog's database object must be back in its earlier state. It holds the
  // password the fixture loaded rather than the one typed, and sync is still off.
  EXPECT_EQ(login.DBInfo()->Password(), SysdbaPassword()) << "the earlier settings restored";
  EXPECT_FALSE(login.DBInfo()->IsSyncEnabled());

  Type(Field(login, u"edtPassword"_s), SysdbaPassword());
  // Return in the password field acts like OK. The accepted login closes the window, turns sync
  // on, and reads the version number through the live connection.
  QTest::keyClick(Field(login, u"edtPassword"_s), Qt::Key_Return);
  EXPECT_EQ(login.result(), QDialog::Accepted);
  EXPECT_FALSE(login.isVisible());
  // TakeDBInfo returns a unique_ptr, so the database object now belongs to the test.
  const std::unique_ptr<TSyncBaseDB> db = login.TakeDBInfo();
  EXPECT_TRUE(db->IsSyncEnabled());
  EXPECT_EQ(db->QVPVersionNo(), u"117"_s);
}

// OK is enabled only while both the login name and the path are non-empty. Clearing either one
// disables it again.
TEST_F(LoginWindowTest, OkNeedsACompletePage) {
  TfmLogin login(FDesk.Context());
  login.LoadDBInfo(NewDB());
  Type(Field(login, u"edtLoginName"_s), QString());
  EXPECT_FALSE(login.OkButton()->isEnabled());
  Type(Field(login, u"edtLoginName"_s), u"SYSDBA"_s);
  EXPECT_TRUE(login.OkButton()->isEnabled());
  Type(Field(login, u"edtPath"_s), QString());
  EXPECT_FALSE(login.OkButton()->isEnabled());
}

TEST_F(LoginWindowTest, OraclePageBuildsThePathAndSaysThereIsNoClient) {
  TfmLogin login(FDesk.Context());
  // Starting with no database lets ChooseDatabaseType create one of the chosen kind. The two casts
  // check that the database object and the login page were both swapped for the new kind.
  login.LoadDBInfo(nullptr);
  // The caption is passed with its "&" mnemonic here and without it later. Both spellings must
  // name the same kind.
  login.ChooseDatabaseType(u"&Oracle"_s);
  ASSERT_NE(dynamic_cast<TSyncOracle*>(login.DBInfo()), nullptr);
  ASSERT_NE(dynamic_cast<TfrLoginOra*>(login.LoginPage()), nullptr);
  Type(Field(login, u"edtHost"_s), u"orahost"_s);
  Type(Field(login, u"edtPort"_s), u"15x1"_s);
  Type(Field(login, u"edtSID"_s), u"CRM"_s);
  Type(Field(login, u"edtLoginName"_s), u"KORDO"_s);
  Type(Field(login, u"edtPassword"_s), u"secret"_s);
  Type(Field(login, u"edtGUID"_s), u"{GUID}"_s);
  // The path is built from host, port and SID only when the port reads as a number. "15x1" leaves
  // the path empty, so OK stays disabled.
  EXPECT_EQ(Field(login, u"edtPath"_s)->text(), QString()) << "the port is no number";
  EXPECT_FALSE(login.OkButton()->isEnabled());
  Type(Field(login, u"edtPort"_s), u"1521"_s);
  // With a numeric port the path takes the form host:port:SID, here orahost:1521:CRM.
  EXPECT_EQ(Field(login, u"edtPath"_s)->text(), u"orahost:1521:CRM"_s);
  EXPECT_TRUE(login.OkButton()->isEnabled());
  // The GUID field is required as well. Emptying it disables OK even though the path is complete.
  Type(Field(login, u"edtGUID"_s), QString());
  EXPECT_FALSE(login.OkButton()->isEnabled());
  Type(Field(login, u"edtGUID"_s), u"{GUID}"_s);

  FDesk.Dialogs().ExpectMessage(TMessageKind::Error, u"no Oracle client library"_s);
  // The click must raise the error box about the client library and leave the dialog unaccepted.
  QTest::mouseClick(login.OkButton(), Qt::LeftButton);
  EXPECT_NE(login.result(), QDialog::Accepted);
  // The same kind again changes nothing; InterBase brings its page back.
  login.ChooseDatabaseType(u"Oracle"_s);
  // Choosing the kind already shown keeps the same page, so the host typed earlier survives.
  EXPECT_EQ(Field(login, u"edtHost"_s)->text(), u"orahost"_s);
  login.ChooseDatabaseType(u"InterBase"_s);
  EXPECT_NE(dynamic_cast<TfrLoginIB*>(login.LoginPage()), nullptr);
}

TEST_F(LoginWindowTest, AliasAndPathFollowEachOther) {
  QTemporaryDir config;
  // The alias file in a temporary config directory is shared by the window and the database, so
  // the combo box and the path field can be checked against it.
  QFile aliases(config.filePath(u"KORDOALIAS.INI"_s));
  ASSERT_TRUE(aliases.open(QIODevice::WriteOnly));
  // The file defines two aliases. HEAD OFFICE maps to the fixture's database path, and OTHER maps
  // to a second path.
  aliases.write(("[ALIASES]\nHEAD OFFICE=" + DbPath().toUtf8() + "\nOTHER=/srv/other.fdb\n"));
  aliases.close();
  // The same locations go to both the window and the database object. The second entry names a
  // file that is never created.
  TAliasFileLocations locations{config.path(), config.filePath(u"none"_s), QString()};
  TfmLogin login(FDesk.Context(), nullptr, locations);
  // The loaded path matches no alias value, so the alias box starts blank.
  std::unique_ptr<TSyncIB> db = NewDB(u"/srv/typed.fdb"_s);
  db->SetAliasFileLocations(locations);
  login.LoadDBInfo(std::move(db));
  auto* alias = login.LoginPage()->findChild<QComboBox*>(u"cbAlias"_s);
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias->currentText(), QString());

  alias->setFocus();
  // From a blank selection, Down picks the first alias and puts its path into the path field.
  QTest::keyClick(alias, Qt::Key_Down);  // the first alias: "HEAD OFFICE"
  EXPECT_EQ(alias->currentText(), u"HEAD OFFICE"_s);
  EXPECT_EQ(Field(login, u"edtPath"_s)->text(), DbPath());

  // A typed path that equals an alias value, ignoring case, selects that alias. A path that
  // matches none clears the selection but keeps the text as typed.
  Type(Field(login, u"edtPath"_s), u"/SRV/OTHER.FDB"_s);
  EXPECT_EQ(alias->currentText(), u"OTHER"_s) << "the path names an alias (any case)";
  Type(Field(login, u"edtPath"_s), u"/srv/typed.fdb"_s);
  EXPECT_EQ(alias->currentText(), QString());
  EXPECT_EQ(Field(login, u"edtPath"_s)->text(), u"/srv/typed.fdb"_s);

  // Logging in through the alias stores it: the database's path comes from the alias file.
  alias->setFocus();
  // Down again selects HEAD OFFICE. Accepting then stores the alias name on the database, and the
  // database path is taken from the alias file.
  QTest::keyClick(alias, Qt::Key_Down);
  QTest::mouseClick(login.OkButton(), Qt::LeftButton);
  ASSERT_EQ(login.result(), QDialog::Accepted);
  EXPECT_EQ(static_cast<TSyncIB*>(login.DBInfo())->Alias(), u"HEAD OFFICE"_s);
  EXPECT_EQ(login.DBInfo()->DBPath(), DbPath());
}

}  // namespace
}  // namespace qvpsync
