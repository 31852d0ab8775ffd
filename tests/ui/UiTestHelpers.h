#pragma once

#include <QLineEdit>
#include <QString>
#include <QTest>

namespace qvpsync::test {

// Replaces a field's text by typing, as a person does (the field's edit signals fire).
inline void Type(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, text);
}

}  // namespace qvpsync::test
