#pragma once

#include "schema/dmGenerators.h"

namespace qvpsync {

// The generator data module of InterBase/Firebird databases.
class TdmGeneratorsIB : public TdmGenerators {
public:
  using TdmGenerators::TdmGenerators;
};

}  // namespace qvpsync
