// The desktop's decisions without windows: the page order of the Sync Out and Sync In wizards,
// the progress page's output and completion texts, the stored web-service settings.
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "desktop/RunProgress.h"
#include "desktop/StoredWebServiceSettings.h"
#include "desktop/SyncInNavController.h"
#include "desktop/SyncOutNavController.h"
#include "support/DesktopTestContext.h"
#include "support/Printers.h"
#include "syncin/SyncInParams.h"
#include "syncout/SyncOutParams.h"
#include "transfer/SyncFromFile.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::TDesktopTestContext;

// Builds a desktop test context, optionally with command-line keys, and a database sync object
// whose parent is the context's sync parent.
class WizardNavigationTest : public ::testing::Test {
protected:
  explicit WizardNavigationTest(const QStringList& keys = {}) : FEnv(keys) {}

  TDesktopTestContext FEnv;
  std::unique_ptr<TSyncIB> FDB = CreateSync<TSyncIB>(&FEnv.SyncParent());
};

// Each step: the page left (after its settings were stored) and the page the controller names.
struct TStep {
  const char* Name;
  TPageKind From;
  QString Method;  // chosen on the method page ("" keeps the choice)
  QString ToGUID;  // Sync Out receiver stored by the receiver page ("" keeps it)
  TPageKind To;
};

// The controller is asked which page follows each page that is left, after the settings of that
// page have been stored.
TEST_F(WizardNavigationTest, SyncOutPageOrderFollowsMethodAndReceiver) {
  TSyncOutNavController nav(FEnv.Context(), *FDB);
  ASSERT_EQ(nav.GetFirstPageClass(), TPageKind::SyncOutAgency);
  // PageSetup of the first page creates the Sync Out parameters; OutParams is checked right after
  // it.
  nav.PageSetup(TPageKind::SyncOutAgency);  // makes the parameters
  ASSERT_NE(nav.OutParams(), nullptr);
  const TPageSetup method = nav.PageSetup(TPageKind::TransferMethod);
  // Sync Out offers two methods and preselects the web service.
  EXPECT_EQ(method.Delivery->Options, (QStringList{u"Web Service"_s, u"Save to File"_s}));
  EXPECT_EQ(method.Delivery->Chosen, u"Web Service"_s);

  // The steps run in order on one controller, so a method or receiver stored in one step holds for
  // later steps. From the start page the receiver decides the next page: <<ALL>> leads to the
  // directory page and a single GUID to the file page.
  const TStep steps[] = {
      {"receiver to method", TPageKind::SyncOutAgency, {}, u"<<ALL>>"_s, TPageKind::TransferMethod},
      {"web service page", TPageKind::TransferMethod, u"Web Service"_s, {}, TPageKind::WebService},
      {"web service to summary", TPageKind::WebService, {}, {}, TPageKind::Summary},
      {"start with the web service", TPageKind::SyncOutStart, {}, {}, TPageKind::Summary},
      {"to file: start page", TPageKind::TransferMethod, u"Save to File"_s, {},
       TPageKind::SyncOutStart},
      {"all receivers: directory", TPageKind::SyncOutStart, {}, u"<<ALL>>"_s, TPageKind::Directory},
      {"one receiver: file", TPageKind::SyncOutStart, {}, u"{B}"_s, TPageKind::File},
      {"file to summary", TPageKind::File, {}, {}, TPageKind::Summary},
      {"directory to summary", TPageKind::Directory, {}, {}, TPageKind::Summary},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    if (!step.Method.isEmpty())
      nav.DeliveryChoice().Chosen = step.Method;
    if (!step.ToGUID.isEmpty())
      nav.OutParams()->SetToGUID(step.ToGUID);
    // BeforeNavigate both stores the page's choice and returns the next page.
    EXPECT_EQ(nav.BeforeNavigate(step.From), step.To);
  }
  // The last method chosen was Save to File, so the controller now holds a file transfer.
  EXPECT_NE(dynamic_cast<TSyncFromFile*>(nav.Transfer()), nullptr);
}

