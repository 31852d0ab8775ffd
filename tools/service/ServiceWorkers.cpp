#include "ServiceWorkers.h"

#include <cstdio>

#include "ServiceStore.h"
#include "SyncService.h"

namespace qvpsync {

TServiceWorkers::TServiceWorkers(const QString& storeUrl, IClock& clock,
                                 const TServiceConfig& config, int threads,
                                 TServiceMetrics* metrics) {
  // One after the other: the first connection may create the tables, which several at once
  // could not do on PostgreSQL.
  std::vector<std::promise<void>> opened(std::size_t(std::max(1, threads)));
  FSlowLimit = std::max(1, int(opened.size()) - 1);
  try {
    for (auto& promise : opened) {
      FThreads.emplace_back([this, storeUrl, &clock, config, metrics, &promise] {
        Run(storeUrl, clock, config, metrics, promise);
      });
      promise.get_future().get();
    }
  } catch (...) {
    // A thread whose store did not open has ended; the others are stopped before the error goes on.
    {
      std::lock_guard lock(FMutex);
      FStopping = true;
    }
    FWake.notify_all();
    for (auto& thread : FThreads)
      thread.join();
    throw;
  }
}

TServiceWorkers::~TServiceWorkers() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
    FQuick.clear();
    FSlow.clear();
  }
  FWake.notify_all();
  for (auto& thread : FThreads)
    thread.join();
}

void TServiceWorkers::Post(TJob job, TCost cost) {
  {
    std::lock_guard lock(FMutex);
    (cost == TCost::Slow ? FSlow : FQuick).push_back(std::move(job));
  }
  // Every thread looks: the one woken might not be allowed a slow job while another is.
  FWake.notify_all();
}

bool TServiceWorkers::CanTakeJob() const {
  return !FQuick.empty() || (!FSlow.empty() && FSlowRunning < FSlowLimit);
}

void TServiceWorkers::Run(const QString& storeUrl, IClock& clock, const TServiceConfig& config,
                          TServiceMetrics* metrics, std::promise<void>& opened) {
  std::unique_ptr<TServiceStore> store;
  try {
    store = std::make_unique<TServiceStore>(storeUrl);
  } catch (...) {
    opened.set_exception(std::current_exception());
    return;
  }
  TSyncService service(*store, clock, config, metrics);
  opened.set_value();
  for (;;) {
    TJob job;
    bool slow = false;
    {
      std::unique_lock lock(FMutex);
      FWake.wait(lock, [this] { return FStopping || CanTakeJob(); });
      if (FStopping)
        return;
      slow = FQuick.empty();
      auto& queue = slow ? FSlow : FQuick;
      job = std::move(queue.front());
      queue.pop_front();
      if (slow)
        ++FSlowRunning;
    }
    try {
      job(service);
      // The job has handed its answer back; the client is not kept waiting for this.
      store->StartChunkWriteback();
      store->CheckpointIfDue();
    } catch (const std::exception& e) {
      // Jobs answer their own failures; one escaping here must not take the thread down.
      std::fprintf(stderr, "qvpsync-service: %s\n", e.what());
    }
    if (slow) {
      {
        std::lock_guard lock(FMutex);
        --FSlowRunning;
      }
      FWake.notify_all();
    }
  }
}

}  // namespace qvpsync
