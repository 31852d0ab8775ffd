#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>

namespace qvpsync {

// The memory buffer of a stream handler: bytes and a read position.
struct TMemoryBuffer {
  QByteArray Data;
  qint64 Position = 0;

  qint64 Size() const noexcept { return Data.size(); }
  qint64 Unread() const noexcept { return Data.size() - Position; }
  void Clear() {
    Data.clear();
    Position = 0;
  }
};

// Base of the stream writer and reader: a target device (a file, or a memory stream QBuffer) and a
// memory buffer in front of it. A handler is buffered when its target is a file and buffering is
// enabled (the reader adds a condition). The byte format is docs/formats/sync-stream.md.
//
// Requires: the target is open (for writing, reading, or both as the subclass needs) and supports
// random access. Not thread-safe: one thread uses a handler at a time.
class TBaseSyncStreamHandler {
public:
  // Takes ownership of `stream` (deletes it on destruction) when ownsStream is true.
  TBaseSyncStreamHandler(QIODevice* stream, bool ownsStream);
  TBaseSyncStreamHandler(const TBaseSyncStreamHandler&) = delete;
  TBaseSyncStreamHandler& operator=(const TBaseSyncStreamHandler&) = delete;
  virtual ~TBaseSyncStreamHandler();

  QIODevice* Stream() const noexcept { return FStream; }
  bool OwnsStream() const noexcept { return FOwnedStream != nullptr; }
  bool IsFileStream() const;
  bool IsMemoryStream() const;

  // Initially true exactly when the target is a file. Switching it on or off for a target that is
  // not a file is a developer error; switching it off empties the buffer (SetBufferingOff).
  bool BufferStreamEnabled() const noexcept { return FBufferStreamEnabled; }
  void SetBufferStreamEnabled(bool enabled);
  virtual bool IsBuffered() const;

  // The target's size, plus the buffered bytes not yet in it (writer).
  virtual qint64 StreamSize() const;
  // Rewinds the target and the buffer.
  virtual void ResetStreamPosition();
  // Whether the target is at its end / at its start (the buffer is not looked at).
  bool Eof() const;
  bool Bof() const;
  // Empties a memory target; any other target is a developer error.
  void ClearStream();
  // The file name of a file target; any other target is a developer error.
  QString FileName() const;

  TMemoryBuffer& PublicBufferStream() noexcept { return FBufferStream; }
  const TMemoryBuffer& PublicBufferStream() const noexcept { return FBufferStream; }

protected:
  // Called when buffering is switched off while the buffer may hold bytes.
  virtual void SetBufferingOff() = 0;

  QIODevice* FStream;
  std::unique_ptr<QIODevice> FOwnedStream;
  bool FBufferStreamEnabled;
  TMemoryBuffer FBufferStream;
};

}  // namespace qvpsync