TEST_F(WizardNavigationTest, SyncInPageOrderFollowsMethod) {
  TSyncInNavController nav(FEnv.Context(), *FDB);
  ASSERT_EQ(nav.GetFirstPageClass(), TPageKind::TransferMethod);
  const TPageSetup method = nav.PageSetup(TPageKind::TransferMethod);
  // Sync In offers three methods, and its parameters exist once the method page has been set up.
  EXPECT_EQ(method.Delivery->Options,
            (QStringList{u"Web Service"_s, u"File"_s, u"Directory"_s}));
  ASSERT_NE(nav.InParams(), nullptr);

  const TStep steps[] = {
      {"file page", TPageKind::TransferMethod, u"File"_s, {}, TPageKind::File},
      {"file to after", TPageKind::File, {}, {}, TPageKind::SyncInAfter},
      {"directory page", TPageKind::TransferMethod, u"Directory"_s, {}, TPageKind::Directory},
      {"directory to after", TPageKind::Directory, {}, {}, TPageKind::SyncInAfter},
      {"after to summary", TPageKind::SyncInAfter, {}, {}, TPageKind::Summary},
      {"web service page", TPageKind::TransferMethod, u"Web Service"_s, {}, TPageKind::WebService},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    if (!step.Method.isEmpty())
      nav.DeliveryChoice().Chosen = step.Method;
    EXPECT_EQ(nav.BeforeNavigate(step.From), step.To);
  }
  // Leaving the web-service page forgets a file or directory chosen before.
  nav.InParams()->SetFileNameDir(u"/tmp"_s);
  // The web-service page leads straight to the summary, skipping the after-sync page used by the
  // file and directory routes.
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::WebService), TPageKind::Summary);
  EXPECT_EQ(nav.InParams()->FileNameDir(), QString());
  // Choosing the web service last leaves a web-service transfer in the controller.
  EXPECT_NE(dynamic_cast<TSyncWebService*>(nav.Transfer()), nullptr);
}

// Showing the summary is switched on by arriving at it and off by going back. Leaving the summary
// goes to Progress and marks the process done; after that the summary leads nowhere (None) until
// the first page is left again, which clears the done mark.
TEST_F(WizardNavigationTest, SummaryRunsOnceAndPreviousClearsTheRun) {
  TSyncInNavController nav(FEnv.Context(), *FDB);
  nav.PageSetup(TPageKind::TransferMethod);
  nav.AfterNavigate(TPageKind::Summary);
  EXPECT_TRUE(nav.DisplaySummary());
  nav.NavigateToPrev(TPageKind::SyncInAfter);
  EXPECT_FALSE(nav.DisplaySummary());

  nav.AfterNavigate(TPageKind::Summary);
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::Summary), TPageKind::Progress);
  EXPECT_TRUE(nav.ProcessDone());
  nav.AfterNavigate(TPageKind::Progress);
  // Arriving at the progress page allows the process to run.
  EXPECT_TRUE(nav.OkToExecuteProcess());
  // Done: no second run from the summary; leaving the first page starts afresh.
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::Summary), TPageKind::None);
  nav.DeliveryChoice().Chosen = u"File"_s;
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::TransferMethod), TPageKind::File);
  EXPECT_FALSE(nav.ProcessDone());
}

TEST_F(WizardNavigationTest, UnsupportedChoicesAreDeveloperErrors) {
  TSyncInNavController nav(FEnv.Context(), *FDB);
  nav.PageSetup(TPageKind::TransferMethod);
  nav.DeliveryChoice().Chosen = u"Save to File"_s;  // a Sync Out method
  try {
    nav.BeforeNavigate(TPageKind::TransferMethod);
    ADD_FAILURE() << "no exception";
  } catch (const EDeveloperException& e) {
    // The message names the parameter class and the method it cannot handle.
    EXPECT_EQ(e.Message(),
              u"Process Params Type (TSyncInParams) Has No Support for Transfer Method (Save to "
              u"File)"_s);
  }
  try {
    // A transfer name the controller does not know is a developer error, not a user error.
    nav.SelectTransfer(u"FTP"_s);
    ADD_FAILURE() << "no exception";
  } catch (const EDeveloperException& e) {
    EXPECT_EQ(e.Message(), u"FTP is an unsupported transfer"_s);
  }
}

