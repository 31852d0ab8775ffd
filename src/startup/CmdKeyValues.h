#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <optional>

#include "syncout/SyncOutTypes.h"
#include "transfer/AfterSyncInFileHandler.h"

// The texts that command-line keys give their enum values, one table per key. The key readers
// and the command-line writers (and the scheduled-task writer) use the same tables, so a value
// written is always a value read back.

namespace qvpsync {

template <class E>
struct TCmdKeyValue {
  E Value;
  QStringView Text;  // upper case, as written
};

// SYNCOUTFNGEN.
inline constexpr TCmdKeyValue<TSyncOutFileNameGen> SyncOutFileNameGenValues[] = {
    {TSyncOutFileNameGen::sofnCreateDateLogNo, u"USECTDTTMLGNO"},
    {TSyncOutFileNameGen::sofnChangeLogNo, u"USECHLGNO"},
    {TSyncOutFileNameGen::sofnFileName, u"USEFNAME"},
};

// AFTERSYNCIN. A text not listed reads as sifhDoNothing.
inline constexpr TCmdKeyValue<TSyncInFileHandler> AfterSyncInValues[] = {
    {TSyncInFileHandler::sifhDoNothing, u"DONOTHING"},
    {TSyncInFileHandler::sifhRenameFileExt, u"RENAMEEXT"},
    {TSyncInFileHandler::sifhMoveFile, u"MOVEFILE"},
    {TSyncInFileHandler::sifhDeleteFile, u"DELETEFILE"},
};

// SYNCOUTSTART: the value's first word; CHLOGNO and CHLOGDT may be followed by "=<argument>".
inline constexpr TCmdKeyValue<TSyncOutStartAt> SyncOutStartValues[] = {
    {TSyncOutStartAt::sosLastKnown, u"LASTKNOWN"},
    {TSyncOutStartAt::sosChangeLogNo, u"CHLOGNO"},
    {TSyncOutStartAt::sosChangeLogDate, u"CHLOGDT"},
};

// The text of a value. Requires: the table lists the value.
template <class E, std::size_t N>
QString CmdKeyValueText(const TCmdKeyValue<E> (&table)[N], E value) {
  for (const TCmdKeyValue<E>& entry : table) {
    if (entry.Value == value)
      return entry.Text.toString();
  }
  return {};
}

// The value of a text (upper-cased, then compared), or none when the table does not list it.
template <class E, std::size_t N>
std::optional<E> CmdKeyValueOf(const TCmdKeyValue<E> (&table)[N], const QString& text) {
  const QString upper = text.toUpper();
  for (const TCmdKeyValue<E>& entry : table) {
    if (upper == entry.Text)
      return entry.Value;
  }
  return std::nullopt;
}

}  // namespace qvpsync
