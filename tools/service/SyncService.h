#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

#include "ServiceConfig.h"
#include "webservice/SoapCodec.h"

namespace qvpsync {

class IClock;
class TServiceMetrics;
class TServiceStore;

// The sync web service's operations over its store: one call in, one answer out. Result codes
// follow the service's table (docs/webservice/service.md); a call that cannot be answered at all
// (store failure) raises, and the HTTP front turns that into a SOAP fault. Used by one thread.
class TSyncService {
public:
  // `metrics`, when given, counts the calls and receives the sites' contacts and file bytes.
  TSyncService(TServiceStore& store, IClock& clock, TServiceConfig config,
               TServiceMetrics* metrics = nullptr);

  // Answers one decoded request. Throws ESoapFault for a request the service refuses as a whole
  // (an invalid session on an operation without a result code) and EStoreError.
  TSoapValues Answer(const TSoapRequest& request);

  // Drops expired and ended sessions (the administrators' too), service log lines and history
  // older than the log retention, the chunks of files completed or rejected longer ago than the
  // retention period, transfers whose upload was abandoned that long ago, and files that have
  // waited for their receiver longer than the waiting retention (each of those logged). Returns
  // the number of transfers purged.
  int Purge();

  // Writes what the metrics hold for the store (the sites' last contacts, the bytes moved) and
  // samples the files waiting for each database into the history of this hour. Kept for the
  // next time when the store fails (and then throws EStoreError). Nothing without metrics.
  void FlushActivity();

  const TServiceConfig& Config() const noexcept { return FConfig; }
  TServiceStore& Store() noexcept { return FStore; }
  // Now, in seconds since the epoch.
  qint64 Now() const;

private:
  struct TCall;
  using THandler = std::function<void(TCall&)>;

  TSoapValues AnswerCall(const TSoapRequest& request, TCall& call, double& storeSeconds);
  void RegisterHandlers();
  // One line of the service log (CreateLog, rejections, purges); the text is capped at 64 KiB.
  // An error line (type "E") becomes the last error of each database in `errorFor`.
  void WriteLog(const QString& user, const QString& logId, const QString& type, const QString& text,
                const QString& from, const QString& to, const QStringList& errorFor = {});

  TServiceStore& FStore;
  IClock& FClock;
  TServiceConfig FConfig;
  TServiceMetrics* FMetrics;
  QHash<QString, THandler> FHandlers;
};

}  // namespace qvpsync
