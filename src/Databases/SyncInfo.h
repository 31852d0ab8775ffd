#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>

#include "Databases/DatabaseInfo.h"
#include "Databases/SyncBaseData.h"

namespace qvpsync {

class TDataSetWrapper;
class TSyncGUIDList;

// A SYNCDBGUID column that the database lacks.
struct TSyncGuidMissingField {
  QString Name;
  bool Required = false;
  bool operator==(const TSyncGuidMissingField&) const = default;
};
using TSyncGuidMissingFields = QList<TSyncGuidMissingField>;

// Reads the database information (TSyncDatabaseInfo: table and schema versions, whether the
// synchronization schema is present, the cipher settings), this database's own number, the other
// settings the checks need and the known databases.
// It only reads: a failed read leaves its value empty, false or -1 (the failure's own text goes
// to the run log when debugging is on) and TSyncBaseDB::LoadDatabaseInfo decides.
// Requires: the connection's transaction is active while any operation runs.
class TdmSyncInfo : public TdmSyncBaseData, public TSyncDatabaseInfoFields {
public:
  explicit TdmSyncInfo(TCustomSync* aParent);
  QString GetActionName() const override;

  // This database's SYNCDBGUIDNO; -1 when unknown.
  int MySyncGuidNo() const { return FMySyncGuidNo; }
  bool IsSyncActivated() const { return FMySyncGuidNo > 0; }
  const QString& UpdateFailFlag() const { return FUpdateFailFlag; }
  // IFIDFORMATIDX of the agency; -1 when not read.
  int InterfaceIDDefault() const { return FInterfaceIDDefault; }

  // Clears every value, then reads them all for the agency (0: single-agency database).
  void RefreshInfo(int agencyNo);
  // Empties the list; when IsSyncEnabled, fills it with the agency's SYNCDBGUID rows by number and
  // lists in missingFields the columns the rows lack (SYNCDBGUIDNO, DBGUID, ISACTIVE required).
  // With a required column missing no item is built. Items are validated and locked by the list
  // (its exceptions pass through).
  void GetGuidList(int agencyNo, TSyncGUIDList& list, TSyncGuidMissingFields& missingFields);

  // The end number of the newest import from the identity (REMOTE_END_SYNCCHANGELOGNO); -1 when
  // there is none, it is null or it cannot be read.
  int ReadLastKnownUpLog(int agencyNo, int guidNo);

  // --- virtual slots
  // This database's number in a single-agency database; -1 when it cannot be read or is null.
  virtual int GetMyGuidNoSingleAgency() = 0;

protected:
  // A wrapper of the given type with the statement set.
  std::unique_ptr<TDataSetWrapper> MakeWrapper(int dataSetType, const QStringList& sql);
  // Writes a read failure that is turned into a default to the run log, under debugging only.
  void LogReadFailure(const QString& what, const std::exception& error);

private:
  void Clear();
  void ReadTableVersions();
  bool ReadIsSyncEnabled();
  bool ObjectExists(const QStringList& sql, const QString& what);
  int ReadMySyncGuidNo(int agencyNo);
  void ReadSyncDBVersion();
  void ReadSettings(int agencyNo);
  void ReadInterfaceIDDefault(int agencyNo);

  int FMySyncGuidNo = -1;
  QString FUpdateFailFlag;
  int FInterfaceIDDefault = -1;
};

}  // namespace qvpsync
