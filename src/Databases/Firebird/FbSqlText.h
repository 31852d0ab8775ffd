#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace qvpsync {

// A statement text with its named parameters (":NAME") replaced by the positional markers "?"
// the server understands.
struct TFbSqlText {
  QString Sql;                       // the text sent to the server
  QStringList Names;                 // one per distinct parameter, upper-cased, in order of
                                     // first occurrence; "" for each plain "?" of the source
  std::vector<int> PositionToParam;  // for each "?" of Sql, its index in Names
};

// Finds the named parameters of a statement text. A name starts with a letter or '_' and goes on
// with letters, digits, '_' and '$'; names compare case-insensitively and a name may occur more
// than once (every occurrence takes the same value). Not parameters: anything inside '...' or
// "..." (both are string literals in dialect 1; a doubled quote stays inside), "--" line comments
// and "/* */" comments, and a "::" pair. A plain "?" outside those counts as one unnamed
// parameter of its own. In an EXECUTE BLOCK, a ":NAME" after the block's header (from the first
// word AS outside parentheses on) names a variable of the block and stays as it is: the body's
// statements need the colon; the header's "= :NAME" declarations are its parameters.
TFbSqlText ParseNamedParams(const QString& sql);

// The statement text as the server gets it (connection character set WIN1252).
// Throws EConvertError when the text holds a character WIN1252 cannot hold.
QByteArray SqlTextToWin1252(const QString& sql);

}  // namespace qvpsync
