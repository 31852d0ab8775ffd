#pragma once

#include <QCoreApplication>
#include <QString>
#include <memory>

#include "desktop/DesktopContext.h"
#include "framework/SyncBaseController.h"
#include "startup/StartupControllerFactory.h"

namespace qvpsync {

class IDialogService;
class TfmMain;

// The top-level controller of the interactive run: shows the main window, whose login comes
// first, and runs the event loop while the person is logged in. The windows and wizards reach the
// run log, the command line and the dialogs through its context.
//
// Requires a QApplication. GUI thread.
class TSyncGUI : public TSyncBaseController {
public:
  TSyncGUI(TCustomSync* aParent, const TInteractiveEnvironment& environment,
           std::unique_ptr<IDialogService> dialogs);
  ~TSyncGUI() override;

  QString GetActionName() const override;  // "GUI"
  // Stores the flag; debugging shows every record-level status text.
  void SetEnableDebugging(bool value) override;
  const TDesktopContext& Context() const { return FContext; }
  TfmMain* MainWindow() const { return FMainWindow.get(); }

protected:
  // Raises EDeveloperException "Main Form already exists!" when the main window exists.
  void PreProcess() override;
  // Titles the application, makes the main window and, when the login succeeded, runs the event
  // loop until it closes.
  void Process() override;

private:
  std::unique_ptr<IDialogService> FDialogs;
  TStatusMessageFilter& FStatusFilter;
  TDesktopContext FContext;
  std::unique_ptr<TfmMain> FMainWindow;
};

// Whether windows can be shown: a platform plugin that needs no display (QT_QPA_PLATFORM, e.g.
// offscreen), or an X11 (DISPLAY) or Wayland (WAYLAND_DISPLAY) display named in the environment.
bool DesktopDisplayAvailable();
// The line an interactive start without a display ends with.
QString NoDisplayMessage();

// The application object of the desktop (a QApplication, titled).
std::unique_ptr<QCoreApplication> CreateDesktopApplication(int& argc, char** argv);

// The interactive run's controller for the main sequence: a TSyncGUI with the real dialogs.
// Throws Exception(NoDisplayMessage()) when no display is available.
std::unique_ptr<TSyncBaseController> CreateDesktopController(
    const TInteractiveEnvironment& environment);

}  // namespace qvpsync
