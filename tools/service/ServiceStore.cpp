#include "ServiceStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

std::atomic<int> ConnectionCounter{0};

QString SqlError(const QSqlError& e) {
  return e.text().trimmed();
}

// The store holds password hashes and the agency's data: its file, and the -wal and -shm files
// SQLite makes with the file's own mode, are the service user's alone whatever the umask, and a
// folder made for it too. The administrator's command line usually creates it, as root.
void MakePrivateSqliteFile(const QString& path) {
  const QFileInfo info(path);
  QStringList missing;
  for (QDir dir = info.absoluteDir(); !dir.exists(); dir.setPath(QFileInfo(dir.path()).path()))
    missing.prepend(dir.path());
  for (const QString& dir : missing) {
    const QByteArray name = QFile::encodeName(dir);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
      throw EStoreError(u"The store's folder %1 cannot be made: %2"_s.arg(
          dir, QString::fromLocal8Bit(std::strerror(errno))));
    ::chmod(name.constData(), 0700);
  }
  const QByteArray file = QFile::encodeName(info.absoluteFilePath());
  // Made here only when missing: closing a descriptor of a file that this process's SQLite
  // connections have open would drop their locks, and another process could then take the
  // -wal and -shm files away under them.
  const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EEXIST)
    throw EStoreError(u"The store %1 cannot be made: %2"_s.arg(
        path, QString::fromLocal8Bit(std::strerror(errno))));
  if (fd >= 0)
    ::close(fd);
  // One made before with a looser mode is tightened; one of another owner is left as it is.
  for (const char* suffix : {"", "-wal", "-shm"})
    ::chmod((file + suffix).constData(), 0600);
}

}  // namespace

TServiceStore::TServiceStore(const QString& url)
    : FConnectionName(u"qvpsync-service-%1"_s.arg(++ConnectionCounter)) {
  if (url.startsWith(u"sqlite:"_s)) {
    const QString path = url.mid(7);
    if (path.isEmpty())
      throw EStoreError(u"The store \"%1\" names no file."_s.arg(url));
    MakePrivateSqliteFile(path);
    FDb = QSqlDatabase::addDatabase(u"QSQLITE"_s, FConnectionName);
    FDb.setDatabaseName(path);
    FDb.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=10000"_s);
    FChunkFolder = QFileInfo(path).absoluteFilePath() + u"-chunks"_s;
    const QByteArray folder = QFile::encodeName(FChunkFolder);
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
      throw EStoreError(u"The store's chunk folder %1 cannot be made: %2"_s.arg(
          FChunkFolder, SystemErrorText(errno)));
    ::chmod(folder.constData(), 0700);
  } else if (url.startsWith(u"postgresql://"_s) || url.startsWith(u"postgres://"_s)) {
    const QUrl u(url);
    FPostgres = true;
    FDb = QSqlDatabase::addDatabase(u"QPSQL"_s, FConnectionName);
    FDb.setHostName(u.host());
    if (u.port() > 0)
      FDb.setPort(u.port());
    FDb.setUserName(u.userName(QUrl::FullyDecoded));
    FDb.setPassword(u.password(QUrl::FullyDecoded));
    FDb.setDatabaseName(u.path().mid(1));
  } else {
    // Not the text itself: it might carry a password.
    throw EStoreError(
        u"Unknown kind of store: use sqlite:PATH or postgresql://USER@HOST:PORT/DB."_s);
  }
  if (!FDb.open()) {
    const QString reason = SqlError(FDb.lastError());
    FDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnectionName);
    throw EStoreError(u"The store cannot be opened: %1"_s.arg(reason));
  }
  if (!FPostgres) {
    // A call's commit writes each page it changed whole to the log: small pages now that the
    // chunks' bytes are in their files (stores made when they were rows kept 64 KiB pages, which
    // they keep: only a new file takes the size).
    Exec(u"PRAGMA page_size=4096"_s);
    // WAL keeps readers and the writer apart; NORMAL still survives a killed process (only a
    // power cut can lose the last transactions, never corrupt the file).
    Exec(u"PRAGMA journal_mode=WAL"_s);
    Exec(u"PRAGMA synchronous=NORMAL"_s);
    // The log is copied back by CheckpointIfDue, off the calls; SQLite's own copy only stops it
    // from growing without end should that not happen: at 256 MiB, counted in the file's pages.
    const qint64 pageSize = Scalar(u"PRAGMA page_size"_s).value_or(4096).toLongLong();
    Exec(
        u"PRAGMA wal_autocheckpoint=%1"_s.arg(256 * 1024 * 1024 / std::max<qint64>(pageSize, 512)));
  }
  CreateSchema();
}

