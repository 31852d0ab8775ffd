#include "desktop/SyncProcessRunThread.h"

#include <exception>

#include <QPointer>
#include <QTimer>

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "desktop/RunProgress.h"
#include "framework/SyncBaseController.h"
#include "log/BaseLog.h"
#include "log/StatusFilter.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TSyncProcessRunThread::TSyncProcessRunThread(std::unique_ptr<TSyncBaseController> controller,
                                             std::vector<TCustomSync*> reporters, TBaseLog* log,
                                             TStatusMessageFilter& statusFilter, QObject* parent)
    : QThread(parent),
      FController(std::move(controller)),
      FReporters(std::move(reporters)),
      FLog(log),
      FStatusFilter(statusFilter) {
  qRegisterMetaType<TRunLogLine>();
  qRegisterMetaType<TWorkerReport>();
}

TSyncProcessRunThread::~TSyncProcessRunThread() {
  wait();
}

void TSyncProcessRunThread::Gather(std::optional<TRunLogLine> line,
                                   std::optional<TRunStatus> status, bool force) {
  TWorkerReport report;
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    if (line)
      FGathered.Lines.append(std::move(*line));
    if (status)
      FGathered.Status = std::move(status);
    if ((FInFlight && !force) || (FGathered.Lines.isEmpty() && !FGathered.Status))
      return;
    FInFlight = true;
    report = std::move(FGathered);
    FGathered = TWorkerReport();
  }
  emit Reported(report);
}

void TSyncProcessRunThread::ReportShown() {
  TWorkerReport report;
  {
    const std::lock_guard<std::mutex> lock(FMutex);
    FInFlight = false;
    if (FGathered.Lines.isEmpty() && !FGathered.Status)
      return;
    FInFlight = true;
    report = std::move(FGathered);
    FGathered = TWorkerReport();
  }
  emit Reported(report);
}

void TSyncProcessRunThread::run() {
  TRunExitCode exitCode;
  auto onStatus = [this](TCustomSync* sender, qint64 position, qint64 size,
                         const QString& statusMsg) { OnStatus(sender, position, size, statusMsg); };
  FController->SetOnStatusChange(onStatus);
  for (TCustomSync* reporter : FReporters)
    if (reporter)
      reporter->SetOnStatusChange(onStatus);
  if (FLog)
    FLog->SetOnEntry([this, &exitCode](TEventLevel level, int msgNo, const QString& message) {
      exitCode.Note(level, msgNo);
      if (level == TEventLevel::alStatus || !FStatusFilter.StatusMessageAllowed(message))
        return;
      Gather(TRunLogLine{QDateTime::currentDateTime(), level, message}, std::nullopt);
    });
  try {
    FController->SetRaiseOnError(true);
    FController->Execute();
  } catch (const std::exception& e) {
    emit Failed(ExceptionMessage(e));
  } catch (...) {
    emit Failed(u"Unknown exception"_s);
  }
  try {
    FController.reset();
  } catch (const std::exception& e) {
    emit Failed(ExceptionMessage(e));
  }
  for (TCustomSync* reporter : FReporters)
    if (reporter)
      reporter->SetOnStatusChange({});
  if (FLog)
    FLog->SetOnEntry({});
  // The last report goes before the end, whatever is on its way.
  Gather(std::nullopt, std::nullopt, true);
  emit RunEnded(exitCode.Value());
}

void TSyncProcessRunThread::OnStatus(TCustomSync* sender, qint64 position, qint64 size,
                                     const QString& statusMsg) {
  QString text = FormatMsg(u"Status: %1"_s, statusMsg);
  if (size > 0 && position != FLastPosition)
    text = FormatMsg(u"Status: %1 @ %2 of %3"_s, statusMsg, QString::number(position),
                     QString::number(size));
  FLastPosition = position;
  if (text != FLastLogged && !statusMsg.isEmpty()) {
    FLastLogged = text;
    if (FLog && FStatusFilter.StatusMessageAllowed(statusMsg))
      FLog->AddStatus(sender ? sender->ActionName() : QString(), text);
  }
  Gather(std::nullopt, TRunStatus{statusMsg, position, size});
}

void ShowReportsPaced(TSyncProcessRunThread& thread, QObject* receiver,
                      std::function<void(const TWorkerReport& report)> show) {
  constexpr int ReportIntervalMs = 50;
  const QPointer<TSyncProcessRunThread> worker(&thread);
  // Queued explicitly: ReportShown sends the next report from the GUI thread itself.
  QObject::connect(
      &thread, &TSyncProcessRunThread::Reported, receiver,
      [worker, receiver, show = std::move(show)](const TWorkerReport& report) {
        show(report);
        QTimer::singleShot(ReportIntervalMs, receiver, [worker] {
          if (worker)
            worker->ReportShown();
        });
      },
      Qt::QueuedConnection);
}

}  // namespace qvpsync
