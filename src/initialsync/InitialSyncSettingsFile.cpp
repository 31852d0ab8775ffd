/*
 * Writes and reads the text of the initial sync settings file. InitialSyncSettingsText builds it,
 * TIniSection parses one section back into upper-cased keys, and the two date functions convert
 * DateTimeCreated to and from text.
 */
#include "initialsync/InitialSyncSettingsFile.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

QString YesNo(bool value) {
  return value ? u"Y"_s : u"N"_s;
}

}  // namespace

QString InitialSyncSettingsText(const TInitialSyncSettings& s) {
  QStringList lines{u"[General]"_s};
  // Each line is key=value with no spaces; the parser trims both sides anyway.
  auto add = [&](const QString& key, const QString& value) { lines << key + u'=' + value; };
  add(u"GbkZipFileName"_s, s.GbkZipFileName);
  add(u"FromGuidNo"_s, QString::number(s.FromGuidNo));
  add(u"FromGuid"_s, s.FromGuid);
  add(u"SetGuidNo"_s, QString::number(s.SetGuidNo));
  add(u"SetGuidsDBGuid"_s, s.SetGuidsDBGuid);
  add(u"SetGuidTitle"_s, s.SetGuidTitle);
  add(u"InitCheckSum"_s, s.InitCheckSum);
  add(u"SyncDatabaseVer"_s, QString::number(s.SyncDatabaseVer));
  add(u"PLXver"_s, s.PLXver);
  add(u"QVPver"_s, s.QVPver);
  add(u"LastSYNCLogNo"_s, QString::number(s.LastSYNCLogNo));
  add(u"AllowCC"_s, YesNo(s.AllowCC));
  add(u"EUAEnabled"_s, YesNo(s.EUAEnabled));
  // Without EUAEnabled the key is left out entirely, not written empty, so Contains reports it
  // missing.
  if (s.EUAEnabled)
    add(u"DBPassword"_s, s.DBPassword);
  add(u"DateTimeCreated"_s, FormatSettingsDateTime(s.DateTimeCreated));
  // The last line also ends in CR LF.
  return lines.join(u"\r\n"_s) + u"\r\n"_s;
}

TIniSection::TIniSection(const QString& text, const QString& section) {
  bool inSection = false;
  // Line endings are normalised so CR LF and LF texts split into the same lines.
  const QStringList lines = QString(text).replace(u"\r\n"_s, u"\n"_s).split(u'\n');
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(u';'))
      continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      // Each header decides anew, so a later section with another name stops the collecting.
      inSection = line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    // A line with no '=' or starting with '=' has no key and is ignored.
    if (!inSection || equals <= 0)
      continue;
    const QString key = line.left(equals).trimmed().toUpper();
    if (!FValues.contains(key))
      FValues.insert(key, line.mid(equals + 1).trimmed());
  }
}

int TIniSection::IntValue(const QString& key, int fallback) const {
  bool ok = false;
  const int value = Value(key).toInt(&ok);
  return ok ? value : fallback;
}

QString FormatSettingsDateTime(const QDateTime& value) {
  const QDateTime local = value.toLocalTime();
  // A local time of exactly 00:00:00.000 writes only the date part, such as "03/07/yyyy" with no
  // time.
  if (local.time() == QTime(0, 0))
    return local.toString(u"MM/dd/yyyy"_s);
  return local.toString(u"MM/dd/yyyy HH:mm:ss"_s);
}

QDateTime ParseSettingsDateTime(const QString& text) {
  const QString trimmed = text.trimmed();
  // Deviation: a value written at exactly midnight carries no time; it is read as that date.
  for (const QString& form : {u"M/d/yyyy H:m:s"_s, u"M/d/yyyy"_s}) {
    // The full form is tried first. M, d, H, m and s accept one or two digits, so zero-padded text
    // written by FormatSettingsDateTime parses as well.
    const QDateTime parsed = QDateTime::fromString(trimmed, form);
    if (parsed.isValid())
      return parsed;
  }
  return {};
}

}  // namespace qvpsync
