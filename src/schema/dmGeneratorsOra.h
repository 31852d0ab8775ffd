#pragma once

#include "schema/dmGenerators.h"

namespace qvpsync {

// The generator data module of Oracle databases.
class TdmGeneratorsOra : public TdmGenerators {
public:
  using TdmGenerators::TdmGenerators;
  // A sequence has no current value on a connection that never drew from it (ORA-08002): then
  // the next value is drawn and returned with hadToGetNext true. Other failures propagate.
  std::optional<std::int64_t> GetCurrentGeneratorValue(const QString& genName,
                                                       bool& hadToGetNext) override;
};

}  // namespace qvpsync
