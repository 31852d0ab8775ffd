// The page orders of the activation, Initial Sync Out and Initial Sync In wizards without windows,
// and what their pages work out: the file proposed for a new database, the words of a refused
// export test, which identities wait for their initial sync file.
#include <QDir>

#include <gtest/gtest.h>

#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "base/SyncLists.h"
#include "desktop/InitialSyncNavControllers.h"
#include "initialsync/InitialSyncInParams.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/InitialSyncOutRetryParams.h"
#include "initialsync/SyncActISOController.h"
#include "initialsync/SyncActivateParams.h"
#include "support/DesktopTestContext.h"
#include "support/Printers.h"
#include "transfer/SyncFromFile.h"
#include "transfer/SyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

using test::TDesktopTestContext;

// Fixture: FEnv is declared before FDB, so the database is built under the context's sync parent
// and destroyed before the context. AddIdentity adds entries to the database's guid list.
class InitialSyncNavTest : public ::testing::Test {
protected:
  // An identity as the database information lists it.
  void AddIdentity(int guidNo, const QString& alias, bool active, int lastKnownUp,
                   const QString& contact = {}) {
    // Each identity gets a guid made from its number, for example 3 gives "{G3}", and only number
    // 1 is the primary. A lastKnownUp of 0 is what the tests below treat as never uploaded.
    auto item = std::make_unique<TSyncGuidItem>();
    item->SetGuidNo(guidNo);
    item->SetGuid(u"{G%1}"_s.arg(guidNo));
    item->SetAlias(alias);
    item->SetIsActive(active);
    item->SetIsPrimary(guidNo == 1);
    item->SetContactName(contact);
    item->SetAllowCC(true);
    item->SetIsQVO(false);
    item->SetLastKnownUpLogFromDB(lastKnownUp);
    FDB->GuidList().AddGuidItem(std::move(item));
  }

  TDesktopTestContext FEnv;
  std::unique_ptr<TSyncIB> FDB = CreateSync<TSyncIB>(&FEnv.SyncParent());
};

TEST_F(InitialSyncNavTest, ActivationLeadsToTheSummaryOrOnToTheNewDatabases) {
  // The activation controller opens on its own page. The page's Option flag decides whether an
  // Initial Sync Out follows the activation.
  TSyncActivateNavController nav(FEnv.Context(), *FDB);
  ASSERT_EQ(nav.GetFirstPageClass(), TPageKind::SyncActivate);
  const TPageSetup page = nav.PageSetup(TPageKind::SyncActivate);
  ASSERT_NE(nav.ActivateParams(), nullptr);
  ASSERT_NE(page.Option, nullptr);
  EXPECT_EQ(nav.GetProcessTitle(), u"Sync Activate"_s);

  // Activation only.
  nav.ActivateParams()->SetDBTitle(u"head office"_s);
  *page.Option = false;
  // With Option false the wizard goes straight to Summary, and the parameters stay the plain
  // activation kind.
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::SyncActivate), TPageKind::Summary);
  EXPECT_EQ(nav.Params()->ClassName(), u"TSyncActivateParams"_s);

  // Followed by Initial Sync Out: the composite, with the name carried over and reserved.
  *page.Option = true;
  // Turning Option on swaps in the composite TSyncActISOParams. The typed title is stored
  // upper-cased, "head office" becoming "HEAD OFFICE", and that name is handed to the databases
  // page as reserved.
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::SyncActivate), TPageKind::InitialSyncOut);
  ASSERT_NE(dynamic_cast<TSyncActISOParams*>(nav.Params()), nullptr);
  EXPECT_EQ(nav.ActivateParams()->DBTitle(), u"HEAD OFFICE"_s);
  EXPECT_EQ(nav.GetProcessTitle(), u"Sync Activate/Initial Sync Out"_s);
  const TPageSetup databases = nav.PageSetup(TPageKind::InitialSyncOut);
  EXPECT_EQ(databases.SyncItem, nav.GetISOParams());
  EXPECT_EQ(databases.ReservedName, u"HEAD OFFICE"_s);

  // One new database: the method page offers both ways.
  nav.GetISOParams()->AddNewISODatabase(u"Branch"_s, u"/tmp/Branch.tis"_s, false);
  // With one valid new database, validation adds nothing, and the databases page leads to the
  // method page rather than to Summary.
  QStringList errors;
  nav.ValidateNewDatabases(errors);
  EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::InitialSyncOut), TPageKind::TransferMethod);
  const TPageSetup method = nav.PageSetup(TPageKind::TransferMethod);
  EXPECT_EQ(method.Delivery->Options, (QStringList{u"Web Service"_s, u"Save to File"_s}));
  EXPECT_EQ(method.Delivery->Chosen, u"Web Service"_s);
  // Web Service is the default choice, and it installs a TSyncWebService transfer. Its page then
  // leads to the scheduled-task page.
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::TransferMethod), TPageKind::WebService);
  EXPECT_NE(dynamic_cast<TSyncWebService*>(nav.Transfer()), nullptr);
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::WebService), TPageKind::CreateScheduledTask);
  // Changing the choice and navigating from the method page again replaces the transfer with
  // TSyncFromFile and skips the task page.
  nav.DeliveryChoice().Chosen = u"Save to File"_s;
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::TransferMethod), TPageKind::Summary);
  EXPECT_NE(dynamic_cast<TSyncFromFile*>(nav.Transfer()), nullptr);

  // The new database may not take the activated database's name.
  nav.GetISOParams()->AddNewISODatabase(u"Head Office"_s, u"/tmp/Head.tis"_s, false);
  nav.ValidateNewDatabases(errors);
  EXPECT_TRUE(errors.contains(u"Destination Database Name is My Database Name"_s));
}

