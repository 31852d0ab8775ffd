#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "log/EventLevel.h"

namespace qvpsync {

class TBaseLog;
class TCustomSync;
class TStatusMessageFilter;
class TSyncBaseController;

// One log entry of the running operation (value type).
struct TRunLogLine {
  QDateTime Time;  // local
  TEventLevel Level = TEventLevel::alInformation;
  QString Text;
};

// The operation's status: its text, position and size (value type).
struct TRunStatus {
  QString Text;
  qint64 Position = 0;
  qint64 Size = 0;
};

// What the worker has to report since its last report (value type): the log entries in order and
// the latest status, when it changed.
struct TWorkerReport {
  QList<TRunLogLine> Lines;
  std::optional<TRunStatus> Status;
};

// Runs one operation controller on a thread of its own and reports to the window through queued
// signals of value types, emitted on the worker thread and received on the GUI thread:
//   Reported   the log entries (all but status entries, when the status filter lets them through)
//              and the latest status since the last report. At most one report is on its way at
//              a time: what happens meanwhile is collected and sent when the window calls
//              ReportShown, so a run of many records never floods the window's event queue;
//   Failed     the message of a failure that ended the operation (it runs with RaiseOnError);
//   RunEnded   once, after the last report and after the controller was freed, with the run's
//              exit code by the log's rule (the last numbered error, else the last numbered other
//              entry, else 6).
// A status text the filter lets through also goes into the run log as a status entry.
//
// While the thread runs, the controller, the objects it reports through (`reporters`: its
// database, parameter and transfer objects), the log and the status filter belong to it: the GUI
// thread must not touch them until RunEnded. The reporters' status callbacks are the worker's for
// the run and cleared afterwards; the log's entry observer likewise.
class TSyncProcessRunThread : public QThread {
  Q_OBJECT

public:
  // The controller is owned and freed on the worker thread. log may be null.
  TSyncProcessRunThread(std::unique_ptr<TSyncBaseController> controller,
                        std::vector<TCustomSync*> reporters, TBaseLog* log,
                        TStatusMessageFilter& statusFilter, QObject* parent = nullptr);
  ~TSyncProcessRunThread() override;

  // The window has shown the last report; what gathered since goes out now. GUI thread.
  void ReportShown();

signals:
  void Reported(const qvpsync::TWorkerReport& report);
  void Failed(const QString& message);
  void RunEnded(int exitCode);

protected:
  void run() override;

private:
  void OnStatus(TCustomSync* sender, qint64 position, qint64 size, const QString& statusMsg);
  // Adds to the gathered report and sends it unless one is on its way (or `force`).
  void Gather(std::optional<TRunLogLine> line, std::optional<TRunStatus> status,
              bool force = false);

  std::unique_ptr<TSyncBaseController> FController;
  std::vector<TCustomSync*> FReporters;
  TBaseLog* FLog;
  TStatusMessageFilter& FStatusFilter;
  // Worker-thread state of the status handler.
  qint64 FLastPosition = -1;
  QString FLastLogged;
  // The report being gathered, shared by the worker and the GUI thread.
  std::mutex FMutex;
  TWorkerReport FGathered;
  bool FInFlight = false;
};

// Shows the worker's reports through `show` on the receiver's thread (the GUI thread) and asks
// for the next report a moment (50 ms) after each one was shown: the window draws at most about
// 20 times a second and leaves the processor to the operation while the worker gathers.
void ShowReportsPaced(TSyncProcessRunThread& thread, QObject* receiver,
                      std::function<void(const TWorkerReport& report)> show);

}  // namespace qvpsync

Q_DECLARE_METATYPE(qvpsync::TRunLogLine)
Q_DECLARE_METATYPE(qvpsync::TWorkerReport)
