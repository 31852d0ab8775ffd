#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

#include "desktop/UnresolvedLogView.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace qvpsync {

struct TDesktopContext;
class TSyncBaseDB;
class TSyncDMFactoryBase;
class TSyncProcessRunThread;
class TSyncUnresolvedParams;

// "Sync Unresolved Log Viewer": the active entries of the unresolved log, their details, a
// summary of all, processing one or all of them again, and marking them all deleted ("Clean
// Up"). A read-only database offers only "Details" and "Summarize All". The list is read when
// the window is shown and again after every action, whatever its outcome. The processing runs on
// a worker thread (the window only shows its status); the window connects for each read or
// change only, through its own data-module factory.
//
// GUI thread.
class TfmUnresolvedLogViewer : public QDialog {
  Q_OBJECT

public:
  // context and db outlive the window.
  TfmUnresolvedLogViewer(const TDesktopContext& context, TSyncBaseDB& db,
                         QWidget* parent = nullptr);
  ~TfmUnresolvedLogViewer() override;

  const QList<TUnresolvedLogRow>& Rows() const { return FRows; }
  QTreeWidget* List() const { return FList; }
  bool IsProcessing() const { return FThread != nullptr; }

  // Reads the list afresh (a failure is shown; the list stays empty).
  void Reload();
  // What the buttons do.
  void ShowDetails();
  void SummarizeAll();
  void ProcessOne();
  void ProcessAll();
  void CleanUp();

  // How the summary window is run; tests replace it. Default: its exec().
  std::function<int(QDialog&)> ExecDialog;

signals:
  // A processing started from the window has ended and the list was read again.
  void ProcessFinished();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

private:
  bool HasRows();
  void UpdateButtons();
  void ShowSummary(const QStringList& lines);
  // Runs the processing of logNo (all when below 0) on the worker thread; then, after the reload,
  // `then` when given.
  void RunProcessing(int logNo, std::function<void()> then = {});
  void OnProcessingEnded();
  void MarkAllDeleted();

  const TDesktopContext& FContext;
  TSyncBaseDB& FDB;
  std::unique_ptr<TSyncDMFactoryBase> FFactory;
  QList<TUnresolvedLogRow> FRows;
  bool FShownOnce = false;
  std::unique_ptr<TSyncUnresolvedParams> FRunParams;
  std::unique_ptr<TSyncProcessRunThread> FThread;
  QString FRunFailure;
  std::function<void()> FAfterRun;

  QTreeWidget* FList;
  QLabel* FCount;
  QLabel* FStatus;
  QPushButton* FDetails;
  QPushButton* FSummarizeAll;
  QPushButton* FCleanUp;
  QPushButton* FProcessAll;
  QPushButton* FProcessOne;
  QPushButton* FClose;
};

}  // namespace qvpsync