// Two new databases or more: no method page, the files are written where the page named them.
TEST_F(InitialSyncNavTest, SeveralNewDatabasesSkipTheMethodPage) {
  // A plain Initial Sync Out controller, with no identity waiting, starts on the databases page.
  TInitialSyncOutNavController nav(FEnv.Context(), *FDB);
  ASSERT_EQ(nav.GetFirstPageClass(), TPageKind::InitialSyncOut);
  ASSERT_NE(nav.GetISOParams(), nullptr);
  EXPECT_EQ(nav.GetProcessTitle(), u"Initial Sync Out"_s);
  nav.GetISOParams()->AddNewISODatabase(u"Dallas"_s, u"/tmp/Dallas.tis"_s, false);
  nav.GetISOParams()->AddNewISODatabase(u"Austin"_s, u"/tmp/Austin.tis"_s, true);
  // Two databases skip the method page. The delivery choice is forced to Save to File and the
  // transfer becomes TSyncFromFile, yet the task page is still offered.
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::InitialSyncOut), TPageKind::Summary);
  EXPECT_NE(dynamic_cast<TSyncFromFile*>(nav.Transfer()), nullptr);
  EXPECT_EQ(nav.DeliveryChoice().Chosen, u"Save to File"_s);
  EXPECT_TRUE(nav.OfferTaskPage());
}

