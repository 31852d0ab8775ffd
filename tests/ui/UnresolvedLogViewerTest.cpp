// The unresolved-log viewer on a real database whose log holds entries Sync In wrote from real
// files: the list and its count, the details of an entry with its record decoded, the summary of
// all, processing one entry and all of them on the worker thread (with the pairs that cancel
// each other marked deleted), Clean Up's three questions, and a read-only database.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "Databases/SyncDBConnection.h"
#include "support/DesktopTestContext.h"
#include "support/Printers.h"
#include "support/ScopedDataDir.h"
#include "support/SyncInFiles.h"
#include "ui/fmUnresolvedLogViewer.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

class UnresolvedLogViewerTest : public TSyncInIntakeTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDataDir.IsValid());
    TSyncInIntakeTest::SetUp();
  }
  void TearDown() override {
    FViewer.reset();
    TSyncInIntakeTest::TearDown();
  }

  // Three entries of communications whose profiles are missing (41 and 42 of profile 12, 43 of
  // profile 13), then a file with profile 12: the first two can be applied now. Committed as
  // Sync In leaves them.
  void WriteThreeEntries() {
    const double t = test::Day(2024, 3, 1);
    Open();
    FDB->SetUseCacheFile(false);
    TakeIn({test::Comm(41, t, 12), test::Comm(42, t, 12), test::Comm(43, t, 13)});
    TakeIn({test::Profile(12, t)});
    FIntake.reset();
    FApplier.reset();
    FMeta.reset();
    Conn().CommitTransaction();
    Conn().Disconnect();
  }

  TfmUnresolvedLogViewer& ShowViewer() {
    FViewer = std::make_unique<TfmUnresolvedLogViewer>(FDesk.Context(), *FDB);
    FViewer->ExecDialog = [this](QDialog& dialog) {
      FShown.append(dialog.findChild<QPlainTextEdit*>()->toPlainText());
      return 0;
    };
    FViewer->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(FViewer.get()));
    return *FViewer;
  }

  QString Count() const { return FViewer->findChild<QLabel*>(u"lblTotalCount"_s)->text(); }
  QPushButton* Button(const QString& name) const {
    return FViewer->findChild<QPushButton*>(name);
  }
  void Click(const QString& name) { QTest::mouseClick(Button(name), Qt::LeftButton); }
  // Clicks a button that starts a processing and waits for its end.
  void ClickAndWait(const QString& name) {
    QSignalSpy finished(FViewer.get(), &TfmUnresolvedLogViewer::ProcessFinished);
    Click(name);
    ASSERT_TRUE(finished.wait(60000)) << "the processing did not end";
  }
  QStringList Active() {
    return QueryRows(u"SELECT CREATE_RECNO1, LOGACTION FROM SYNCUNRESOLVEDLOG WHERE STATUS='A' "
                     u"ORDER BY SYNCUNRESOLVEDLOGNO"_s);
  }

  TScopedDataDir FDataDir;
  test::TDesktopTestContext FDesk{{u"CVOFF"_s}};
  std::unique_ptr<TfmUnresolvedLogViewer> FViewer;
  QStringList FShown;
};

