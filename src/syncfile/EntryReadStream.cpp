/*
 * Feeds a QIODevice from a producer that runs on a worker thread. The producer's sink calls Push,
 * which queues pieces under FMutex and blocks while FQueued has reached QueueLimit. readData waits
 * until pieces are queued or the producer has ended. One condition variable, FChanged, wakes both
 * sides after every change. The destructor sets FStopping, so that a blocked Push returns
 * ECANCELED, and then joins the thread.
 */
#include "syncfile/EntryReadStream.h"

#include <algorithm>
#include <cerrno>

namespace qvpsync {

TEntryReadStream::TEntryReadStream(TProducer producer) {
  // The device is open before the thread starts, so reads can begin at once.
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  // The thread captures `this`, so it must be joined before the members go away; the destructor
  // does this.
  FWorker = std::thread([this, producer = std::move(producer)] { Run(producer); });
}

TEntryReadStream::~TEntryReadStream() {
  {
    std::lock_guard lock(FMutex);
    // FStopping is set under the mutex, so that a waiter cannot miss it between checking and
    // waiting.
    FStopping = true;
  }
  FChanged.notify_all();
  if (FWorker.joinable())
    FWorker.join();
}

int TEntryReadStream::Push(QByteArray piece) {
  std::unique_lock lock(FMutex);
  // FQueued excludes FHeld, and a piece is counted only after the wait. The queue can therefore
  // pass the limit by one piece: with 4 MiB - 1 queued, a further 1 MiB is still let in.
  FChanged.wait(lock, [this] { return FStopping || FQueued < QueueLimit; });
  if (FStopping)
    return ECANCELED;
  // The previous piece is released only once a newer piece arrives; the newest piece always stays
  // held.
  if (!FHeld.isEmpty()) {
    FQueued += FHeld.size();
    FQueue.push_back(std::move(FHeld));
  }
  FHeld = std::move(piece);
  lock.unlock();
  FChanged.notify_all();
  return 0;
}

void TEntryReadStream::Run(const TProducer& producer) {
  QString failure;
  try {
    failure = producer([this](const char* data, qint64 size) {
      // Empty pieces are skipped, so they never displace the held piece.
      return size > 0 ? Push(QByteArray(data, size)) : 0;
    });
  } catch (const std::exception& e) {
    failure = QString::fromLocal8Bit(e.what());
  }
  {
    std::lock_guard lock(FMutex);
    // The held piece is released only on success. On failure it is dropped, so the reader never
    // receives the last bytes of a damaged content.
    if (failure.isEmpty() && !FHeld.isEmpty()) {
      FQueued += FHeld.size();
      FQueue.push_back(std::move(FHeld));
    }
    FHeld.clear();
    FError = failure;
    FEnded = true;
  }
  FChanged.notify_all();
}

qint64 TEntryReadStream::readData(char* data, qint64 maxSize) {
  std::unique_lock lock(FMutex);
  FChanged.wait(lock, [this] { return !FQueue.empty() || FEnded; });
  // An error takes precedence over pieces still queued, so those pieces are never read.
  if (FEnded && !FError.isEmpty()) {
    const QString error = FError;
    lock.unlock();
    setErrorString(error);
    return -1;
  }
  qint64 copied = 0;
  while (copied < maxSize && !FQueue.empty()) {
    const QByteArray& front = FQueue.front();
    // One call can drain several pieces. With maxSize 10 and a 6-byte front piece at FFrontPos 2,
    // it takes 4 bytes, pops that piece, then takes 6 bytes from the next.
    const qint64 n = std::min<qint64>(maxSize - copied, front.size() - FFrontPos);
    std::copy_n(front.constData() + FFrontPos, n, data + copied);
    copied += n;
    FFrontPos += n;
    if (FFrontPos == front.size()) {
      // A piece leaves FQueued only when it is fully read, so a partly read front piece still
      // counts toward the limit.
      FQueued -= front.size();
      FQueue.pop_front();
      FFrontPos = 0;
    }
  }
  FTaken += copied;
  lock.unlock();
  // The wake-up lets a Push that is waiting on the limit go on.
  FChanged.notify_all();
  return copied;
}

}  // namespace qvpsync