// An identity waiting for its file (never uploaded: active, or inactive after a failed
// delivery) makes the wizard start on the choice; the retry offers the web service only.
TEST_F(InitialSyncNavTest, AWaitingIdentityOffersTheRetry) {
  // Identities 1 and 2 have uploaded (lastKnownUp 1 and 5). Identity 3 is inactive with the
  // contact "Removed", so it is not counted, even though its lastKnownUp is 0.
  AddIdentity(1, u"MAIN"_s, true, 1);
  AddIdentity(2, u"SENT"_s, true, 5);
  AddIdentity(3, u"GONE"_s, false, 0, u"Removed"_s);
  EXPECT_EQ(FailedSeedingCount(*FDB), 0);
  // Identity 4 is inactive but carries the transfer-failed contact, and identity 5 is active and
  // never uploaded. These make the count 2.
  AddIdentity(4, u"FAILED"_s, false, 0, QString::fromUtf16(InitSyncOutTransferFailed));
  AddIdentity(5, u"WAITING"_s, true, 0);
  EXPECT_EQ(FailedSeedingCount(*FDB), 2);
  TInitialSyncOutNavController nav(FEnv.Context(), *FDB);
  // A nonzero failed-seeding count makes the wizard open on the options page, with a new Initial
  // Sync Out preselected.
  ASSERT_EQ(nav.GetFirstPageClass(), TPageKind::InitialSyncOutOptions);
  const TPageSetup options = nav.PageSetup(TPageKind::InitialSyncOutOptions);
  ASSERT_NE(options.Delivery, nullptr);
  EXPECT_EQ(options.Delivery->Options,
            (QStringList{u"Perform a new Initial Sync Out"_s,
                         u"Retry sending an Initial Sync Out file"_s}));
  EXPECT_EQ(options.Delivery->Chosen, u"Perform a new Initial Sync Out"_s);
  options.Delivery->Chosen = u"Retry sending an Initial Sync Out file"_s;
  // Choosing the retry creates retry parameters and changes the process title. It also withdraws
  // the task page.
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::InitialSyncOutOptions), TPageKind::SyncRetryISO);
  ASSERT_NE(nav.RetryParams(), nullptr);
  EXPECT_EQ(nav.GetProcessTitle(), u"Initial Sync Out Retry"_s);
  EXPECT_FALSE(nav.OfferTaskPage());
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::SyncRetryISO), TPageKind::TransferMethod);
  // On a retry the method page lists only the web service.
  EXPECT_EQ(nav.PageSetup(TPageKind::TransferMethod).Delivery->Options,
            QStringList{u"Web Service"_s});
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::WebService), TPageKind::Summary)
      << "a retry seeds no new database to make a task for";

  // A file that is not there is refused in the words of the retry page.
  nav.RetryParams()->SetFileNameDir(u"/nonexistent/Annex.tis"_s);
  QStringList errors;
  nav.RetryFileCheck(errors);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(u"This file is invalid for the following reasons: \r\n"_s))
      << errors[0].toStdString();

  // Back to a new Initial Sync Out: new parameters, and a name an active identity has is taken.
  options.Delivery->Chosen = u"Perform a new Initial Sync Out"_s;
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::InitialSyncOutOptions), TPageKind::InitialSyncOut);
  ASSERT_NE(nav.GetISOParams(), nullptr);
  // "sent" matches the active identity SENT apart from case. "Gone" matches only the inactive
  // GONE, and "Annex" matches nothing, so the count is 1.
  nav.GetISOParams()->AddNewISODatabase(u"Annex"_s, u"/tmp/Annex.tis"_s, false);
  nav.GetISOParams()->AddNewISODatabase(u"sent"_s, u"/tmp/Sent.tis"_s, false);
  nav.GetISOParams()->AddNewISODatabase(u"Gone"_s, u"/tmp/Gone.tis"_s, false);
  EXPECT_EQ(NewDatabaseNameInUse(*FDB, nav.GetISOParams()->NewISODatabases()), 1)
      << "inactive identities give their names free";
  errors.clear();
  // errors was cleared first, so the comparison sees only this call's output: one message for the
  // single clash.
  nav.ValidateNewDatabases(errors);
  EXPECT_EQ(errors, QStringList{u"This destination database name is already in use. Please "
                                u"enter a different name."_s});
  // A new one offers the task page after the web service; its button needs the window's opener.
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::WebService), TPageKind::CreateScheduledTask);
  // The task page has no create button until SetTaskListOpener supplies a callback that takes the
  // expected receivers.
  EXPECT_FALSE(nav.PageSetup(TPageKind::CreateScheduledTask).OnCreateTask);
  nav.SetTaskListOpener([](std::vector<TExpectedReceiver>) {});
  EXPECT_TRUE(nav.PageSetup(TPageKind::CreateScheduledTask).OnCreateTask);
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::CreateScheduledTask), TPageKind::Summary);
}

