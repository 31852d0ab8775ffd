// What qvpsync-service spends per call outside the SOAP codec, on an SQLite store in a temporary
// directory: one 512 KiB chunk written and read back, each in its own transaction as the service
// does, and the password check of one Login (the slow hash, on purpose).

#include <QByteArray>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "PasswordHash.h"
#include "ServiceConfig.h"
#include "ServiceStore.h"
#include "TransferChunk.h"

using namespace qvpsync;
using namespace Qt::Literals::StringLiterals;

using bench::ChunkBytes;
using bench::TransferChunk;

namespace {

const QString InsertChunk =
    u"INSERT INTO chunks (download_no, chunk_no, name, data) VALUES (?, ?, ?, ?)"
    " ON CONFLICT (download_no, chunk_no) DO UPDATE SET name = excluded.name, data = excluded.data"_s;

void BM_SqliteChunkWrite(benchmark::State& state) {
  QTemporaryDir dir;
  TServiceStore store(u"sqlite:"_s + dir.filePath(u"s.db"_s));
  const QByteArray data = TransferChunk();
  int n = 0;
  for (auto _ : state) {
    TServiceStore::TTransaction t(store);
    store.Exec(InsertChunk, {1, ++n, u"F._1"_s, data});
    t.Commit();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * ChunkBytes);
}
BENCHMARK(BM_SqliteChunkWrite)->Unit(benchmark::kMillisecond);

void BM_SqliteChunkRead(benchmark::State& state) {
  QTemporaryDir dir;
  TServiceStore store(u"sqlite:"_s + dir.filePath(u"s.db"_s));
  const QByteArray data = TransferChunk();
  constexpr int Chunks = 64;
  for (int n = 1; n <= Chunks; ++n)
    store.Exec(InsertChunk, {1, n, u"F._1"_s, data});
  int n = 0;
  for (auto _ : state) {
    TServiceStore::TTransaction t(store);
    QSqlQuery q =
        store.Exec(u"SELECT data, name FROM chunks WHERE download_no = ? AND chunk_no = ?"_s,
                   {1, n++ % Chunks + 1});
    q.next();
    benchmark::DoNotOptimize(q.value(0).toByteArray());
    t.Commit();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * ChunkBytes);
}
BENCHMARK(BM_SqliteChunkRead)->Unit(benchmark::kMillisecond);

// The floor of Login: one core does 1 / (this time) logins a second, whatever else is fast.
void BM_LoginPasswordCheck(benchmark::State& state) {
  const QString stored = HashPassword(u"bpw"_s, TServiceConfig().PasswordIterations);
  for (auto _ : state)
    benchmark::DoNotOptimize(VerifyPassword(u"bpw"_s, stored));
}
BENCHMARK(BM_LoginPasswordCheck)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
