#pragma once

#include <QDate>
#include <QString>

namespace qvpsync {

// The synchronization schema version this program works with ("SDSV").
inline constexpr int SyncSchemaVersion = 70;
// The version of the sync file format this program writes and reads ("SDFV").
inline constexpr int SyncFileVersion = 33;
// The program date shown in the version text.
inline QDate ProgramDate() {
  return QDate(2021, 7, 29);
}

// The program's file version (the build's project version, e.g. "0.1.0").
QString ProgramFileVersion();
// "v", the file version, " - dated ", the program date as "MM/dd/yy", "  (SDSV 70, SDFV 33)".
QString ProgramVersionText();

}  // namespace qvpsync
