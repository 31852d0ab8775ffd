/*
 * Wraps the Firebird service manager and attachment calls around a database object. Each function
 * works out the server, file name and SYSDBA login from the database's path and passwords through
 * the helpers below. It then streams a backup or restore, checks for the database or drops it, or
 * makes a private working directory. Progress goes to the TCustomSync passed in.
 */
#include "initialsync/BackupLibrary.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cstdlib>

#include "Databases/Firebird/DatabaseError.h"
#include "Databases/Firebird/FbAttachment.h"
#include "Databases/Firebird/FbBackup.h"
#include "Databases/Firebird/FbService.h"
#include "Databases/KordoIBUtils.h"
#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/SyncBase.h"
#include "platform/TempFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

const QString ServerUser = u"SYSDBA"_s;

// Splits the database path into server name, file name and connection name through
// ResolveIBProtocol; a new record is built on every call.
TKDDatabaseInfoRecIB FactsOf(const TSyncBaseDB& db) {
  TKDDatabaseInfoRecIB facts;
  ResolveIBProtocol(facts, db.DBPath());
  return facts;
}

// The server password as set, else the database password. Deliberately not ServerPassword(),
// which opens the database to learn whether it keeps its own users: the target of a restore
// must not be touched before it is known to be ours.
QString ServerPasswordOf(const TSyncBaseDB& db) {
  return db.StoredServerPassword().isEmpty() ? db.Password() : db.StoredServerPassword();
}

TFbServiceLogin LoginOf(const TSyncBaseDB& db) {
  return TFbServiceLogin{FactsOf(db).ServerName, ServerUser, ServerPasswordOf(db)};
}

}  // namespace

void ValidateBackupUtility(const TSyncBaseDB& db) {
  try {
    // Attaching and then asking for the server version proves that the login works; any
    // std::exception from either call is rethrown with the fixed message.
    const TFbServiceLogin login = LoginOf(db);
    TFbService service = TFbService::Attach(login.Server, login.UserName, login.Password);
    service.ServerVersion();
  } catch (const std::exception& e) {
    throw Exception(FormatMsg(u"Backup dll failed to load.  Reason: %1"_s, ExceptionMessage(e)));
  }
}

void BackupDatabase(const TSyncBaseDB& db, QIODevice& target, TCustomSync& status) {
  status.SetStatus(u"Database Backup In Progress ..."_s);
  // The callback gets the total bytes written so far, and integer division reports whole
  // mebibytes, e.g. 5767168 bytes shows as 5; -1 goes as the third argument.
  FbStreamBackup(LoginOf(db), FactsOf(db).FileName, target, [&](qint64 written) {
    status.SetStatus(u"Database Backup In Progress ..."_s, written / (1024 * 1024), -1);
  });
}

void RestoreDatabase(const TSyncBaseDB& db, QIODevice& source, TCustomSync& status,
                     bool& created) {
  // Static, so the pattern is compiled once per process; capture 1 is the run of non-space
  // characters after the phrase.
  static const QRegularExpression tableLine(u"restoring data for table (\\S+)"_s);
  FbStreamRestore(LoginOf(db), source, FactsOf(db).FileName, [&](const QString& line) {
    // Set from the verbose line as soon as the server reports it, so a failure thrown later still
    // leaves created true for the caller.
    if (line.contains(u"created database"_s))
      created = true;
    const QRegularExpressionMatch match = tableLine.match(line);
    if (match.hasMatch())
      status.SetStatus(FormatMsg(u"Restoring Table %1 ..."_s, match.captured(1)), 0, 100);
    else
      status.SetStatus(u"Database Restore In Progress ..."_s);
  });
  // Reached only when the restore returned without throwing; created is then true even if no
  // "created database" line was seen.
  created = true;
}

bool DatabaseExists(const TSyncBaseDB& db) {
  const TKDDatabaseInfoRecIB facts = FactsOf(db);
  try {
    // Only an I/O error for the file counts as absence; every other database error is rethrown
    // unchanged.
    TFbAttachment attachment =
        TFbAttachment::Attach({facts.DBName, ServerUser, ServerPasswordOf(db), {}});
    return true;
  } catch (const EDatabaseError& e) {
    if (e.IsIoErrorForFile())
      return false;
    throw;
  }
}

void DropRestoredDatabase(const TSyncBaseDB& db) {
  DropIBDatabase(FactsOf(db).DBName, ServerUser, ServerPasswordOf(db));
}

QString CreateTempWorkDir(const QString& prefix) {
  QString lastReason;
  // Up to 101 attempts (0 through 100). The pattern is rebuilt each time because mkdtemp
  // overwrites the six X characters in place; on success the buffer holds the created path.
  for (int attempt = 0; attempt <= 100; ++attempt) {
    QByteArray pattern = QFile::encodeName(TempFolder() + u'/' + prefix) + "XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
      return QFile::decodeName(pattern) + u'/';
    lastReason = u"Unable to create directory "_s + QFile::decodeName(pattern);
  }
  throw Exception(
      u"Error in generating temp directories after 100 retries.\r\nLast known error: "_s +
      lastReason);
}

// Rejects the empty name, "." and "..", either separator, a colon and an embedded NUL; e.g.
// "a.fbk" passes, while "..\\x" and "C:x" fail.
bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') &&
         !name.contains(u'\\') && !name.contains(u':') && !name.contains(QChar(0));
}

}  // namespace qvpsync
