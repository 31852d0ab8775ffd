/*
 * Maps each wizard page kind to a newly created page widget that shares the context's dialog
 * service. Only the web-service page also receives the settings file. Any kind without a page,
 * including None, ends in an EDeveloperException after the switch.
 */
#include "ui/WizardPages.h"

#include "base/Exception.h"
#include "desktop/DesktopContext.h"
#include "ui/frInitialSyncOut.h"
#include "ui/frProgress.h"
#include "ui/frSummary.h"
#include "ui/frSyncActivate.h"
#include "ui/frSyncFile.h"
#include "ui/frSyncInAfter.h"
#include "ui/frSyncOut.h"
#include "ui/frSyncOutAgency.h"
#include "ui/frSyncTaskTransferMethod.h"
#include "ui/frSyncEditTrigger.h"
#include "ui/frSyncTaskName.h"
#include "ui/frSyncTaskUserValidation.h"
#include "ui/frSyncWebService.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

// Each page is created with the given parent, which owns it under Qt's parent-child rules. A null
// parent leaves ownership with the caller.
TfrSyncBase* MakeWizardPage(TPageKind kind, const TDesktopContext& context, QWidget* parent) {
  IDialogService& dialogs = context.Dialogs;
  switch (kind) {
    case TPageKind::SyncOutAgency:
      return new TfrSyncOutAgency(dialogs, parent);
    case TPageKind::SyncOutStart:
      return new TfrSyncOut(dialogs, parent);
    case TPageKind::TransferMethod:
      return new TfrSyncTaskTransferMethod(dialogs, parent);
    case TPageKind::WebService:
      // The settings file comes from the context, the same file the controller named when it built
      // the context.
      return new TfrSyncWebService(dialogs, context.SettingsFile, parent);
    case TPageKind::File:
      return new TfrSyncFile(dialogs, parent);
    case TPageKind::Directory:
      return new TfrSyncDirectory(dialogs, parent);
    case TPageKind::SyncInAfter:
      return new TfrSyncInAfter(dialogs, parent);
    case TPageKind::Summary:
      return new TfrSummary(dialogs, parent);
    case TPageKind::Progress:
      return new TfrProgress(dialogs, parent);
    case TPageKind::SyncActivate:
      return new TfrSyncActivate(dialogs, parent);
    case TPageKind::InitialSyncOutOptions:
      return new TfrInitialSyncOutOptions(dialogs, parent);
    case TPageKind::InitialSyncOut:
      return new TfrInititalSyncOut(dialogs, parent);
    case TPageKind::ServerPwd:
      return new TfrServerPwd(dialogs, parent);
    case TPageKind::SyncRetryISO:
      return new TfrSyncRetryISO(dialogs, parent);
    case TPageKind::InitialSyncIn:
      return new TfrInitialSyncIn(dialogs, parent);
    case TPageKind::TaskName:
      return new TfrSyncTaskName(dialogs, parent);
    case TPageKind::TaskOperation:
      return new TfrSyncTaskOperation(dialogs, parent);
    case TPageKind::TaskSchedule:
      return new TfrSyncEditTrigger(dialogs, parent);
    case TPageKind::TaskAccount:
      return new TfrSyncTaskUserValidation(dialogs, parent);
    case TPageKind::CreateScheduledTask:
      return new TfrCreateScheduledTask(dialogs, parent);
    case TPageKind::VellInitialSyncOut:
      return new TfrVellInitialSyncOut(dialogs, parent);
    // None falls out of the switch into the throw below, as does any value outside the
    // enumeration.
    case TPageKind::None:
      break;
  }
  throw EDeveloperException(u"Unable to Make New Frame"_s);
}

}  // namespace qvpsync
