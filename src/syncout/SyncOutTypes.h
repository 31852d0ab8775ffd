#pragma once

namespace qvpsync {

// How Sync Out finds each receiver's first change-log number.
enum class TSyncOutStartAt { sosLastKnown, sosChangeLogNo, sosChangeLogDate };
// How Sync Out names its files.
enum class TSyncOutFileNameGen { sofnCreateDateLogNo, sofnChangeLogNo, sofnFileName };

}  // namespace qvpsync
