#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ServiceConfig.h"

namespace qvpsync {

class IClock;
class TServiceMetrics;
class TSyncService;

// Threads that answer the service's calls away from the HTTP thread, each with its own store
// connection and service: decoding and encoding chunks, the slow password hash of Login and the
// store's work run side by side while the HTTP thread keeps serving sockets. Jobs run in the
// order posted, on whichever thread is free; slow jobs (logins) wait behind the others, and with
// two threads or more one thread is always left for the others, so a burst of logins cannot hold
// up the transfers of sessions already open.
class TServiceWorkers {
public:
  using TJob = std::function<void(TSyncService&)>;

  // Starts `threads` threads (at least one) on the store named by `storeUrl`, their services
  // counting into `metrics` (none: not counted); throws EStoreError when a store connection
  // cannot be opened.
  TServiceWorkers(const QString& storeUrl, IClock& clock, const TServiceConfig& config, int threads,
                  TServiceMetrics* metrics = nullptr);
  TServiceWorkers(const TServiceWorkers&) = delete;
  TServiceWorkers& operator=(const TServiceWorkers&) = delete;
  ~TServiceWorkers();  // lets the running jobs finish, drops the waiting ones, joins the threads

  enum class TCost { Quick, Slow };
  void Post(TJob job, TCost cost = TCost::Quick);

private:
  void Run(const QString& storeUrl, IClock& clock, const TServiceConfig& config,
           TServiceMetrics* metrics, std::promise<void>& opened);

  std::mutex FMutex;
  std::condition_variable FWake;
  bool CanTakeJob() const;

  std::deque<TJob> FQuick;
  std::deque<TJob> FSlow;
  int FSlowRunning = 0;
  int FSlowLimit = 1;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};

}  // namespace qvpsync
