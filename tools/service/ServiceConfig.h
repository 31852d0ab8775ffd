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
  int SessionLifetimeSeconds = 24 * 3600;  // a session ends this long after its Login, used or not
  int RetentionSeconds = 7 * 24 * 3600;  // a completed or rejected file's chunks are kept this long
  int WaitingRetentionSeconds = 30 * 24 * 3600;  // a file nobody fetched is purged after this long
  int LogRetentionSeconds = 90 * 24 * 3600;      // service log lines are purged after this long
  int PasswordIterations = 200000;               // PBKDF2 rounds for new passwords
  // What one login may have waiting on the service (uploading, offered or being fetched): a
  // RequestUpload that would go beyond either is refused with -12.
  qint64 QuotaBytes = qint64(10) * 1024 * 1024 * 1024;
  int QuotaFiles = 1000;

  // The HTTP front.
  int HeadTimeoutSeconds = 30;   // a request head must arrive whole within this time
  int IdleTimeoutSeconds = 120;  // a connection with nothing moving and no call open is closed
  int MaxConnections = 1000;     // open connections in all...
  int MaxConnectionsPerAddress = 100;  // ...and from one address
  // The SOAP endpoint named in the WSDL ("https://sync.example.com:8443"); empty: built from the
  // address the service listens on.
  QString PublicUrl;

  // The status page and the metrics.
  int StaleAfterSeconds = 24 * 3600;  // a site not heard from for longer is marked
  // /metrics: false, for the administrators (their session or HTTP Basic); true, for loopback
  // peers only, without a login (a scraper on the same machine).
  bool MetricsFromLoopback = false;
  int AdminSessionIdleSeconds = 3600;           // a status page session unused this long ends
  int AdminSessionLifetimeSeconds = 12 * 3600;  // and ends this long after its login in any case
  // The status session's cookie goes to HTTPS only: set when the service listens over TLS or
  // its public URL is https (a TLS proxy in front).
  bool SecureCookies = false;
};

// Floor of the PBKDF2 rounds the administration accepts: fewer would make a stolen store cheap to
// attack.
inline constexpr int MinPasswordIterations = 100000;

}  // namespace qvpsync
