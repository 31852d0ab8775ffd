#pragma once

#include <QString>

namespace qvpsync {

// The user's own settings file, where the design kept values under the current user's
// "\Software\KORDO\SYNC": $QVPSYNC_CONFIG_DIR/SYNC.ini, else $XDG_CONFIG_HOME/KORDO/SYNC.ini
// (default ~/.config/KORDO/SYNC.ini). Registry keys are INI groups ("SYNCOUT",
// "WEBSERVICE/WEBVER1").
QString UserSettingsFileName();

// A value of the settings file; empty when the file, group or key is missing.
QString ReadUserSetting(const QString& settingsFile, const QString& group, const QString& key);
// Writes a value (creating the file and its folder). A file that cannot be written leaves the
// value unsaved: these are conveniences (the last directory used), never data.
void WriteUserSetting(const QString& settingsFile, const QString& group, const QString& key,
                      const QString& value);

}  // namespace qvpsync
