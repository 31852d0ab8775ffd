#pragma once

namespace qvpsync {

// The two kinds of database server a database object can stand for.
enum class TDatabaseKind { InterBase, Oracle };

}  // namespace qvpsync