TServiceStore::~TServiceStore() {
  FDb.close();
  FDb = QSqlDatabase();
  QSqlDatabase::removeDatabase(FConnectionName);
}

QSqlQuery TServiceStore::Exec(const QString& sql, const QVariantList& values) {
  QSqlQuery q(FDb);
  q.setForwardOnly(true);
  // PostgreSQL cannot prepare DDL and pragmas: statements without values run directly.
  bool ok = false;
  if (values.isEmpty()) {
    ok = q.exec(sql);
  } else if (q.prepare(sql)) {
    for (const auto& v : values) {
      // A null text or byte array would bind as SQL NULL; the service means empty.
      if (v.typeId() == QMetaType::QString && v.toString().isNull()) {
        q.addBindValue(QString(u""_s));
      } else if (v.typeId() == QMetaType::QByteArray && v.toByteArray().isNull()) {
        q.addBindValue(QByteArray(""));
      } else {
        if (v.typeId() == QMetaType::QByteArray)
          FLoggedBytes += v.toByteArray().size();
        q.addBindValue(v);
      }
    }
    ok = q.exec();
  }
  if (!ok)
    throw EStoreError(u"Store statement failed: %1 (%2)"_s.arg(SqlError(q.lastError()), sql));
  return q;
}

void TServiceStore::CheckpointIfDue() {
  if (FPostgres || FLoggedBytes < CheckpointBytes)
    return;
  FLoggedBytes = 0;
  // PASSIVE: copies what no reader still needs and waits for nobody; what is left is copied
  // the next time.
  Exec(u"PRAGMA wal_checkpoint(PASSIVE)"_s);
}

std::optional<QVariant> TServiceStore::Scalar(const QString& sql, const QVariantList& values) {
  QSqlQuery q = Exec(sql, values);
  if (!q.next())
    return std::nullopt;
  return q.value(0);
}

void TServiceStore::Probe() {
  Scalar(u"SELECT value FROM counters WHERE name = 'log_no'"_s);
}

qint64 TServiceStore::NextNumber(const QString& counter) {
  // One statement, so two instances never get the same number.
  const auto value =
      Scalar(u"UPDATE counters SET value = value + 1 WHERE name = ? RETURNING value"_s, {counter});
  if (!value)
    throw EStoreError(u"Unknown counter %1."_s.arg(counter));
  return value->toLongLong();
}

QString TServiceStore::ChunkFilePath(qint64 downloadNo) const {
  return FChunkFolder + u'/' + QString::number(downloadNo);
}

