#pragma once

#include <QByteArray>

namespace qvpsync {

// The password of every archive this system writes or reads (sync files, initial-sync files).
// Every copy of the program that exchanges files must use the same one: never change it.
QByteArray SyncArchivePassword();

}  // namespace qvpsync
