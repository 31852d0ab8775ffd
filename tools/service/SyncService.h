#pragma once

#include <QHash>
#include <QString>
#include <functional>

#include "ServiceConfig.h"
#include "webservice/SoapCodec.h"

namespace qvpsync {

class IClock;
class TServiceStore;

// The sync web service's operations over its store: one call in, one answer out. Result codes
// follow the service's table (docs/webservice/service.md); a call that cannot be answered at all
// (store failure) raises, and the HTTP front turns that into a SOAP fault. Used by one thread.
class TSyncService {
public:
  TSyncService(TServiceStore& store, IClock& clock, TServiceConfig config);

  // Answers one decoded request. Throws ESoapFault for a request the service refuses as a whole
  // (an invalid session on an operation without a result code) and EStoreError.
  TSoapValues Answer(const TSoapRequest& request);

  // Drops expired and ended sessions, service log lines older than their retention, the chunks
  // of files completed or rejected longer ago than the retention period, transfers whose upload
  // was abandoned that long ago, and files that have waited for their receiver longer than the
  // waiting retention (each of those logged). Returns the number of transfers purged.
  int Purge();

  const TServiceConfig& Config() const noexcept { return FConfig; }

private:
  struct TCall;
  using THandler = std::function<void(TCall&)>;

  qint64 Now() const;
  void RegisterHandlers();
  // One line of the service log (CreateLog, rejections, purges); the text is capped at 64 KiB.
  void WriteLog(const QString& user, const QString& logId, const QString& type, const QString& text,
                const QString& from, const QString& to);

  TServiceStore& FStore;
  IClock& FClock;
  TServiceConfig FConfig;
  QHash<QString, THandler> FHandlers;
};

}  // namespace qvpsync
