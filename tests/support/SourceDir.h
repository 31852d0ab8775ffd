#pragma once

#include <QString>

namespace qvpsync::testing {

// The root of the source tree (fixtures, golden files, scripts). Fixed at build time, so it does
// not depend on where the compiler was told the test's own file lies.
QString SourceDir();

}  // namespace qvpsync::testing
