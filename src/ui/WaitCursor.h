#pragma once

#include <QApplication>
#include <QCursor>

namespace qvpsync {

// The wait cursor while the window waits for a database or service (a login, a refresh, a
// page's check), restored however the wait ends.
class TWaitCursor {
public:
  TWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace qvpsync
