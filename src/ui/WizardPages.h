#pragma once

#include "desktop/NavController.h"

class QWidget;

namespace qvpsync {

struct TDesktopContext;
class TfrSyncBase;

// Makes the page widget of a kind (the kinds of TPageKind; new wizards add theirs here). Throws
// EDeveloperException "Unable to Make New Frame" for a kind without a page.
TfrSyncBase* MakeWizardPage(TPageKind kind, const TDesktopContext& context, QWidget* parent);

}  // namespace qvpsync
