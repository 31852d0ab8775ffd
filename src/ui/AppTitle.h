#pragma once

#include <QString>

namespace qvpsync {

// "Quorvex Synchronization": the application's title, its main window's and its boxes'.
QString ApplicationTitle();

}  // namespace qvpsync
