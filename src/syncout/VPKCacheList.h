#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

// Reference caches of Sync Out: the global identities of the rows of one small reference table
// (marketing categories and codes, the two more-fields category tables), read once per run.

namespace qvpsync {

class TDataSetWrapper;

struct TVPKCacheRec {
  std::int32_t FPrimaryKeyNo = 0;
  std::int32_t FCreate_DBGUIDNo = 0;
  std::int32_t FCreate_RecNo1 = 0;
  bool operator==(const TVPKCacheRec&) const = default;
};

// The rows in the order read; looked up by position, by primary key or by global identity.
class TVPKCacheList {
public:
  void Add(const TVPKCacheRec& rec);
  // Reads every row from the current one of an open dataset whose columns are CREATE_DBGUIDNO,
  // CREATE_RECNO1 and the key, in that order (the statements of the Sync Out SQL helper), rows of
  // tableName. A null CREATE_DBGUIDNO is kept as 0, which the caller's identity check refuses.
  // Throws Exception naming the table and the row when a row has a null key or a null
  // CREATE_RECNO1: such a row has no place, and leaving it out would shift the position of every
  // later row, so that lookups by position would answer with a neighbour's identity.
  void LoadFromDataSet(TDataSetWrapper& dataSet, const QString& tableName);
  void Clear();

  qsizetype Count() const { return static_cast<qsizetype>(FItems.size()); }
  const TVPKCacheRec& Item(qsizetype index) const {
    return FItems.at(static_cast<std::size_t>(index));
  }
  // nullptr when the position is out of range.
  const TVPKCacheRec* FindByIndex(qsizetype index) const;
  const TVPKCacheRec* FindByPrimaryKey(std::int32_t primaryKeyNo) const;
  const TVPKCacheRec* FindByVPK(std::int32_t createDbGuidNo, std::int32_t createRecNo1) const;

  bool Loaded() const { return FLoaded; }
  void SetLoaded(bool value) { FLoaded = value; }

private:
  static quint64 VPKKey(std::int32_t guidNo, std::int32_t recNo) {
    return (static_cast<quint64>(static_cast<std::uint32_t>(guidNo)) << 32) |
           static_cast<std::uint32_t>(recNo);
  }

  std::vector<TVPKCacheRec> FItems;
  QHash<std::int32_t, qsizetype> FByKey;
  QHash<quint64, qsizetype> FByVPK;
  bool FLoaded = false;
};

}  // namespace qvpsync
