#pragma once

#include <QStringList>
#include <memory>

#include "base/SyncBase.h"
#include "framework/ProcessParams.h"

namespace qvpsync {

class IClock;

// Base of every operation controller. Execute() runs PreProcess, Process and PostProcess, the last
// one on every path, and turns a failure into a log entry:
//   - ELogExceptionError: already logged with its number; not logged again;
//   - any other std::exception: logged as error 10 under ClassName() with its message;
//   - anything that is not a std::exception: re-raised unchanged.
// With RaiseOnError the failure is re-raised after that, otherwise Execute returns normally.
//
// An operation overrides GetActionName, PreProcess (connect, validate; a failed check calls
// Log()->AddErrorAndRaise with its number), Process (the work; sets ProcessSuccessful to true),
// PostProcess (release what it opened; runs even when an earlier phase failed) and
// AddOverallProgressIndicators, each calling the inherited step first.
//
// Used by one thread at a time (the main thread, or the worker thread of the desktop mode).
class TSyncBaseController : public TCustomSync {
public:
  using TCustomSync::TCustomSync;
  ~TSyncBaseController() override;

  // Runs the three phases; see the class comment.
  void Execute();

  bool ProcessSuccessful() const { return FProcessSuccessful; }
  virtual void SetProcessSuccessful(bool value) { FProcessSuccessful = value; }
  bool RaiseOnError() const { return FRaiseOnError; }
  virtual void SetRaiseOnError(bool value) { FRaiseOnError = value; }

  // The controller's database, transfer and parameter objects; created on first use.
  TProcessParams& ControllerParams();
  // Null until ControllerParams() or SetControllerParams() created it.
  TProcessParams* FindControllerParams() const { return FControllerParams.get(); }
  void SetControllerParams(TSyncBaseParams* syncParams, TSyncBaseDB* dbInfo,
                           TBaseSyncTransfer* transferMethod);

  // The run's clock: the one set here, else the parent controller's (copied on creation), else the
  // machine's. Every time the operation reads or waits goes through it, so tests can fake it.
  IClock& Clock() const;
  void SetClock(IClock* clock) { FClock = clock; }

  // Also hands the log to ControllerParams.
  void SetLog(TBaseLog* log) override;

  // Clears list, then AddOverallProgressIndicators: the status texts the operation passes through.
  void GetOverallProgressIndicators(QStringList& list);

protected:
  // Copies a controller parent's ControllerParams references into this controller's.
  void AfterCreated() override;

  virtual void PreProcess();
  // Base: sets ProcessSuccessful to false.
  virtual void Process();
  virtual void PostProcess();
  virtual void AddOverallProgressIndicators(QStringList& list);

private:
  void LogPhase(const QString& text);
  void LogUnexpectedFailure(const std::exception& failure);

  bool FProcessSuccessful = false;
  bool FRaiseOnError = false;
  IClock* FClock = nullptr;
  std::unique_ptr<TProcessParams> FControllerParams;
};

}  // namespace qvpsync
