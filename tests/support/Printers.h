#pragma once

#include <QByteArray>
#include <QString>
#include <ostream>

// Lets gtest print Qt values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& value, std::ostream* os) {
  *os << '"' << value.toStdString() << '"';
}
inline void PrintTo(const QByteArray& value, std::ostream* os) {
  *os << "bytes(" << value.toHex(' ').toStdString() << ')';
}
QT_END_NAMESPACE
