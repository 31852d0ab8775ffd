// The progress page without a run: its output keeps the last 1000 lines, counts errors and
// warnings, and copies the selected lines.
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "support/Printers.h"
#include "support/ScriptedDialogs.h"
#include "ui/frProgress.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// The output holds at most 1000 lines and drops the oldest line first.
TEST(ProgressPageTest, TheThousandAndFirstLineDropsTheFirst) {
  test::TScriptedDialogs dialogs;
  TfrProgress page(dialogs);
  // Prepare takes the step names and resets the output and the counts. The Prepare({}) at the end
  // checks that it clears both.
  page.Prepare({u"Connecting to Database"_s, u"Finishing Process"_s});
  const QDateTime at(QDate(2024, 3, 1), QTime(9, 30));
  for (int i = 1; i <= 1000; ++i)
    page.AddLogLine({at, TEventLevel::alInformation, u"line %1"_s.arg(i)});
  EXPECT_EQ(page.OutputTexts().size(), 1000);
  EXPECT_EQ(page.OutputTexts().first(), u"line 1"_s);
  page.AddLogLine({at, TEventLevel::alError, u"line 1001"_s});
  const QStringList texts = page.OutputTexts();
  ASSERT_EQ(texts.size(), 1000);
  EXPECT_EQ(texts.first(), u"line 2"_s);
  EXPECT_EQ(texts.last(), u"line 1001"_s);
  page.AddLogLine({at, TEventLevel::alWarning, u"careful"_s});
  // The counts are kept per level: the one error line and the one warning line give 1 each.
  EXPECT_EQ(page.ErrorCount(), 1);
  EXPECT_EQ(page.WarningCount(), 1);

  auto* list = page.findChild<QTreeWidget*>(u"lvOutput"_s);
  // After the drop, rows 998 and 999 are the error and the warning. SelectedText joins the
  // selected lines with newlines, each written as timestamp, tab, level label, colon and text.
  list->topLevelItem(998)->setSelected(true);
  list->topLevelItem(999)->setSelected(true);
  EXPECT_EQ(page.SelectedText(),
            u"2024-03-01 09:30:00\tError: line 1001\n2024-03-01 09:30:00\tWarning: careful"_s);
  // The copy button puts exactly SelectedText on the clipboard.
  page.findChild<QPushButton*>(u"btnCopySelected"_s)->click();
  EXPECT_EQ(QApplication::clipboard()->text(), page.SelectedText());

  page.Prepare({});
  EXPECT_TRUE(page.OutputTexts().isEmpty());
  EXPECT_EQ(page.ErrorCount(), 0);
}

}  // namespace
}  // namespace qvpsync
