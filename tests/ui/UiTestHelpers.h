#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/fmSyncBaseBuilder.h"
#include "ui/frSyncBase.h"

namespace qvpsync::test {

// A widget of the wizard's current page by its object name (a failure when there is none).
template <class T = QWidget>
T* Child(const TfmSyncBaseBuilder& wizard, const QString& name) {
  T* child = wizard.CurrentPage()->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name.toStdString();
  return child;
}

inline void ClickNext(TfmSyncBaseBuilder& wizard) {
  QTest::mouseClick(wizard.findChild<QPushButton*>(QStringLiteral("btnNext")), Qt::LeftButton);
}

// Finish on the summary; waits until the run's outcome was reported.
inline void FinishAndWait(TfmSyncBaseBuilder& wizard) {
  QSignalSpy finished(&wizard, &TfmSyncBaseBuilder::RunFinished);
  ClickNext(wizard);
  ASSERT_EQ(wizard.CurrentPageKind(), TPageKind::Progress);
  ASSERT_TRUE(finished.wait(180000)) << "the run did not end";
}

// Replaces a field's text by typing, as a person does (the field's edit signals fire).
inline void Type(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, text);
}

inline void ClickPrevious(TfmSyncBaseBuilder& wizard) {
  QTest::mouseClick(wizard.findChild<QPushButton*>(QStringLiteral("btnPrevious")),
                    Qt::LeftButton);
}

}  // namespace qvpsync::test
