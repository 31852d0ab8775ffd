#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

namespace qvpsync {

// The settings file of an initial sync file, "INITSYNC.DAT": an ini file with the one section
// "General". Initial Sync Out writes it beside the backup and as the archive's comment; Initial
// Sync In and the retry read it back. The format is described in docs/formats/initsync-dat.md.
inline constexpr char16_t InitialSyncSettingsFileName[] = u"INITSYNC.DAT";

// The values of the file, as Initial Sync Out writes them.
struct TInitialSyncSettings {
  QString GbkZipFileName;
  int FromGuidNo = -1;
  QString FromGuid;
  int SetGuidNo = -1;
  QString SetGuidsDBGuid;
  QString SetGuidTitle;
  QString InitCheckSum;
  int SyncDatabaseVer = -1;
  QString PLXver;
  QString QVPver;
  int LastSYNCLogNo = -1;
  bool AllowCC = true;
  bool EUAEnabled = false;
  QString DBPassword;  // enciphered; written only with EUAEnabled
  QDateTime DateTimeCreated;
};

// The file's text: "[General]" and the keys in their fixed order, lines ending in CR LF.
QString InitialSyncSettingsText(const TInitialSyncSettings& settings);

// The keys of one section of an ini text, upper-cased, with their values trimmed; empty when
// the section is missing. The first value of a key counts.
class TIniSection {
public:
  TIniSection() = default;
  TIniSection(const QString& text, const QString& section);

  bool Contains(const QString& key) const { return FValues.contains(key.toUpper()); }
  QString Value(const QString& key) const { return FValues.value(key.toUpper()); }
  // The value as an integer; `fallback` when missing or not a number.
  int IntValue(const QString& key, int fallback) const;

private:
  QMap<QString, QString> FValues;
};

// "MM/dd/yyyy HH:mm:ss" of local time; the time is left out at exactly midnight.
QString FormatSettingsDateTime(const QDateTime& value);
// Reads FormatSettingsDateTime's form, a date alone included; an invalid QDateTime otherwise.
QDateTime ParseSettingsDateTime(const QString& text);

}  // namespace qvpsync
