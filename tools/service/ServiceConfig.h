#pragma once

#include <QString>

namespace qvpsync {

// The service's limits and lifetimes. Defaults suit one head office; `serve` options change them.
struct TServiceConfig {
  int ChunkSize = 512 * 1024;                // handed out by RequestUpload and RequestDownload
  int MaxChunkSize = 4 * 1024 * 1024;        // largest chunk accepted by UploadFileChunk
  int MaxChunksPerTransfer = 20000;          // with MaxChunkSize: the largest file accepted
  qint64 MaxRequestBytes = 8 * 1024 * 1024;  // an HTTP body above this is refused (413)
  int SessionIdleSeconds = 8 * 3600;         // a session unused this long is expired (-2)
  int RetentionSeconds = 7 * 24 * 3600;  // a completed or rejected file's chunks are kept this long
  int PasswordIterations = 200000;       // PBKDF2 rounds for new passwords
};

}  // namespace qvpsync
