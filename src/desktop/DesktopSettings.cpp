/*
 * Keeps per-user convenience values in an INI file. UserSettingsFileName picks the file's path,
 * and the read and write helpers address each value as "group/key" inside that file.
 */
#include "desktop/DesktopSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString UserSettingsFileName() {
  // A non-empty QVPSYNC_CONFIG_DIR takes precedence over the standard per-user configuration
  // location.
  const QString configDir = qEnvironmentVariable("QVPSYNC_CONFIG_DIR");
  if (!configDir.isEmpty())
    return QDir(configDir).filePath(u"SYNC.ini"_s);
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(u"KORDO/SYNC.ini"_s);
}

QString ReadUserSetting(const QString& settingsFile, const QString& group, const QString& key) {
  // A missing file yields an empty text, and the file is not created just by reading.
  if (!QFileInfo::exists(settingsFile))
    return {};
  const QSettings settings(settingsFile, QSettings::IniFormat);
  return settings.value(group + u'/' + key).toString();
}

void WriteUserSetting(const QString& settingsFile, const QString& group, const QString& key,
                      const QString& value) {
  // The folder is created first so that the sync below can write a file that does not exist yet.
  QDir().mkpath(QFileInfo(settingsFile).absolutePath());
  QSettings settings(settingsFile, QSettings::IniFormat);
  settings.setValue(group + u'/' + key, value);
  settings.sync();
}

}  // namespace qvpsync
