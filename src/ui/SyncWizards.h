#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "ui/fmSyncBaseBuilder.h"

class QDialog;
class QTimer;

namespace qvpsync {

class TTaskScheduler;

// A computer with arrows around it that move while the wizard is open: up and down arrows step
// through 7 phases, the side arrows through 3. Outgoing arrows for Sync Out, incoming for Sync In.
class TSyncArrows : public QWidget {
  Q_OBJECT

public:
  TSyncArrows(bool outgoing, QWidget* parent = nullptr);
  // Back to the first phase and redrawn.
  void ResetArrows();
  // The operation has ended: the arrows stop and disappear.
  void Stop();
  bool IsMoving() const;
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool FOutgoing;
  bool FStopped = false;
  int FVerticalPhase = 0;
  int FSidePhase = 0;
  QTimer* FTimer;
};

// The wizard windows of the operations (Sync Out, Sync In, Sync Activate and the initial syncs):
// the wizard with the arrows in its header, outgoing or incoming.
class TfmSyncOutInWizard : public TfmSyncBaseBuilder {
  Q_OBJECT

public:
  TfmSyncOutInWizard(bool outgoing, const TDesktopContext& context, TSyncBaseDB& db,
                     QWidget* parent = nullptr);
  TSyncArrows* Arrows() const { return FArrows; }

  // The task list that the seeding wizards' "Create Task" opens (ShowScheduledTasks): the
  // scheduler it works with and how it is run. Unset: the machine's scheduler, exec(). The main
  // window hands on its own; tests replace them.
  std::function<std::unique_ptr<TTaskScheduler>()> MakeScheduler;
  std::function<int(QDialog&)> ExecDialog;

protected:
  void ButtonsUpdated() override;

private:
  TSyncArrows* FArrows;
};

// Wizard kinds of the main window.
inline constexpr int WizardKindSyncActivate = 1;
inline constexpr int WizardKindInitialSyncOut = 2;
inline constexpr int WizardKindInitialSyncIn = 3;
inline constexpr int WizardKindSyncOut = 4;
inline constexpr int WizardKindSyncIn = 5;
inline constexpr int WizardKindScheduledTask = 6;
inline constexpr int WizardKindVellInitialSyncOut = 7;

// Whether this version has the wizard of a kind.
bool IsWizardKindAvailable(int kind);
// The wizard window of a kind with its navigation controller set (its first page shown). Throws
// EDeveloperException "Unable to make Wizard Form.  Type (<n>) is unknown." for a kind this
// version lacks. makeScheduler (default: the machine's) becomes the window's MakeScheduler: the
// scheduler of the seeding wizards' tasks.
std::unique_ptr<TfmSyncBaseBuilder> MakeWizardForm(
    int kind, const TDesktopContext& context, TSyncBaseDB& db, QWidget* parent = nullptr,
    std::function<std::unique_ptr<TTaskScheduler>()> makeScheduler = {});

}  // namespace qvpsync
