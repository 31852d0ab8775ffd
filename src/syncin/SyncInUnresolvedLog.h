#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "syncfile/SyncStreamConsts.h"
#include "syncin/UnresolvedData.h"

namespace qvpsync {

class TDataSetFactory;
class TDataSetWrapper;
class TSyncInTable;
struct TSyncKeyBlock;
class TSyncSQLLibrary;
class TSyncTableDef;

// A record's identity in the form the unresolved log keeps it: for a table with a generator the
// creating database and record numbers; for other tables 1 and, per key, the linked table, the
// creating database of a row of a generator table and the record number or key value.
struct TUnresolvedIdentity {
  int TableId = 0;
  int CreateDbGuidNo = 1;
  int KeyCount = 0;
  std::array<std::optional<int>, 3> CreateRecNo;
  std::array<std::optional<int>, 3> LinkTableId;
  std::array<std::optional<int>, 3> LinkGuidNo;
  std::array<std::optional<int>, 3> LinkNo;
  bool operator==(const TUnresolvedIdentity&) const = default;
  // A text that tells identities apart (register and map keys).
  QString KeyText() const;
};

// The identity of the record in the table's insert or delete cache. Throws Exception when a
// value the identity needs is missing.
TUnresolvedIdentity IdentityFromCache(TSyncInTable& table, bool deleteMode);
// The identity of a key-only record from its key block (integers as the table's key layout).
TUnresolvedIdentity IdentityFromKeyBlock(const TSyncTableDef& table, const TSyncKeyBlock& block);

// An active entry found for a record.
struct TUnresolvedEntryRef {
  int UnresolvedLogNo = 0;
  std::optional<QDateTime> SyncModDateTime;
  QString LogAction;
  QString QVPVersionNo;
  QString ZNWVersionNo;
};

// What a new or rewritten entry carries beyond the identity.
struct TUnresolvedEntryValues {
  std::optional<QDateTime> SyncModDateTime;
  QString LogAction;
  int SenderGuidNo = 0;
  int FromChangeLogNo = 0;
  QString ErrorMsg;
  QString ZNWVersionNo;
  QString QVPVersionNo;
  std::optional<QByteArray> Data;  // empty: null
};

// The statements on SYNCUNRESOLVEDLOG that intake needs, prepared once and kept; they run in the
// caller's transaction.
class TSyncUnresolvedLogStatements {
public:
  TSyncUnresolvedLogStatements(TDataSetFactory& factory, TSyncSQLLibrary& library, int agencyNo);
  ~TSyncUnresolvedLogStatements();

  // The active entries of the record, in ascending entry number (the lookup's order), without
  // the end-of-file register's "N" entries (FindEofEntry finds those). The first call reads the
  // first key value of every active entry (one scan without data); a record whose value is not
  // among them has no entry and costs no query. The log has no index on the identity columns: a
  // query per record would read the whole log every time.
  QList<TUnresolvedEntryRef> FindActive(const TSyncTableDef& table, const TUnresolvedIdentity& id);
  // Forgets what the first FindActive read (call when the log may have changed behind this
  // object: at the start of each file).
  void ForgetKnownKeys() { FKnownKeys.reset(); }
  // Active entries with LOGACTION "N" only (the end-of-file register in the database).
  std::optional<int> FindEofEntry(const TUnresolvedIdentity& id);
  // Writes an entry now (after the waiting ones).
  void Insert(const TUnresolvedIdentity& id, const TUnresolvedEntryValues& values);
  // Adds an entry that may wait to be written with the next ones, several to a request: a file
  // with many unresolved records would otherwise spend a request on each. The waiting entries are
  // written, in order, before this object reads or changes the log, when InsertBlockRows wait or
  // an entry of another key count comes, and by Flush. Throws as Insert (for any entry written).
  void Add(const TUnresolvedIdentity& id, const TUnresolvedEntryValues& values);
  static constexpr int InsertBlockRows = 16;
  // Writes the waiting entries. Call before anything else reads the log or the transaction ends.
  void Flush();
  // Forgets the waiting entries (their transaction was rolled back).
  void DropWaiting() { FWaiting.clear(); }
  void Update(int unresolvedLogNo, const TUnresolvedEntryValues& values);
  void Delete(int unresolvedLogNo);
  // Deletes the entries, several to a request.
  void Delete(const QList<int>& unresolvedLogNos);
  void PurgeEofRecords();
  // The width of ERRORMSG in characters, read once from the catalogue (128 when unknown).
  int ErrorMsgWidth();

private:
  TDataSetWrapper& Kept(const QString& key, int type, const QStringList& sql);
  void BindIdentity(TDataSetWrapper& query, const TUnresolvedIdentity& id, bool withTable,
                    const QString& prefix = {});
  void WriteNow(const TUnresolvedIdentity& id, const TUnresolvedEntryValues& values);
  void NoteKnownKeys(const TUnresolvedIdentity& id);

  TDataSetFactory& FFactory;
  TSyncSQLLibrary& FLibrary;
  int FAgencyNo;
  std::map<QString, std::unique_ptr<TDataSetWrapper>> FKept;
  std::optional<int> FErrorMsgWidth;
  // Per table identity: CREATE_RECNO1 (tables with a generator) and LINKNO1 values of active
  // entries.
  struct TKnownKeys {
    std::map<int, std::set<int>> RecNo1;
    std::map<int, std::set<int>> LinkNo1;
  };
  std::optional<TKnownKeys> FKnownKeys;
  struct TWaitingEntry {
    TUnresolvedIdentity Id;
    TUnresolvedEntryValues Values;
  };
  std::vector<TWaitingEntry> FWaiting;  // one key count
};

// Cuts a text to at most `width` characters without splitting a surrogate pair.
QString CutToWidth(const QString& text, int width);
// ERRORMSG as the column can take it: characters the database's character set (WIN1252) lacks
// become '?' (a reason may quote a value that could not be stored), then cut to `width`.
QString StorableErrorMsg(const QString& text, int width);

}  // namespace qvpsync
