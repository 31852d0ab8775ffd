#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ServiceStore.h"
#include "support/Printers.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// A SQLite store in a fresh folder, with a transfer row for each download number a test uses.
class TServiceStoreChunkTest : public ::testing::Test {
protected:
  TServiceStoreChunkTest() : FStore(u"sqlite:"_s + FDir.filePath(u"s.db"_s)) {}

  void AddTransfer(qint64 downloadNo) {
    FStore.Exec(
        u"INSERT INTO transfers (download_no, request_no, from_guid, to_guid, plx_version, qvp_version,"
        " sync_db_version, file_version, start_no, end_no, file_size, chunk_size, total_chunks, file_name,"
        " exe_file_version, state, created_at) VALUES (?, 1, 'a', 'b', '', '', 0, 0, 0, 0, 6, 4, 2,"
        " '', '', 0, 0)"_s,
        {downloadNo});
  }
  QString ChunkFile(qint64 downloadNo) const {
    return FDir.filePath(u"s.db-chunks/"_s) + QString::number(downloadNo);
  }
  static unsigned Mode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  QByteArray Read(const QString& path) const {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir FDir;
  TServiceStore FStore;
};

// Chunks arrive in any order and repeated; their bytes land at their place in one private file
// per transfer, and read back with their names. A chunk stored in its row by an earlier version
// still reads and counts.
TEST_F(TServiceStoreChunkTest, ChunkBytesLiveInOneFileBesideTheStore) {
  AddTransfer(1);
  FStore.PutChunk(1, 2, 4, u"F._2"_s, "ef");
  FStore.PutChunk(1, 1, 0, u"F._1"_s, "xxxx");
  FStore.PutChunk(1, 1, 0, u"F._1b"_s, "abcd");  // a repeat replaces
  EXPECT_EQ(Read(ChunkFile(1)), "abcdef");
  EXPECT_EQ(Mode(ChunkFile(1)), 0600);
  EXPECT_EQ(Mode(FDir.filePath(u"s.db-chunks"_s)), 0700);
  EXPECT_EQ(FStore.ChunkTotals(1), (std::pair<qint64, qint64>{2, 6}));
  const auto first = FStore.GetChunk(1, 1, 0), second = FStore.GetChunk(1, 2, 4);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Name, u"F._1b"_s);
  EXPECT_EQ(first->Data, "abcd");
  EXPECT_EQ(second->Data, "ef");
  EXPECT_FALSE(FStore.GetChunk(1, 3, 8));
  FStore.SyncChunks(1);

  AddTransfer(2);
  FStore.Exec(u"INSERT INTO chunks (download_no, chunk_no, name, data) VALUES (2, 1, 'old', ?)"_s,
              {QByteArray("row bytes")});
  EXPECT_EQ(FStore.ChunkTotals(2), (std::pair<qint64, qint64>{1, 9}));
  EXPECT_EQ(FStore.GetChunk(2, 1, 0)->Data, "row bytes");
  FStore.SyncChunks(2);  // no file: nothing to sync

  // Bytes a row names but the file no longer has are an error, not a short chunk.
  ASSERT_TRUE(QFile::resize(ChunkFile(1), 5));
  try {
    FStore.GetChunk(1, 2, 4);
    ADD_FAILURE() << "a short chunk file was read";
  } catch (const EStoreError& e) {
    EXPECT_TRUE(e.Message().contains(ChunkFile(1))) << e.what();
  }
}

// A drop takes the file with the commit only: a rolled-back drop leaves rows and bytes as they
// were. A file whose transfer is gone (its process killed before the removal) is an orphan the
// sweep removes, also only with the commit; files of live transfers and names that are no
// download number stay.
TEST_F(TServiceStoreChunkTest, DroppedChunksLeaveWithTheCommitAndOrphansWithTheSweep) {
  for (qint64 no : {1, 2})
    AddTransfer(no);
  for (qint64 no : {1, 2, 7})
    FStore.PutChunk(no, 1, 0, u"F"_s, "abcd");
  const QString select = u"SELECT download_no FROM transfers WHERE download_no = ?"_s;
  {
    TServiceStore::TTransaction t(FStore);
    FStore.DropChunks(select, {1});
    EXPECT_TRUE(QFile::exists(ChunkFile(1)));  // not before the commit
  }
  EXPECT_TRUE(QFile::exists(ChunkFile(1)));
  EXPECT_EQ(FStore.GetChunk(1, 1, 0)->Data, "abcd");
  {
    TServiceStore::TTransaction t(FStore);
    FStore.DropChunks(select, {1});
    t.Commit();
  }
  EXPECT_FALSE(QFile::exists(ChunkFile(1)));
  EXPECT_EQ(FStore.ChunkTotals(1), (std::pair<qint64, qint64>{0, 0}));
  EXPECT_EQ(FStore.GetChunk(2, 1, 0)->Data, "abcd");

  QFile other(FDir.filePath(u"s.db-chunks/notes"_s));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();
  {
    // A transfer deleted in a transaction that rolls back is no orphan after all.
    TServiceStore::TTransaction t(FStore);
    FStore.Exec(u"DELETE FROM transfers WHERE download_no = 2"_s);
    EXPECT_EQ(FStore.RemoveOrphanChunkFiles(), 2);
  }
  EXPECT_TRUE(QFile::exists(ChunkFile(2)));
  EXPECT_TRUE(QFile::exists(ChunkFile(7)));
  EXPECT_EQ(FStore.RemoveOrphanChunkFiles(), 1);
  EXPECT_FALSE(QFile::exists(ChunkFile(7)));
  EXPECT_TRUE(QFile::exists(ChunkFile(2)));
  EXPECT_TRUE(other.exists());
}

}  // namespace
}  // namespace qvpsync::test
