#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace qvpsync {

// The header record of a sync stream: who sends to whom, which change-log numbers the stream
// covers and the versions of the sending database. Only some fields travel in the header text
// (docs/formats/sync-stream.md lists the keys); ToGuidDesc, QVOVer, QVBVer, FromGuidNo and
// ToGuidNo are filled by the callers from the database.
struct TSyncHeaderInfo {
  QString FromGuid;
  QString FromGuidDesc;
  QString ToGuid;
  QString ToGuidDesc;
  QString PLXVer;
  QString QVPVer;
  QString KordoCipherTest;
  QString QVOVer;
  QString QVBVer;
  std::int32_t FromGuidNo = -1;
  std::int32_t ToGuidNo = -1;
  std::int32_t SyncDataFileVerNo = -1;
  std::int32_t SyncDBVerNo = -1;
  bool IsPrimary = false;
  std::int32_t StartLogNo = -1;
  std::int32_t EndLogNo = -1;
  QString EncodingType;
  QString CreateDateTime;
  QString SyncExeVersion;
  bool IsPrimaryLoaded = false;

  // Empties every text, sets the six integers to -1 and both booleans to false.
  void Reset();

  bool operator==(const TSyncHeaderInfo&) const = default;
};

// The two informational values of a header that the writing moment and program decide.
struct THeaderStamp {
  QString DateTime;    // DATETIME: local date and time of writing
  QString ExeVersion;  // SYNCVEREXE: the writing program's version text
};

// Where a writer takes its stamp from; tests inject a fixed one so output is byte-stable.
using THeaderStampSource = std::function<THeaderStamp()>;

// The stamp of this program now: the system locale's short date and the time, and the program's
// version text (ProgramVersionText).
THeaderStamp CurrentHeaderStamp();

// The header text: lines "KEY = VALUE", each ending with carriage return and line feed, in the
// fixed key order; DATAFILEVER is always 33.
QString BuildHeaderText(const TSyncHeaderInfo& info, const THeaderStamp& stamp);

// Fills `info` from a header text: Reset, upper-case the whole text, split into lines, take
// "KEY = VALUE" lines (others are skipped), strip the double quotes of the quoted keys, parse the
// numeric keys (a value that is no integer leaves -1). Unknown keys are ignored; a later line wins.
void ParseHeaderText(const QString& text, TSyncHeaderInfo& info);

// The "KEY = VALUE" lines of a header text or an archive comment, in order, without changing case;
// quoted values keep their quotes. Lines without " = " are skipped.
QList<std::pair<QString, QString>> SplitKeyValueLines(const QString& text);

}  // namespace qvpsync