TEST_F(UnresolvedLogViewerTest, ListsDetailsProcessesAndCleansUp) {
  WriteThreeEntries();
  TfmUnresolvedLogViewer& viewer = ShowViewer();
  EXPECT_EQ(viewer.windowTitle(), u"Sync Unresolved Log Viewer"_s);
  EXPECT_EQ(Count(), u"(Total count = 3)"_s);
  QTreeWidget* list = viewer.List();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->headerItem()->text(0), u"Log #"_s);
  EXPECT_EQ(list->headerItem()->text(13), u"From GUID #"_s);
  EXPECT_EQ(list->topLevelItem(2)->text(2), u"COMMUNICATION"_s);
  EXPECT_EQ(list->topLevelItem(2)->text(8), u"43"_s);

  // Details of the third entry: its fields, then the record as it came in.
  list->setCurrentItem(list->topLevelItem(2));
  Click(u"btnDetails"_s);
  ASSERT_EQ(FShown.size(), 1);
  const QStringList details = FShown[0].split(u'\n');
  for (const QString& line : {u"TABLENAME: COMMUNICATION"_s, u"LOGACTION: I"_s,
                              u"CREATE_RECNO1: 43"_s, u"Record that went UNRESOLVED"_s})
    EXPECT_TRUE(details.contains(line)) << line.toStdString() << "\n" << FShown[0].toStdString();
  EXPECT_FALSE(details.filter(u"ERRORMSG: Could not find in table PROFILE"_s).isEmpty())
      << FShown[0].toStdString();
  EXPECT_FALSE(details.filter(u"CREATE_RECNO1: 43"_s).isEmpty());

  FDesk.Dialogs().ExpectQuestion(u"Summarize the entire log?"_s, true);
  Click(u"btnSummarizeAll"_s);
  ASSERT_EQ(FShown.size(), 2);
  for (const QString& line : {u"# 1"_s, u"# 2"_s, u"# 3"_s})
    EXPECT_TRUE(FShown[1].split(u'\n').contains(line));

  // Clean Up: Cancel changes nothing; No processes nothing and still asks before marking.
  const QStringList before = Active();
  FDesk.Dialogs().ExpectQuestion(u"it is recommended you Process the Unresolved Log"_s,
                                 TAnswer::Cancel);
  Click(u"btnCleanUp"_s);
  FDesk.Dialogs().ExpectQuestion(u"it is recommended you Process the Unresolved Log"_s,
                                 TAnswer::No);
  FDesk.Dialogs().ExpectQuestion(u"Clean up will remove ALL the items in your unresolved log."_s,
                                 false);
  Click(u"btnCleanUp"_s);
  EXPECT_TRUE(FDesk.Dialogs().AllAsked());
  EXPECT_EQ(Active(), before);
  EXPECT_EQ(Count(), u"(Total count = 3)"_s);

  // Process One on the first entry (its profile has arrived): resolved, the list read again.
  list->setCurrentItem(list->topLevelItem(0));
  FDesk.Dialogs().ExpectQuestion(u"Process the selected record?"_s, true);
  ClickAndWait(u"btnProcessOne"_s);
  EXPECT_EQ(Count(), u"(Total count = 2)"_s);
  EXPECT_EQ(Active(), (QStringList{u"42|I"_s, u"43|I"_s}));

  // The delete of 43 arrives too: processing all applies 42 and the insert and delete of 43
  // cancel each other out.
  ExecSql(
      u"INSERT INTO SYNCUNRESOLVEDLOG (SYNCUNRESOLVEDLOGNO, CREATE_SYNCDBGUID_LINKNO, "
      u"SYNCTABLEID_LINKNO, CREATE_RECNO1, LOGACTION, ACTIONSOURCE_GUID_LINKNO, FROMGUID_LINKNO, "
      u"STATUS, AGENCY_LINKNO, ZNWVERSIONNO, QVPVERSIONNO) SELECT SYNCUNRESOLVEDLOGNO + 100, "
      u"CREATE_SYNCDBGUID_LINKNO, SYNCTABLEID_LINKNO, CREATE_RECNO1, 'D', ACTIONSOURCE_GUID_LINKNO, "
      u"FROMGUID_LINKNO, 'A', 0, ZNWVERSIONNO, QVPVERSIONNO FROM SYNCUNRESOLVEDLOG WHERE "
      u"CREATE_RECNO1 = 43"_s);
  viewer.Reload();
  EXPECT_EQ(Count(), u"(Total count = 3)"_s);
  FDesk.Dialogs().ExpectQuestion(u"Process the Unresolved Log?"_s, true);
  ClickAndWait(u"btnProcessUnresolves"_s);
  EXPECT_EQ(Count(), u"(Total count = 0)"_s);
  EXPECT_EQ(QueryRows(u"SELECT CREATE_RECNO1, LOGACTION, STATUS FROM SYNCUNRESOLVEDLOG ORDER BY "
                      u"SYNCUNRESOLVEDLOGNO"_s),
            (QStringList{u"43|I|D"_s, u"43|D|D"_s}));

  FDesk.Dialogs().ExpectMessage(u"You have no Unresolved records to clean up."_s);
  viewer.CleanUp();
  EXPECT_TRUE(FDesk.Dialogs().AllAsked());
  EXPECT_FALSE(Button(u"btnSummarizeAll"_s)->isEnabled());
}

// Clean Up's Yes: the log processed first (after its own question), then every entry left marked
// deleted.
TEST_F(UnresolvedLogViewerTest, CleanUpProcessesFirstThenMarksTheRestDeleted) {
  WriteThreeEntries();
  ShowViewer();
  FDesk.Dialogs().ExpectQuestion(u"it is recommended you Process the Unresolved Log"_s,
                                 TAnswer::Yes);
  FDesk.Dialogs().ExpectQuestion(u"Process the Unresolved Log?"_s, true);
  FDesk.Dialogs().ExpectQuestion(u"Clean up will remove ALL the items in your unresolved log."_s,
                                 true);
  FDesk.Dialogs().ExpectMessage(u"1 Unresolved Log Entries Marked Deleted."_s);
  ClickAndWait(u"btnCleanUp"_s);
  EXPECT_TRUE(FDesk.Dialogs().AllAsked()) << FDesk.Dialogs().AskedTexts().join(u'\n').toStdString();
  EXPECT_EQ(Count(), u"(Total count = 0)"_s);
  EXPECT_EQ(QueryRows(u"SELECT CREATE_RECNO1, STATUS FROM SYNCUNRESOLVEDLOG"_s),
            QStringList{u"43|D"_s});
}

// A read-only database: the entries are listed and can be looked at, not changed.
TEST_F(UnresolvedLogViewerTest, AReadOnlyDatabaseOffersOnlyDetailsAndSummarizeAll) {
  WriteThreeEntries();
  FDB->SetReadOnlyMode(true);
  ShowViewer();
  EXPECT_EQ(Count(), u"(Total count = 3)"_s);
  EXPECT_TRUE(Button(u"btnDetails"_s)->isEnabled());
  EXPECT_TRUE(Button(u"btnSummarizeAll"_s)->isEnabled());
  for (const QString& name : {u"btnCleanUp"_s, u"btnProcessUnresolves"_s, u"btnProcessOne"_s}) {
    EXPECT_FALSE(Button(name)->isVisible()) << name.toStdString();
    EXPECT_FALSE(Button(name)->isEnabled()) << name.toStdString();
  }
}

}  // namespace
}  // namespace qvpsync
