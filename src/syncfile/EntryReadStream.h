#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qvpsync {

// Bytes made on a thread of its own (an archive entry being decrypted and inflated) and read from
// this device as they come, so that making them and using them overlap. At most QueueLimit bytes
// wait between the two; a producer that runs ahead waits. The last piece is held back until the
// producer has finished and vouched for the whole content (an entry's size and CRC): a reader
// never reaches the end of a content that then turns out damaged. A failure of the producer fails
// the next read (-1, errorString says why); the end of the content reads as 0.
class TEntryReadStream : public QIODevice {
public:
  static constexpr qint64 QueueLimit = 4 * 1024 * 1024;

  // Takes a piece of the content; returns 0, or an errno that stops the producer (ECANCELED once
  // the device is being closed).
  using TSink = std::function<int(const char* data, qint64 size)>;
  // Hands the content to the sink piece by piece; returns an empty text when the content is
  // whole, otherwise why it is not.
  using TProducer = std::function<QString(const TSink& sink)>;

  // Opens the device for reading and starts the producer at once.
  explicit TEntryReadStream(TProducer producer);
  ~TEntryReadStream() override;  // stops the producer and waits for it
  TEntryReadStream(const TEntryReadStream&) = delete;
  TEntryReadStream& operator=(const TEntryReadStream&) = delete;

  bool isSequential() const override { return true; }
  // Bytes taken by the reader so far.
  qint64 Taken() const { return FTaken; }

protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

private:
  void Run(const TProducer& producer);
  int Push(QByteArray piece);

  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<QByteArray> FQueue;  // pieces the reader may take
  QByteArray FHeld;               // the newest piece, released once the next one or the end came
  qint64 FQueued = 0;
  qsizetype FFrontPos = 0;  // read position in FQueue.front()
  bool FEnded = false;      // the producer returned
  bool FStopping = false;   // the device is going away
  QString FError;           // set by the producer's thread once it has ended badly
  qint64 FTaken = 0;
  std::thread FWorker;
};

}  // namespace qvpsync
