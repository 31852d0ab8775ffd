#pragma once

#include <QString>

namespace qvpsync {

// Facts about the Firebird client library this process runs with, for the driver lines of the
// run log; callers need none of the client's own headers.

// The file the client library was loaded from; empty when the loader cannot tell.
QString FbClientLibraryPath();
// The client library's version: major number in the high byte, minor in the low byte.
unsigned FbClientVersion();

}  // namespace qvpsync
