#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "Databases/Firebird/FbAttachment.h"

namespace qvpsync::test {

// One database of a test's synchronization group on the local server, reached as SYSDBA for
// set-up and checks, and as the CRM user AGENT1 for the users' own edits.
class TSyncSite {
public:
  explicit TSyncSite(QString path);
  const QString& Path() const { return FPath; }

  // One statement in its own committed transaction.
  void Exec(const QString& sql);
  // Every row of a query, columns trimmed and joined by '|', null as "<null>".
  QStringList Rows(const QString& sql);
  // Statements of the user AGENT1, each committed on its own, so the triggers stamp and log them.
  // With an agency (a centralized database), each runs in a transaction that the CRM announced
  // for that agency and user first.
  void AsAgent(const QStringList& statements, std::optional<int> agency = std::nullopt);
  // Statements in one transaction as the program's own change, which the triggers neither stamp
  // nor log: the rows keep exactly the values given.
  void AsProgram(const QStringList& statements);
  // Drops the SYSDBA attachment (before the program works on the database).
  void Close() { FAttachment.reset(); }

private:
  TFbAttachment& Attachment();

  QString FPath;
  std::unique_ptr<TFbAttachment> FAttachment;
};

// A sync file a run left in a directory, and the identity text it is addressed to (the receiver
// its archive comment names).
struct TOutgoingFile {
  QString Name;
  QString Path;
  QString ToGuid;
};
// The sync files (*.tsf) of a directory, by name.
QList<TOutgoingFile> OutgoingFiles(const QString& dir);

}  // namespace qvpsync::test
