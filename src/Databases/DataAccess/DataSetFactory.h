#pragma once

#include <memory>

#include "Databases/DataAccess/DataSetWrapper.h"

namespace qvpsync {

class TFbSession;

// Kinds of wrapper MakeDataSetWrapper hands out.
enum TDataSetType : int {
  dstMemory = 0,     // in-memory dataset (not used by the system's own statements)
  dstQuery = 1,      // queries
  dstExec = 2,       // insert, update and delete statements
  dstStoredProc = 3  // stored-procedure calls
};

// Makes dataset wrappers bound to the run's connection.
class TDataSetFactory {
public:
  TDataSetFactory() = default;
  TDataSetFactory(const TDataSetFactory&) = delete;
  TDataSetFactory& operator=(const TDataSetFactory&) = delete;
  virtual ~TDataSetFactory() = default;

  // Raises EDeveloperException "<n> is not a valid type." for other types.
  virtual std::unique_ptr<TDataSetWrapper> MakeDataSetWrapper(int dataSetType) = 0;
};

// Wrappers over the session (attachment and transaction) of a connection data module, with the
// trace callback copied into each.
class TDataSetFactoryFD : public TDataSetFactory {
public:
  TFbSession* Session() const { return FSession; }
  void SetSession(TFbSession* session) { FSession = session; }
  const TDataSetWrapperCallbackEvent& OnAction() const { return FOnAction; }
  void SetOnAction(TDataSetWrapperCallbackEvent callback) { FOnAction = std::move(callback); }

  // Types 1 to 3: a new TDataSetWrapperFD; without a session EDeveloperException
  // "SQLConnection must be assigned before TDataSetWrapper can be made.". Type 0: a
  // TDataSetWrapperCDS.
  std::unique_ptr<TDataSetWrapper> MakeDataSetWrapper(int dataSetType) override;

private:
  TFbSession* FSession = nullptr;
  TDataSetWrapperCallbackEvent FOnAction;
};

}  // namespace qvpsync
