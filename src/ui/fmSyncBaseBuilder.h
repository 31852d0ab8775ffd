#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "desktop/NavController.h"

class QLabel;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;

namespace qvpsync {

struct TDesktopContext;
class TfrSyncBase;
class TfrProgress;
class TSyncBaseDB;
class TSyncNavController;
class TSyncProcessRunThread;

// The wizard window: one page at a time in a stack, "&Previous", "&Next" (also "Fi&nish" and
// "Start &Over") and "&Cancel" (later "&Close"). Its navigation controller decides the page
// order; the window makes the pages (WizardPages.h), checks a page before leaving it, builds the
// summary, runs the operation on a worker thread (TSyncProcessRunThread) while the progress page
// shows it, and reports the outcome. The window never waits for the operation: it only shows
// what the worker reports.
//
// While the operation runs the window cannot be closed, and Previous, Next and Cancel are hidden.
// GUI thread.
class TfmSyncBaseBuilder : public QDialog {
  Q_OBJECT

public:
  // context and db outlive the window.
  TfmSyncBaseBuilder(const TDesktopContext& context, TSyncBaseDB& db, QWidget* parent = nullptr);
  ~TfmSyncBaseBuilder() override;

  // Takes the controller, sets the title " %1 Wizard" (its process title) and shows its first
  // page.
  void SetNavController(std::unique_ptr<TSyncNavController> nav);
  TSyncNavController* NavController() const { return FNav.get(); }
  TSyncBaseDB& DB() const { return FDB; }

  TPageKind CurrentPageKind() const;
  TfrSyncBase* CurrentPage() const;
  // The page of a kind made so far; null when there is none.
  TfrSyncBase* Page(TPageKind kind) const;
  TfrProgress* ProgressPage() const;
  bool IsRunning() const { return FThread != nullptr; }
  // The exit code of the last run (0 before one ended).
  int LastExitCode() const { return FLastExitCode; }

  // What the buttons do.
  void Next();
  void Previous();

signals:
  // The run has ended and its outcome was reported.
  void RunFinished();

protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  // Called after every button update (the animated wizards reset their arrows).
  virtual void ButtonsUpdated() {}
  // The row at the top of the window, right of the title: room for a picture.
  QHBoxLayout* HeaderLayout() const { return FHeader; }

private:
  struct TTabFrame {
    TPageKind Kind;
    TfrSyncBase* Frame;
  };

  int IndexOf(TPageKind kind) const;
  void ShowPage(TPageKind kind, bool loadNew);
  // Frees the pages that are neither current nor on the way back (the stack).
  void DropPagesOffPath();
  void Activate(int index);
  void StartOver();
  void BuildSummary();
  void RunOperation();
  void OnRunEnded(int exitCode);
  void UpdateButtons();
  bool CanClose();
  void ReportFailure(const std::exception& e);

  const TDesktopContext& FContext;
  TSyncBaseDB& FDB;
  std::unique_ptr<TSyncNavController> FNav;
  std::vector<TTabFrame> FTabFrameList;
  std::vector<int> FTabStack;
  int FCurrent = -1;
  std::unique_ptr<TSyncProcessRunThread> FThread;
  QString FLastErrorMessage;
  int FLastExitCode = 0;
  QString FLogFile;
  qint64 FLogOffset = 0;
  bool FClosingAllowed = false;

  QLabel* FTitle;
  QHBoxLayout* FHeader;
  QStackedWidget* FStack;
  QPushButton* FPrevious;
  QPushButton* FNext;
  QPushButton* FCancel;
};

}  // namespace qvpsync
