/*
 * Base for the sync stream reader and writer. It wraps the target device, optionally owns it
 * through a unique_ptr, and keeps a memory buffer whose use the subclasses define. Buffering
 * starts on only for QFileDevice targets. What switching it off does with buffered bytes is left
 * to each subclass's SetBufferingOff.
 */
#include "syncfile/SyncStreamHandler.h"

#include <QBuffer>
#include <QFileDevice>

#include "base/Exception.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

// FOwnedStream holds the same pointer only when owned, so the device is deleted with the handler;
// FStream stays the non-owning handle used everywhere else.
TBaseSyncStreamHandler::TBaseSyncStreamHandler(QIODevice* stream, bool ownsStream)
    : FStream(stream), FOwnedStream(ownsStream ? stream : nullptr), FBufferStreamEnabled(false) {
  if (FStream == nullptr) {
    throw EDeveloperException(u"A sync stream handler needs a stream."_s);
  }
  FBufferStreamEnabled = IsFileStream();
}

TBaseSyncStreamHandler::~TBaseSyncStreamHandler() = default;

bool TBaseSyncStreamHandler::IsFileStream() const {
  return qobject_cast<QFileDevice*>(FStream) != nullptr;
}

bool TBaseSyncStreamHandler::IsMemoryStream() const {
  return qobject_cast<QBuffer*>(FStream) != nullptr;
}

// Setting the current value is a no-op, even for non-file targets. SetBufferingOff runs while the
// flag is still true, so the subclass still sees the handler as buffered.
void TBaseSyncStreamHandler::SetBufferStreamEnabled(bool enabled) {
  if (enabled == FBufferStreamEnabled) {
    return;
  }
  if (!IsFileStream()) {
    throw EDeveloperException(u"Buffering can only be switched for a file stream."_s);
  }
  if (!enabled) {
    SetBufferingOff();
  }
  FBufferStreamEnabled = enabled;
}

bool TBaseSyncStreamHandler::IsBuffered() const {
  return FBufferStreamEnabled && IsFileStream();
}

// For a writer the buffered bytes are not yet in the target, so the two sizes add up; the reader
// overrides this.
qint64 TBaseSyncStreamHandler::StreamSize() const {
  return FStream->size() + (IsBuffered() ? FBufferStream.Size() : 0);
}

void TBaseSyncStreamHandler::ResetStreamPosition() {
  FStream->seek(0);
  if (IsBuffered()) {
    FBufferStream.Position = 0;
  }
}

// Looks at the target only, so bytes still held in the buffer do not count.
bool TBaseSyncStreamHandler::Eof() const {
  return FStream->pos() >= FStream->size();
}

bool TBaseSyncStreamHandler::Bof() const {
  return FStream->pos() == 0;
}

// Only the QBuffer's bytes are dropped; the handler's own memory buffer is left alone.
void TBaseSyncStreamHandler::ClearStream() {
  auto* buffer = qobject_cast<QBuffer*>(FStream);
  if (buffer == nullptr) {
    throw EDeveloperException(u"Only a memory stream can be cleared."_s);
  }
  buffer->buffer().clear();
  buffer->seek(0);
}

QString TBaseSyncStreamHandler::FileName() const {
  auto* file = qobject_cast<QFileDevice*>(FStream);
  if (file == nullptr) {
    throw EDeveloperException(u"The stream is not a file stream and has no file name."_s);
  }
  return file->fileName();
}

}  // namespace qvpsync