class WizardCmdLineTest : public WizardNavigationTest {
protected:
  // Keys are given as NAME or NAME:VALUE. The test below shows that CVOFF turns check values off,
  // the two sizes are read as numbers, WSURL becomes the web service's WSDL, and SYNCOP does not
  // affect the Sync In wizard.
  WizardCmdLineTest()
      : WizardNavigationTest({u"CVOFF"_s, u"VPKCACHESIZE:500"_s, u"BUFFERSIZE:1024"_s,
                              u"SYNCOP:OUT"_s, u"WSURL:http://ignored"_s}) {}
};

// The command line's keys reach the wizard's objects as they reach an unattended run's, as far
// as the interactive run type accepts them (operation keys such as SYNCOP are dropped).
TEST_F(WizardCmdLineTest, CommandLineSettingsReachTheParameters) {
  TSyncInNavController nav(FEnv.Context(), *FDB);
  nav.PageSetup(TPageKind::TransferMethod);
  EXPECT_FALSE(nav.InParams()->SyncCheckValEnabled());
  EXPECT_EQ(nav.InParams()->VPKCacheSize(), 500);
  EXPECT_EQ(nav.InParams()->StreamBufferSize(), 1024);
  nav.SelectTransfer(u"Web Service"_s);
  // The static cast holds because the web service was just selected.
  EXPECT_EQ(static_cast<TSyncWebService*>(nav.Transfer())->WSDL(), u"http://ignored"_s);
}

TEST(RunProgressTest, OutputKeepsTheLastThousandLinesAndCountsAll) {
  TRunOutput output;
  const QDateTime at(QDate(2024, 3, 1), QTime(12, 0));
  for (int i = 1; i <= 1000; ++i)
    EXPECT_FALSE(output.Add(at, TEventLevel::alInformation, u"line %1"_s.arg(i)));
  EXPECT_TRUE(output.Add(at, TEventLevel::alError, u"line\t1001"_s));
  ASSERT_EQ(output.Lines().size(), 1000u);
  EXPECT_EQ(output.Lines().front().Text, u"line 2"_s);
  // The tab is removed from the kept text.
  EXPECT_EQ(output.Lines().back().Text, u"line1001"_s);
  output.Add(at, TEventLevel::alWarning, u"w"_s);
  // The counts cover the levels of the lines added, here one error and one warning.
  EXPECT_EQ(output.ErrorCount(), 1);
  EXPECT_EQ(output.WarningCount(), 1);
  // A clipboard line is the time in ISO form, a tab, the level name, a colon and the text.
  EXPECT_EQ(ClipboardLine(output.Lines().back()), u"2024-03-01 12:00:00\tWarning: w"_s);
}

TEST(RunProgressTest, CompletionTexts) {
  struct TCase {
    int Errors;
    int Warnings;
    TMessageKind Kind;
    bool Ask;
    QString Text;
  };
  // Without errors or warnings the text asks whether to close the window. Any error makes the kind
  // Error even when warnings are present, and only then is the combined text used.
  const TCase cases[] = {
      {0, 0, TMessageKind::Information, true,
       u"Sync In Complete.  Do You Want to Close the Window?"_s},
      {2, 0, TMessageKind::Error, false, u"Sync In Completed, but with 2 error(s)."_s},
      {0, 3, TMessageKind::Warning, false, u"Sync In Completed, but with 3 warning(s)."_s},
      {1, 4, TMessageKind::Error, false,
       u"Sync In Completed, but with 1 errors(s) and 4 warning(s)."_s},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    const TCompletionMessage message = CompletionMessage(u"Sync In"_s, c.Errors, c.Warnings);
    EXPECT_EQ(message.Kind, c.Kind);
    EXPECT_EQ(message.AskToClose, c.Ask);
    EXPECT_EQ(message.Text, c.Text);
  }
}

