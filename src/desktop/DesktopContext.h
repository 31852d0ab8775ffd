#pragma once

#include <QString>

namespace qvpsync {

class IDialogService;
class TStatusMessageFilter;
class TSyncBaseController;
class TSyncCmdParams;

// What every window, wizard and helper of the desktop works with, owned by the desktop's
// top-level controller (or a test). The references outlive every user.
struct TDesktopContext {
  // The top-level controller: the parent of the desktop's objects, through which they get the
  // run log, the clock and the debugging flag.
  TSyncBaseController& SyncParent;
  // The command line, filtered for the interactive run type.
  const TSyncCmdParams& CmdLineParams;
  // Decides which status texts are shown and logged (used by one thread at a time: the worker
  // while an operation runs).
  TStatusMessageFilter& StatusFilter;
  IDialogService& Dialogs;
  // The user's settings file (UserSettingsFileName()).
  QString SettingsFile;
};

}  // namespace qvpsync
