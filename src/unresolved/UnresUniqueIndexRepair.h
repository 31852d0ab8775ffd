#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace qvpsync {

class TBaseLog;
class TSyncBaseDB;
class TSyncDMFactoryBase;
class TSyncInApplier;
class TSyncInTable;
class TSyncMetaData;
struct TUnresolvedEntry;

// Solves what retrying cannot: payments and invoices whose check numbers or invoice numbers were
// exchanged at another database, so that every incoming value is still held here by another
// record and each update collides with the unique index (PAYMENT_UNIQUECHECKNO on CHECKNO,
// INVOICE_UNIQUEINVNUM on INVOICENUMBER). It finds the closed exchange cycles among the waiting
// entries whose reason names the index and moves the local values through free temporary numbers
// above 1073741823 to the incoming ones; the retry then applies the entries.
//
// Each index is repaired under its own savepoint: when one fails (a type it cannot number, no free
// temporaries below 2^31, a statement refused), its changes are undone, a warning names the index
// and the reason, and the other index is still repaired. Works in the caller's transaction.
class TUnresUniqueIndexRepair {
public:
  // Reads an entry's data into the table's insert cache; false when the record does not load.
  using TRecordLoader = std::function<bool(TSyncInTable&, const TUnresolvedEntry&)>;

  TUnresUniqueIndexRepair(TSyncInApplier& applier, TSyncDMFactoryBase& factory,
                          TSyncMetaData& metaData, TSyncBaseDB& db, TBaseLog* log);

  // The tables whose entries call for the repair (INVOICE 29, PAYMENT 31).
  static QList<int> TableIds() { return {29, 31}; }

  // Repairs both indexes from the active entries (all of the agency, in number order). Returns the
  // number of local records that took their incoming value.
  int Run(const QList<TUnresolvedEntry>& entries, const TRecordLoader& load);

private:
  struct TIndexRule;
  int Repair(const TIndexRule& rule, const QList<TUnresolvedEntry>& entries,
             const TRecordLoader& load);
  void Exec(const QString& sql);

  TSyncInApplier& FApplier;
  TSyncDMFactoryBase& FFactory;
  TSyncMetaData& FMetaData;
  TSyncBaseDB& FDB;
  TBaseLog* FLog;
};

}  // namespace qvpsync
