#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "base/SyncBase.h"

namespace qvpsync {

// Base of every SQL helper: a small object whose operations each replace the content of a list of
// text lines with one statement (a few append; their contracts say so). Helpers never touch a
// database. Values that vary per execution are named parameters (":NAME", the name equal to the
// column name); table and column names that vary are spliced into the text; text values spliced
// into a statement are quoted with inner quotes doubled (QuotedStr).
//
// The database kinds differ in a few recurring spellings: the current time, the next value of a
// log table's key generator and the index-avoiding "+0". Each kind's helpers supply them
// (TIBSQLKind, TOraSQLKind); everything else is written once in the subject's base class and a
// kind overrides only the statements that differ.
class TBaseSQLHelper : public TCustomSync {
public:
  explicit TBaseSQLHelper(TCustomSync* aParent);
  QString GetActionName() const override;

  // 'text' with every ' doubled.
  static QString QuotedStr(const QString& text);
  // The numbers joined by "," (the list of an IN clause).
  static QString JoinNumbers(const QList<int>& numbers);
  // Throws EDeveloperException unless 1 <= count <= 3 (an identity has at most three keys).
  static void CheckKeyCount(int count);

protected:
  // The current time as an SQL value ('Now' / SYSTIMESTAMP).
  virtual QString CurrentTimeSQL() const = 0;
  // The next value of a generator (sequence) inside a VALUES list.
  virtual QString NextKeySQL(const QString& generator) const = 0;
  // The column written so that the optimizer does not use its index (InterBase: "column+0").
  virtual QString NoIndex(const QString& column) const = 0;
  // Two columns read with the row: <name>LENGTH, the blob's length in bytes (null for a null
  // blob), and <name>HEAD, the blob's bytes as stored when its length is `bytes` or less (null
  // otherwise). A blob that short then costs no requests of its own; a longer one sends nothing
  // extra. Empty where the kind has no such spelling: the blob itself is read.
  virtual QString BlobHeadColumns(const QString& column, const QString& name, int bytes) const = 0;
  // Whether the kind runs several statements as one request (EXECUTE BLOCK).
  virtual bool HasExecuteBlock() const { return false; }

  // "AGENCY_LINKNO=:AGENCY_LINKNO", with an optional table alias ("UR.").
  static QString Agency(const QString& alias = QString());
  // INSERT INTO table (columns) VALUES (...): each value is ":column" unless given in values.
  static QStringList InsertStatement(const QString& table, const QStringList& columns,
                                     const QHash<QString, QString>& values);
};

}  // namespace qvpsync
