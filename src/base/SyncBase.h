#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

namespace qvpsync {

class TBaseLog;
class TCustomSync;

// The class name of a type without namespace ("TSyncOutController").
QString SyncClassName(const std::type_info& type);

// Progress report: (Sender, position, size, status text). Runs on the thread of the reporting
// object.
using TSyncCallbackEvent = std::function<void(TCustomSync* sender, qint64 aPosition, qint64 aSize,
                                              const QString& statusMsg)>;

// Root of the program's non-visual objects: carries the run log, the progress callback, the
// current action with its position and size, and the debugging flag, and inherits all three from
// the object that created it.
//
// Create objects with CreateSync<T>(parent, ...): after construction it calls Created(), which
// runs DoReset and takes over the parent's log, callback and debugging flag through the virtual
// setters, so overrides in the most derived class take part (a constructor cannot do that).
//
// Used by one thread at a time.
class TCustomSync {
public:
  explicit TCustomSync(TCustomSync* aParent);
  TCustomSync(const TCustomSync&) = delete;
  TCustomSync& operator=(const TCustomSync&) = delete;
  virtual ~TCustomSync();

  // Second construction step (CreateSync calls it): DoReset, then, when there is a parent, its
  // log (SetLog), its OnStatusChange and its debugging flag (SetEnableDebugging), then
  // AfterCreated.
  void Created();

  TCustomSync* Parent() const { return FParent; }
  TBaseLog* Log() const { return FLog; }
  virtual void SetLog(TBaseLog* log);
  bool EnableDebugging() const { return FEnableDebugging; }
  virtual void SetEnableDebugging(bool value);
  const TSyncCallbackEvent& OnStatusChange() const { return FSyncCallback; }
  void SetOnStatusChange(TSyncCallbackEvent callback) { FSyncCallback = std::move(callback); }

  // The short upper-case name under which the object writes to the log ("SYNCOUT", "CMDLINE").
  QString ActionName() const { return GetActionName(); }
  virtual QString GetActionName() const = 0;
  // The object's class name without namespace ("TSyncOutController"): the action text of an
  // unexpected failure.
  QString ClassName() const;

  // Appends reason lines to errors and returns true when it appended none. Base: true.
  virtual bool SettingsAreValid(QStringList& errors);

  void Reset() { DoReset(); }

  // --- Status reporting.
  const QString& CurrentAction() const { return FCurrentAction; }
  qint64 CurrentPosition() const { return FPosition; }
  qint64 CurrentSize() const { return FSize; }
  // Sets the (trimmed) action and reports it, unless it is the current one.
  void SetStatus(const QString& action);
  // Sets action, size and position and reports them, unless all three are the current ones.
  void SetStatus(const QString& action, qint64 position, qint64 size);
  // Each reports only when the value changed.
  void SetStatusPosition(qint64 position);
  void SetStatusSize(qint64 size);

protected:
  // Stores the trimmed text.
  virtual void SetCurrentAction(const QString& text);
  // Stores the position; one beyond the size stores the size.
  virtual void SetCurrentPosition(qint64 position);
  // Stores the size; a position beyond the new size becomes the size.
  virtual void SetCurrentSize(qint64 size);
  // Returns the object to its initial settings. Base: nothing.
  virtual void DoReset();
  // Last part of Created(), after the parent's settings were taken over. Base: nothing.
  virtual void AfterCreated();
  // Calls OnStatusChange(this, position, size, action) when it is assigned.
  void DoStatusChange();

private:
  TBaseLog* FLog = nullptr;
  TSyncCallbackEvent FSyncCallback;
  qint64 FSize = 0;
  qint64 FPosition = 0;
  QString FCurrentAction;
  TCustomSync* FParent = nullptr;
  bool FEnableDebugging = false;
};

// Creates a T (a TCustomSync) with the given parent and runs its second construction step.
template <class T, class... TArgs>
std::unique_ptr<T> CreateSync(TCustomSync* aParent, TArgs&&... args) {
  auto object = std::make_unique<T>(aParent, std::forward<TArgs>(args)...);
  object->Created();
  return object;
}

}  // namespace qvpsync
