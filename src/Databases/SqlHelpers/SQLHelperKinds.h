#pragma once

#include <QString>

namespace qvpsync {

// The InterBase/Firebird spellings of the recurring differences (see TBaseSQLHelper); a helper of
// the kind derives from TIBSQLKind<subject base>.
template <class THelper>
class TIBSQLKind : public THelper {
public:
  using THelper::THelper;

protected:
  QString CurrentTimeSQL() const override { return QStringLiteral("'Now'"); }
  QString NextKeySQL(const QString& generator) const override {
    return QStringLiteral("GEN_ID(%1,1)").arg(generator);
  }
  QString NoIndex(const QString& column) const override { return column + QStringLiteral("+0"); }
  bool HasExecuteBlock() const override { return true; }
  QString BlobHeadColumns(const QString& column, const QString& name, int bytes) const override {
    // The length decides before the cast: a text blob of a multi-byte character set holds more
    // bytes than characters, and a cut by characters would not fit the octets.
    return QStringLiteral(
               "OCTET_LENGTH(%1) %2LENGTH, CASE WHEN OCTET_LENGTH(%1)<=%3 THEN CAST(%1 AS "
               "VARCHAR(%3) CHARACTER SET OCTETS) END %2HEAD")
        .arg(column, name, QString::number(bytes));
  }
};

// The Oracle spellings.
template <class THelper>
class TOraSQLKind : public THelper {
public:
  using THelper::THelper;

protected:
  QString CurrentTimeSQL() const override { return QStringLiteral("SYSTIMESTAMP"); }
  QString NextKeySQL(const QString& generator) const override {
    return generator + QStringLiteral(".NextVal");
  }
  QString NoIndex(const QString& column) const override { return column; }
  QString BlobHeadColumns(const QString&, const QString&, int) const override { return {}; }
};

}  // namespace qvpsync