void TServiceStore::PutChunk(qint64 downloadNo, int chunkNo, qint64 offset, const QString& name,
                             const QByteArray& data) {
  const QString upsert =
      u"INSERT INTO chunks (download_no, chunk_no, name, data, bytes) VALUES (?, ?, ?, ?, ?)"
      " ON CONFLICT (download_no, chunk_no) DO UPDATE SET name = excluded.name,"
      " data = excluded.data, bytes = excluded.bytes"_s;
  if (FChunkFolder.isEmpty()) {
    Exec(upsert, {downloadNo, chunkNo, name, data, qint64(data.size())});
    return;
  }
  // The bytes first: a row never names bytes that are not there. A process killed in between
  // leaves bytes without a row, which the client's repeat of the unanswered call overwrites.
  // Made here with the file's mode: the file-system layer opens only existing files.
  const QString path = ChunkFilePath(downloadNo);
  const TFileDescriptor fd(
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (fd.Get() < 0)
    throw EStoreError(
        u"The chunk file %1 cannot be opened: %2"_s.arg(path, SystemErrorText(errno)));
  if (const int error = FileSystem().Write(fd.Get(), data.constData(), data.size(), offset))
    throw EStoreError(
        u"The chunk file %1 cannot be written: %2"_s.arg(path, SystemErrorText(error)));
  FUnsynced.append({downloadNo, offset, data.size()});
  Exec(upsert, {downloadNo, chunkNo, name, QByteArray(""), qint64(data.size())});
}

std::optional<TServiceStore::TChunk> TServiceStore::GetChunk(qint64 downloadNo, int chunkNo,
                                                             qint64 offset) {
  QSqlQuery q =
      Exec(u"SELECT name, bytes, data FROM chunks WHERE download_no = ? AND chunk_no = ?"_s,
           {downloadNo, chunkNo});
  if (!q.next())
    return std::nullopt;
  TChunk chunk{q.value(0).toString(), {}};
  // A row of an earlier version, or of PostgreSQL, holds its bytes.
  if (FChunkFolder.isEmpty() || q.value(1).isNull()) {
    chunk.Data = q.value(2).toByteArray();
    return chunk;
  }
  const qint64 size = q.value(1).toLongLong();
  const QString path = ChunkFilePath(downloadNo);
  IFileSystem& files = FileSystem();
  TFileDescriptor fd;
  if (const int error = files.Open(path, O_RDONLY, fd))
    throw EStoreError(
        u"The chunk file %1 cannot be opened: %2"_s.arg(path, SystemErrorText(error)));
  chunk.Data.resize(size);
  for (qint64 done = 0; done < size;) {
    qint64 got = 0;
    if (const int error =
            files.Read(fd.Get(), chunk.Data.data() + done, size - done, offset + done, got))
      throw EStoreError(
          u"The chunk file %1 cannot be read: %2"_s.arg(path, SystemErrorText(error)));
    if (got == 0)
      throw EStoreError(u"The chunk file %1 ends before chunk %2 (%3 bytes from %4)."_s.arg(path)
                            .arg(chunkNo)
                            .arg(size)
                            .arg(offset));
    done += got;
  }
  return chunk;
}

void TServiceStore::StartChunkWriteback() {
  // A file dropped meanwhile has nothing left to write; a failure here shows at the sync.
  for (const TWritten& w : std::exchange(FUnsynced, {})) {
    TFileDescriptor fd;
    if (FileSystem().Open(ChunkFilePath(w.DownloadNo), O_RDONLY, fd) == 0)
      ::sync_file_range(fd.Get(), w.Offset, w.Bytes, SYNC_FILE_RANGE_WRITE);
  }
}

std::pair<qint64, qint64> TServiceStore::ChunkTotals(qint64 downloadNo) {
  QSqlQuery q = Exec(
      u"SELECT COUNT(*), COALESCE(SUM(COALESCE(bytes, LENGTH(data))), 0) FROM chunks"
      " WHERE download_no = ?"_s,
      {downloadNo});
  q.next();
  return {q.value(0).toLongLong(), q.value(1).toLongLong()};
}

void TServiceStore::SyncChunks(qint64 downloadNo) {
  if (FChunkFolder.isEmpty())
    return;
  const QString path = ChunkFilePath(downloadNo);
  IFileSystem& files = FileSystem();
  TFileDescriptor file;
  int error = files.Open(path, O_RDONLY, file);
  // No file: the chunks, if any, are rows of an earlier version, synced with the log.
  if (error == ENOENT)
    return;
  if (error == 0)
    error = files.Sync(file.Get());
  if (error == 0)
    error = files.SyncParentDirectory(path);
  if (error != 0)
    throw EStoreError(
        u"The chunk file %1 cannot be put on the disk: %2"_s.arg(path, SystemErrorText(error)));
}

void TServiceStore::DropChunks(const QString& selectDownloadNos, const QVariantList& values) {
  QList<qint64> dropped;
  if (!FChunkFolder.isEmpty()) {
    QSqlQuery q = Exec(selectDownloadNos, values);
    while (q.next())
      dropped << q.value(0).toLongLong();
  }
  Exec(u"DELETE FROM chunks WHERE download_no IN ("_s + selectDownloadNos + u")"_s, values);
  RemoveChunkFilesAfterCommit(dropped);
}

void TServiceStore::RemoveChunkFilesAfterCommit(const QList<qint64>& downloadNos) {
  if (FInTransaction)
    FDroppedChunkFiles << downloadNos;
  else
    RemoveChunkFiles(downloadNos);
}

void TServiceStore::RemoveChunkFiles(const QList<qint64>& downloadNos) {
  // A file that cannot go now is an orphan the next purge removes.
  for (qint64 no : downloadNos)
    FileSystem().Remove(ChunkFilePath(no));
}

int TServiceStore::RemoveOrphanChunkFiles() {
  if (FChunkFolder.isEmpty())
    return 0;
  QList<qint64> orphans;
  const QStringList names = QDir(FChunkFolder).entryList(QDir::Files);
  for (const QString& name : names) {
    bool number = false;
    const qint64 no = name.toLongLong(&number);
    if (number && !Scalar(u"SELECT 1 FROM transfers WHERE download_no = ?"_s, {no}))
      orphans << no;
  }
  // Inside a transaction a transfer may be gone only until a rollback brings it back.
  RemoveChunkFilesAfterCommit(orphans);
  return int(orphans.size());
}

void TServiceStore::CreateSchema() {
  const QString blob = FPostgres ? u"BYTEA"_s : u"BLOB"_s;
  const QStringList ddl = {
      u"CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value BIGINT NOT NULL)"_s,
      u"CREATE TABLE IF NOT EXISTS users (name TEXT PRIMARY KEY, description TEXT NOT NULL,"
      " password_hash TEXT NOT NULL, client_no INTEGER NOT NULL UNIQUE)"_s,
      u"CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, user_name TEXT NOT NULL,"
      " expires_at BIGINT NOT NULL, created_at BIGINT NOT NULL DEFAULT 0,"
      " ends_at BIGINT NOT NULL DEFAULT 0)"_s,
      u"CREATE TABLE IF NOT EXISTS databases (guid TEXT PRIMARY KEY, description TEXT NOT NULL,"
      " primary_guid TEXT NOT NULL, path_no INTEGER NOT NULL, guid_number INTEGER NOT NULL,"
      " exe_version TEXT NOT NULL, registered_at BIGINT NOT NULL)"_s,
      u"CREATE TABLE IF NOT EXISTS user_databases (user_name TEXT NOT NULL, guid TEXT NOT NULL,"
      " PRIMARY KEY (user_name, guid))"_s,
      u"CREATE TABLE IF NOT EXISTS requests (request_no BIGINT PRIMARY KEY, kind INTEGER NOT NULL,"
      " to_guid TEXT NOT NULL, from_guid TEXT NOT NULL, plx_version TEXT NOT NULL, qvp_version TEXT NOT NULL,"
      " exe_version TEXT NOT NULL, sync_db_version INTEGER NOT NULL, file_version INTEGER NOT NULL,"
      " start_no INTEGER NOT NULL, state INTEGER NOT NULL, reason TEXT NOT NULL, created_at BIGINT NOT NULL,"
      " closed_at BIGINT)"_s,
      u"CREATE TABLE IF NOT EXISTS transfers (download_no BIGINT PRIMARY KEY, request_no BIGINT NOT NULL,"
      " from_guid TEXT NOT NULL, to_guid TEXT NOT NULL, plx_version TEXT NOT NULL, qvp_version TEXT NOT NULL,"
      " sync_db_version INTEGER NOT NULL, file_version INTEGER NOT NULL, start_no INTEGER NOT NULL,"
      " end_no INTEGER NOT NULL, file_size BIGINT NOT NULL, chunk_size INTEGER NOT NULL,"
      " total_chunks INTEGER NOT NULL, file_name TEXT NOT NULL, exe_file_version TEXT NOT NULL,"
      " state INTEGER NOT NULL, created_at BIGINT NOT NULL, closed_at BIGINT,"
      " user_name TEXT NOT NULL DEFAULT '')"_s,
      u"CREATE TABLE IF NOT EXISTS chunks (download_no BIGINT NOT NULL, chunk_no INTEGER NOT NULL,"
      " name TEXT NOT NULL, data "_s +
          blob + u" NOT NULL, PRIMARY KEY (download_no, chunk_no))"_s,
      u"CREATE TABLE IF NOT EXISTS init_requests (rec_no BIGINT PRIMARY KEY, user_name TEXT NOT NULL,"
      " path_no INTEGER NOT NULL, remote_client_no INTEGER NOT NULL, client_guid TEXT NOT NULL,"
      " to_guid TEXT NOT NULL, from_guid_no INTEGER NOT NULL, status INTEGER NOT NULL,"
      " created_at BIGINT NOT NULL)"_s,
      u"CREATE TABLE IF NOT EXISTS service_log (log_no BIGINT PRIMARY KEY, at BIGINT NOT NULL,"
      " user_name TEXT NOT NULL, log_id TEXT NOT NULL, log_type TEXT NOT NULL, description TEXT NOT NULL,"
      " from_guid TEXT NOT NULL, to_guid TEXT NOT NULL)"_s,
      u"CREATE TABLE IF NOT EXISTS unresolved (guid TEXT PRIMARY KEY, new_count INTEGER NOT NULL,"
      " current_count INTEGER NOT NULL, updated_at BIGINT NOT NULL)"_s,
      // The status page's administrators and their browser sessions (only a hash of the
      // cookie is kept, so reading the store gives no session away).
      u"CREATE TABLE IF NOT EXISTS admins (name TEXT PRIMARY KEY, password_hash TEXT NOT NULL)"_s,
      u"CREATE TABLE IF NOT EXISTS admin_sessions (id_hash TEXT PRIMARY KEY, admin_name TEXT NOT NULL,"
      " csrf TEXT NOT NULL, created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, ends_at BIGINT NOT NULL)"_s,
      // Per registered database (upper-case GUID): its last contact, the last file it sent and
      // the last it applied, its last logged error.
      u"CREATE TABLE IF NOT EXISTS site_status (guid TEXT PRIMARY KEY,"
      " last_contact BIGINT NOT NULL DEFAULT 0,"
      " sent_at BIGINT NOT NULL DEFAULT 0, sent_name TEXT NOT NULL DEFAULT '',"
      " sent_bytes BIGINT NOT NULL DEFAULT 0, sent_partner TEXT NOT NULL DEFAULT '',"
      " fetched_at BIGINT NOT NULL DEFAULT 0, fetched_name TEXT NOT NULL DEFAULT '',"
      " fetched_bytes BIGINT NOT NULL DEFAULT 0, fetched_partner TEXT NOT NULL DEFAULT '',"
      " error_at BIGINT NOT NULL DEFAULT 0, error_text TEXT NOT NULL DEFAULT '')"_s,
      // Per database and hour: the files waiting for it (the last sample of the hour) and the
      // bytes it moved.
      u"CREATE TABLE IF NOT EXISTS history (guid TEXT NOT NULL, hour BIGINT NOT NULL,"
      " waiting_files BIGINT NOT NULL DEFAULT 0, waiting_bytes BIGINT NOT NULL DEFAULT 0,"
      " bytes_up BIGINT NOT NULL DEFAULT 0, bytes_down BIGINT NOT NULL DEFAULT 0,"
      " PRIMARY KEY (guid, hour))"_s,
      u"CREATE INDEX IF NOT EXISTS transfers_pair ON transfers (to_guid, from_guid, state)"_s,
      u"CREATE INDEX IF NOT EXISTS requests_pair ON requests (from_guid, to_guid, state)"_s,
  };
  TTransaction t(*this);
  for (const auto& sql : ddl)
    Exec(sql);
  // Columns added since the first release, for stores made before (a session without an end
  // ends at once: its program logs in again by itself).
  AddColumn(u"sessions"_s, u"created_at"_s, u"BIGINT NOT NULL DEFAULT 0"_s);
  AddColumn(u"sessions"_s, u"ends_at"_s, u"BIGINT NOT NULL DEFAULT 0"_s);
  AddColumn(u"transfers"_s, u"user_name"_s, u"TEXT NOT NULL DEFAULT ''"_s);
  // A chunk's length; its bytes then are in the chunk file (SQLite). Null: in the row.
  AddColumn(u"chunks"_s, u"bytes"_s, u"BIGINT"_s);
  Exec(u"CREATE INDEX IF NOT EXISTS transfers_user ON transfers (user_name, state)"_s);
  Exec(u"CREATE INDEX IF NOT EXISTS service_log_at ON service_log (at)"_s);
  for (const auto& counter :
       {u"download_no"_s, u"request_no"_s, u"rec_no"_s, u"log_no"_s, u"client_no"_s}) {
    Exec(u"INSERT INTO counters (name, value) VALUES (?, 0) ON CONFLICT (name) DO NOTHING"_s,
         {counter});
  }
  t.Commit();
}

void TServiceStore::AddColumn(const QString& table, const QString& column,
                              const QString& declaration) {
  if (FPostgres) {
    Exec(u"ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2 %3"_s.arg(table, column, declaration));
    return;
  }
  QSqlQuery info = Exec(u"PRAGMA table_info(%1)"_s.arg(table));
  while (info.next()) {
    if (info.value(1).toString() == column)
      return;
  }
  Exec(u"ALTER TABLE %1 ADD COLUMN %2 %3"_s.arg(table, column, declaration));
}

TServiceStore::TTransaction::TTransaction(TServiceStore& store) : FStore(store) {
  FStore.FDroppedChunkFiles.clear();
  if (FStore.FPostgres) {
    if (!FStore.FDb.transaction())
      throw EStoreError(
          u"A store transaction cannot start: %1"_s.arg(SqlError(FStore.FDb.lastError())));
    FStore.FInTransaction = true;
    return;
  }
  // Several connections share the file. A deferred transaction that reads and then writes fails
  // at once when another wrote in between; one that takes the write lock first waits its turn.
  QSqlQuery begin(FStore.FDb);
  if (!begin.exec(u"BEGIN IMMEDIATE"_s))
    throw EStoreError(u"A store transaction cannot start: %1"_s.arg(SqlError(begin.lastError())));
  FStore.FInTransaction = true;
}

TServiceStore::TTransaction::~TTransaction() {
  if (!FOpen)
    return;
  FStore.FDb.rollback();
  FStore.FInTransaction = false;
  FStore.FDroppedChunkFiles.clear();
}

void TServiceStore::TTransaction::Commit() {
  if (!FStore.FDb.commit())
    throw EStoreError(
        u"A store transaction cannot commit: %1"_s.arg(SqlError(FStore.FDb.lastError())));
  FOpen = false;
  FStore.FInTransaction = false;
  FStore.RemoveChunkFiles(std::exchange(FStore.FDroppedChunkFiles, {}));
}

}  // namespace qvpsync
