#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace qvpsync {

class TServiceStore;

// What the store says about the group, as the status page and the metrics show it. Times are
// seconds since the epoch, 0 for never.

struct TFileFact {
  qint64 At = 0;
  QString Name;
  qint64 Bytes = 0;
  QString Partner;        // the receiver of a sent file, the sender of a fetched one
  QString PartnerName{};  // its description, when it is registered with one
};

struct TDatabaseStatus {
  QString Guid;  // as registered
  QString Description;
  QString PrimaryGuid;
  QString PrimaryDescription;
  bool IsPrimary = false;
  QStringList Logins;
  qint64 LastContact = 0;
  qint64 WaitingFiles = 0;  // offered to it and not yet applied
  qint64 WaitingBytes = 0;
  qint64 OldestWaiting = 0;  // when the oldest of them was uploaded
  TFileFact Sent;            // the last file it uploaded whole
  TFileFact Fetched;         // the last file it applied
  bool UnresolvedReported = false;
  int UnresolvedNew = 0;      // added by its last run
  int UnresolvedCurrent = 0;  // held now
  qint64 UnresolvedAt = 0;
  qint64 ErrorAt = 0;
  QString ErrorText;

  bool IsStale(qint64 now, int staleAfter) const {
    return LastContact == 0 || now - LastContact > staleAfter;
  }
};

// Every registered database, each primary followed by its copies.
std::vector<TDatabaseStatus> ReadDatabaseStatus(TServiceStore& store);

// One hour of the history: the files waiting at its last sample and the bytes moved in it.
struct THistoryPoint {
  qint64 Hour = 0;
  qint64 WaitingFiles = 0;
  qint64 WaitingBytes = 0;
  qint64 BytesUp = 0;
  qint64 BytesDown = 0;
};
// The hours from `since` on, oldest first: of database `guid`, or summed over all when empty.
std::vector<THistoryPoint> ReadHistory(TServiceStore& store, qint64 since,
                                       const QString& guid = {});

struct TTransferRow {
  qint64 DownloadNo = 0;
  QString From, To, FileName;
  qint64 Bytes = 0;
  int StartNo = 0, EndNo = 0;
  int State = 0;  // 0 uploading, 1 waiting, 2 being fetched, 3 applied, 4 rejected
  qint64 CreatedAt = 0, ClosedAt = 0;
};
// The latest transfers from or to `guid`, newest first.
std::vector<TTransferRow> ReadTransfers(TServiceStore& store, const QString& guid, int limit);

struct TRequestRow {
  qint64 RequestNo = 0;
  bool Initial = false;
  QString From, To;  // `From` is asked to send to `To`
  int StartNo = 0;
  qint64 CreatedAt = 0;
};
// The open requests `guid` made or is asked to fulfil.
std::vector<TRequestRow> ReadOpenRequests(TServiceStore& store, const QString& guid);

struct TLogRow {
  qint64 At = 0;
  QString User, LogId, Type, From, To, Text;
};
// The latest service log lines naming `guid`, or written without a database by a login that
// holds it; newest first.
std::vector<TLogRow> ReadLog(TServiceStore& store, const QString& guid, int limit);

// Sessions open now: the sites' (`admin` false) or the administrators'.
qint64 CountOpenSessions(TServiceStore& store, qint64 now, bool admin);

}  // namespace qvpsync