TEST_F(InitialSyncNavTest, InitialSyncInHasOnePageAndNoTransfer) {
  // Initial Sync In has a single page and installs no transfer object.
  TInitialSyncInNavController nav(FEnv.Context(), *FDB);
  ASSERT_EQ(nav.GetFirstPageClass(), TPageKind::InitialSyncIn);
  ASSERT_NE(nav.InParams(), nullptr);
  EXPECT_EQ(nav.BeforeNavigate(TPageKind::InitialSyncIn), TPageKind::Summary);
  EXPECT_EQ(nav.Transfer(), nullptr);
  EXPECT_EQ(nav.GetProcessTitle(), u"Initial Sync In"_s);
}

TEST(InitialSyncPagesTest, FileNamesProposedForNewDatabases) {
  // Each of space, colon, star, question mark, double quote, angle brackets and bar becomes an
  // underscore.
  EXPECT_EQ(MakeSafeFileName(u"A b:c*d?e\"f<g>h|i"_s), u"A_b_c_d_e_f_g_h_i"_s);
  // The inner try checks the message of the Exception and rethrows it, so that EXPECT_THROW still
  // sees an Exception escape. Both forward and back slashes are refused.
  for (const QString& name : {u"dir/name"_s, u"dir\\name"_s})
    EXPECT_THROW(
        {
          try {
            MakeSafeFileName(name);
          } catch (const Exception& e) {
            EXPECT_EQ(ExceptionMessage(e), u"Cannot pass full path to MakeSafeFileName"_s);
            throw;
          }
        },
        Exception);
  // Each case gives the typed name, the current file and the file expected from
  // ProposedISOFileName.
  struct TCase {
    const char* Name;
    QString Typed;
    QString Current;
    QString Proposed;
  };
  // " Copy " is trimmed to Copy.tis. With no current file, the proposal goes into
  // QDir::tempPath(). A blank name proposes nothing, and a name with a slash leaves the current
  // file unchanged instead of throwing.
  const TCase cases[] = {
      {"beside the current file", u"Dallas Branch"_s, u"/srv/seed/old.tis"_s,
       u"/srv/seed/Dallas_Branch.tis"_s},
      {"blank file: the temporary folder", u" Copy "_s, QString(),
       QDir::tempPath() + u"/Copy.tis"_s},
      {"blank name: nothing", u"  "_s, u"/srv/seed/old.tis"_s, QString()},
      {"a slash keeps the file", u"a/b"_s, u"/srv/seed/old.tis"_s, u"/srv/seed/old.tis"_s},
  };
  for (const TCase& c : cases) {
    // SCOPED_TRACE puts the case name into any failure message from this iteration.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ProposedISOFileName(c.Typed, c.Current), c.Proposed);
  }
}

TEST(InitialSyncPagesTest, ExportTestAndFileAgeInWords) {
  // Codes 5, 2001 and 2002 map to fixed sentences. 2003, unlike the others shown, gets the generic
  // connect failure with the code quoted.
  EXPECT_EQ(ExportTestMessage(5),
            u"There is no request for an Initial Sync Out File to this Web Service for your login"_s);
  EXPECT_EQ(ExportTestMessage(2001), u"Invalid User Name/Password"_s);
  EXPECT_EQ(ExportTestMessage(2002), u"Unable to connect to Web Service"_s);
  EXPECT_EQ(ExportTestMessage(2003), u"Failed to connect to Web Service (ERRORCODE = \"2003\")"_s);

  // A fixed now makes the ages exact. Exactly seven days old is not stale and one second older is,
  // while an invalid date counts as not stale.
  const QDateTime now(QDate(2024, 5, 20), QTime(12, 0));
  EXPECT_FALSE(IsInitialSyncFileStale(now.addDays(-7), now));
  EXPECT_TRUE(IsInitialSyncFileStale(now.addDays(-7).addSecs(-1), now));
  EXPECT_FALSE(IsInitialSyncFileStale(QDateTime(), now));
  // A file that cannot be read gives no facts at all, rather than empty ones.
  EXPECT_FALSE(ReadInitialSyncFileFacts(u"/nonexistent/x.tis"_s).has_value());
}

}  // namespace
}  // namespace qvpsync
