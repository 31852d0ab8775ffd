/*
 * Starts and runs the interactive desktop mode. CreateDesktopController first checks that there is
 * a display and a QApplication, then builds a TSyncGUI that uses the widget-based dialog service.
 * PreProcess refuses to run while a main window already exists. Process titles the application,
 * creates the main window, runs the event loop only after a successful login, and then destroys
 * the window. The context handed to the windows holds references to this controller, its dialog
 * service and the status filter, so the controller must outlive every window.
 */
#include "ui/SyncGUI.h"

#include <QApplication>

#include "base/Exception.h"
#include "desktop/DesktopSettings.h"
#include "desktop/DialogService.h"
#include "log/StatusFilter.h"
#include "ui/AppTitle.h"
#include "ui/WidgetsDialogService.h"
#include "ui/fmMain.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

// FContext is built from *FDialogs, so FDialogs must be declared before FContext in the class; the
// header keeps that order, and reordering the members would pass a null service.
TSyncGUI::TSyncGUI(TCustomSync* aParent, const TInteractiveEnvironment& environment,
                   std::unique_ptr<IDialogService> dialogs)
    : TSyncBaseController(aParent),
      FDialogs(std::move(dialogs)),
      FStatusFilter(environment.StatusFilter),
      FContext{*this, environment.CmdLineParams, environment.StatusFilter, *FDialogs,
               UserSettingsFileName()} {}

TSyncGUI::~TSyncGUI() = default;

QString TSyncGUI::GetActionName() const {
  return u"GUI"_s;
}

void TSyncGUI::SetEnableDebugging(bool value) {
  TSyncBaseController::SetEnableDebugging(value);
  // The filter is the inverse of the flag: turning debugging on switches status filtering off, and
  // turning it off switches filtering back on.
  FStatusFilter.SetStatusFilter(!value);
}

void TSyncGUI::PreProcess() {
  TSyncBaseController::PreProcess();
  if (FMainWindow)
    throw EDeveloperException(u"Main Form already exists!"_s);
}

void TSyncGUI::Process() {
  TSyncBaseController::Process();
  QApplication::setApplicationDisplayName(ApplicationTitle());
  FMainWindow = std::make_unique<TfmMain>(FContext);
  if (FMainWindow->Login()) {
    FMainWindow->show();
    QApplication::exec();
  }
  // The window is destroyed whether or not the login succeeded, so a later PreProcess does not
  // throw. A cancelled login still marks the run successful.
  FMainWindow.reset();
  SetProcessSuccessful(true);
}

bool DesktopDisplayAvailable() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  // Any named platform other than xcb or wayland counts as able to show windows, for example
  // offscreen. xcb and wayland still need one of the display variables checked below.
  if (!platform.isEmpty() && !platform.startsWith(u"xcb"_s) && !platform.startsWith(u"wayland"_s))
    return true;
  return !qEnvironmentVariable("DISPLAY").isEmpty() ||
         !qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty();
}

QString NoDisplayMessage() {
  return u"No display for the desktop mode (DISPLAY and WAYLAND_DISPLAY are not set). Start "
         u"qvpsync on a desktop, or run an operation unattended with AUTO and its keys "
         u"(qvpsync --help lists them)."_s;
}

std::unique_ptr<QCoreApplication> CreateDesktopApplication(int& argc, char** argv) {
  auto application = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationDisplayName(ApplicationTitle());
  return application;
}

std::unique_ptr<TSyncBaseController> CreateDesktopController(
    const TInteractiveEnvironment& environment) {
  // The cast fails when the application object is a plain QCoreApplication, so that start ends
  // with the same message as a missing display.
  if (!DesktopDisplayAvailable() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
    throw Exception(NoDisplayMessage());
  return CreateSync<TSyncGUI>(nullptr, environment, std::make_unique<TWidgetsDialogService>());
}

}  // namespace qvpsync
