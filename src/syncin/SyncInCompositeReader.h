#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

#include "syncfile/StringConverter.h"
#include "syncfile/SyncRecordBlocks.h"

namespace qvpsync {

class TBaseLog;
class TDataSetFactory;
class TSyncBaseDB;
class TSyncField;
class TSyncInApplier;
class TSyncInTable;
class TSyncSQLLibrary;

// Turns a received data block into this database's values: the sender's references inside
// CONTROL, KORDO_SETTINGS and COLUMNFIELD values become local keys, category numbers of the
// more-field tables become local keys, and texts are converted from the file's encoding. One per
// run: category translations are kept for the run, misses included.
class TSyncInCompositeReader {
public:
  TSyncInCompositeReader(TSyncInApplier& applier, TDataSetFactory& factory,
                         TSyncSQLLibrary& library, TSyncBaseDB& db, TBaseLog* log);

  // The encoding of the file's texts (the header's); this side writes windows-1252.
  void SetInputEncoding(const QString& encoding);

  // Fills the table's insert cache from the block. Returns false when the record cannot be
  // applied as it stands (the reasons are added to the applier's). Throws ELogExceptionError for
  // blocks that cannot be read (32, 95, 96); the half-built row is then emptied.
  bool LoadRecord(TSyncInTable& table, const TSyncDataBlock& block);

  // A category number of a more-field key column translated to the local key; empty when it
  // cannot be translated or the column is not translated at all (`translated` says which).
  std::optional<int> TranslateMoreFieldKey(const TSyncField& field, int value, bool* translated);

private:
  struct TCategoryRow {
    int CreateDbGuidNo;
    int CreateRecNo1;
    int Key;
  };
  std::optional<int> KeyByIdentity(const QString& tableName, std::optional<int> guid,
                                   std::optional<int> recNo1);
  const QList<TCategoryRow>& CategoryRows(const QString& tableName);
  int MoreFieldsNumber(const QString& categoryTable, const TVPKPair& pair);
  QString ControlName(const TControlNameEntry& entry);
  TSyncValue ControlNumeric(TSyncInTable& table, const TControlNumericEntry& entry,
                            const std::optional<QString>& controlName, std::int32_t fieldType);
  TSyncValue KordoSettingsVendor(const TKordoSettingsVendorEntry& entry);
  TSyncValue ColumnField(const TColumnFieldEntry& entry);
  QByteArray ControlBlob(const QByteArray& blob, const QString& referencedTable);
  QString Converted(const QString& text, const QString& column);
  void Warn(const QString& text);

  TSyncInApplier& FApplier;
  TDataSetFactory& FFactory;
  TSyncSQLLibrary& FLibrary;
  TSyncBaseDB& FDB;
  TBaseLog* FLog;
  TStringConverter FConverter;
  bool FConvert = false;
  QStringList FConversionList;
  std::map<QString, QHash<int, std::optional<int>>> FMoreFieldDictionaries;
  std::map<QString, QList<TCategoryRow>> FCategoryRows;
};

}  // namespace qvpsync