TEST(RunProgressTest, ExitCodeAndOverallProgressFollowTheRun) {
  TRunExitCode code;
  // The value before any note is 6.
  EXPECT_EQ(code.Value(), 6);
  code.Note(TEventLevel::alWarning, 113);
  code.Note(TEventLevel::alInformation, 0);
  // An information note after the warning leaves the warning's code 113 in place.
  EXPECT_EQ(code.Value(), 113);
  code.Note(TEventLevel::alError, 31);
  code.Note(TEventLevel::alInformation, 5);
  // The error's code 31 replaces the warning's, and the later information note leaves it.
  EXPECT_EQ(code.Value(), 31);
  EXPECT_TRUE(ExitCodeText(6).startsWith(u"Exit status 6: "_s));
  // A code with no known meaning is still shown, with "unknown" as its text.
  EXPECT_EQ(ExitCodeText(99999), u"Exit status 99999: unknown"_s);

  TOverallProgress overall({u"Connecting"_s, u"Reading"_s, u"Writing"_s, u"Finishing"_s});
  // An action that is not in the list does not move the progress and returns false.
  EXPECT_FALSE(overall.Pass(u"Loading Record"_s));
  EXPECT_TRUE(overall.Pass(u"Reading"_s));
  // "Reading" is the second of the four actions, so the position becomes 2.
  EXPECT_EQ(overall.Position(), 2);
  // The progress only moves forward: an action already passed returns false and leaves the
  // position.
  EXPECT_FALSE(overall.Pass(u"Connecting"_s));  // passed already
  EXPECT_TRUE(overall.Pass(u"Finishing"_s));
  // Passing the last action brings the position up to the size.
  EXPECT_EQ(overall.Position(), overall.Size());
}

// Only strings of digits are decoded; text and blank values come back as stored, and a digit
// string too short to give a character comes back empty. Digits left over after the last whole
// group are ignored.
TEST(StoredWebServiceSettingsTest, DecodesDigitGroups) {
  struct TCase {
    QString Stored;
    QString Decoded;
  };
  const TCase cases[] = {
      {u"ABC"_s, u"ABC"_s},        // not digits: as stored
      {u"065"_s, QString()},       // one group only
      {u"007033079"_s, u"Hi"_s},   // start 7; 7^79 = 'H', 'H'^33 = 'i'
      {u"00703307912"_s, u"Hi"_s},  // a shorter rest is ignored
      {u" "_s, u" "_s},            // blank: as stored
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Stored.toStdString());
    EXPECT_EQ(DecodeStoredWebServiceValue(c.Stored), c.Decoded);
  }
}

TEST(StoredWebServiceSettingsTest, ReadOnlyWithVersionOneAndDecodedUnlessSaidOtherwise) {
  // The temporary directory and its settings file are removed when the test ends.
  QTemporaryDir dir;
  const QString file = dir.filePath(u"SYNC.ini"_s);
  // A settings file that does not exist gives no settings.
  EXPECT_FALSE(ReadStoredWebServiceSettings(file).has_value());
  {
    // Each QSettings is scoped so that it writes the file when it is destroyed, before the next
    // read.
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(u"WEBSERVICE/WEBVER1"_s);
    settings.setValue(u"ADDR"_s, u"http://sync.example/ws"_s);
    settings.setValue(u"USERNAME"_s, u"007033079"_s);
    settings.setValue(u"PROXYPORT"_s, u"x"_s);
  }
  // Values under WEBSERVICE/WEBVER1 are ignored until REGVER there is 1.
  EXPECT_FALSE(ReadStoredWebServiceSettings(file).has_value()) << "no REGVER";
  {
    QSettings settings(file, QSettings::IniFormat);
    // Written with the full key path, which reaches the same group as beginGroup above.
    settings.setValue(u"WEBSERVICE/WEBVER1/REGVER"_s, u"1"_s);
  }
  std::optional<TStoredWebServiceSettings> stored = ReadStoredWebServiceSettings(file);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->URL, u"http://sync.example/ws"_s);
  EXPECT_EQ(stored->UserName, u"Hi"_s);
  // A PROXYPORT that is not a number gives no port, while the other values are still read.
  EXPECT_FALSE(stored->ProxyPort.has_value());
  {
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(u"WEBSERVICE/WEBVER1/WSFIELDENCODED"_s, u"false"_s);
    settings.setValue(u"WEBSERVICE/WEBVER1/PROXYPORT"_s, u"8080"_s);
  }
  stored = ReadStoredWebServiceSettings(file);
  // With WSFIELDENCODED false, USERNAME is returned as stored, without decoding.
  EXPECT_EQ(stored->UserName, u"007033079"_s);
  // A numeric PROXYPORT is read as a number.
  EXPECT_EQ(stored->ProxyPort, 8080);
}

}  // namespace
}  // namespace qvpsync
