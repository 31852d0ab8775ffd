#pragma once

#include <QString>
#include <QStringList>

#include "base/SyncBase.h"

namespace qvpsync {

class TSyncMetaData;
class TSyncTableDef;

// Compares two metadata objects (a cached one and a light reload) in both directions: tables,
// identities, generators, ignore lists and, when both hold table definitions, the columns.
class TSyncMetaDataValidator : public TCustomSync {
public:
  explicit TSyncMetaDataValidator(TCustomSync* aParent) : TCustomSync(aParent) {}

  QString GetActionName() const override;

  // Throws EDeveloperException "MetaData1 cannot be nil", "MetaData2 cannot be nil",
  // "MetaData2 cannot be MetaData1". With RaiseOnError the first difference is thrown as an
  // Exception with its message; otherwise the differences are collected in Errors.
  void Validate(const TSyncMetaData* metaData1, const TSyncMetaData* metaData2);

  bool RaiseOnError() const { return FRaiseOnError; }
  void SetRaiseOnError(bool value) { FRaiseOnError = value; }
  const QStringList& Errors() const { return FErrors; }

private:
  void CompareDirection(const TSyncMetaData& one, const TSyncMetaData& other);
  void CompareTables(const TSyncMetaData& oneMeta, const TSyncTableDef& one,
                     const TSyncMetaData& otherMeta, const TSyncTableDef& other);
  void CompareIgnoreLists(const TSyncMetaData& oneMeta, const TSyncTableDef& one,
                          const TSyncMetaData& otherMeta, const TSyncTableDef& other, bool encrypt);
  void CompareFields(const TSyncTableDef& one, const TSyncMetaData& otherMeta,
                     const TSyncTableDef& other);
  void Report(const QString& message);

  bool FRaiseOnError = true;
  QStringList FErrors;
};

}  // namespace qvpsync
