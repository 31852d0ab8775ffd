// What qvpsync-service spends per call outside the SOAP codec, on an SQLite store in a temporary
// directory: one 512 KiB chunk written and read back, each in its own transaction as the service
// does (the bytes in the chunk file, or, as before, in the row), and the password check of one
// Login (the slow hash, on purpose).

#include <QByteArray>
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

// The way chunks were kept before the chunk files, for comparison.
const QString InsertChunkRow =
    u"INSERT INTO chunks (download_no, chunk_no, name, data) VALUES (?, ?, ?, ?)"
    " ON CONFLICT (download_no, chunk_no) DO UPDATE SET name = excluded.name, data = excluded.data"_s;

// Arg: 1 the chunk file, 0 the row.
void BM_SqliteChunkWrite(benchmark::State& state) {
  QTemporaryDir dir;
  TServiceStore store(u"sqlite:"_s + dir.filePath(u"s.db"_s));
  const QByteArray data = TransferChunk();
  int n = 0;
  for (auto _ : state) {
    TServiceStore::TTransaction t(store);
    ++n;
    if (state.range(0))
      store.PutChunk(1, n, qint64(n - 1) * ChunkBytes, u"F._1"_s, data);
    else
      store.Exec(InsertChunkRow, {1, n, u"F._1"_s, data});
    t.Commit();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * ChunkBytes);
}
BENCHMARK(BM_SqliteChunkWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SqliteChunkRead(benchmark::State& state) {
  QTemporaryDir dir;
  TServiceStore store(u"sqlite:"_s + dir.filePath(u"s.db"_s));
  const QByteArray data = TransferChunk();
  constexpr int Chunks = 64;
  for (int n = 1; n <= Chunks; ++n) {
    if (state.range(0))
      store.PutChunk(1, n, qint64(n - 1) * ChunkBytes, u"F._1"_s, data);
    else
      store.Exec(InsertChunkRow, {1, n, u"F._1"_s, data});
  }
  int n = 0;
  for (auto _ : state) {
    TServiceStore::TTransaction t(store);
    const int chunk = n++ % Chunks + 1;
    benchmark::DoNotOptimize(store.GetChunk(1, chunk, qint64(chunk - 1) * ChunkBytes));
    t.Commit();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * ChunkBytes);
}
BENCHMARK(BM_SqliteChunkRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of Login: one core does 1 / (this time) logins a second, whatever else is fast.
void BM_LoginPasswordCheck(benchmark::State& state) {
  const QString stored = HashPassword(u"bpw"_s, TServiceConfig().PasswordIterations);
  for (auto _ : state)
    benchmark::DoNotOptimize(VerifyPassword(u"bpw"_s, stored));
}
BENCHMARK(BM_LoginPasswordCheck)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
