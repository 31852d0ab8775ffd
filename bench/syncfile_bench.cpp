// Sync stream throughput: records written through buffered table writers under a run budget, and
// a whole stream read back with read-ahead.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "syncfile/SyncRecordBlocks.h"
#include "syncfile/SyncStreamDocument.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncStreamWriter.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvpsync;

namespace {

TSyncStreamTableDef Table() {
  TSyncStreamTableDef table;
  table.TableName = u"PROFILE"_s;
  table.PrimaryKeys = {u"PROFILENO"_s};
  table.Fields = {{u"PROFILENO"_s, 3, 0, {}}, {u"NAME"_s, 1, 60, {}}, {u"BALANCE"_s, 7, 0, {}},
                  {u"SYNCMODDATETIME"_s, 11, 0, {}}, {u"NOTES"_s, 16, 0, {}}};
  return table;
}

QByteArray Block(const TSyncStreamTableDef& table, int i) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  TSyncStreamWriter writer(&buffer);
  WriteDataBlock(writer, table,
                 {TSyncValue::FromInteger(i), TSyncValue::FromString(u"Customer name %1"_s.arg(i)),
                  TSyncValue::FromCurrency(i * 10000LL), TSyncValue::FromDateTime(45000.5 + i),
                  TSyncValue::FromBytes(16, QByteArray(200, 'n'))},
                 TSyncModDateTimeMode::AsInStream);
  return bytes;
}

void BM_WriteRecordsBuffered(benchmark::State& state) {
  const TSyncStreamTableDef table = Table();
  const QByteArray block = Block(table, 1);
  QTemporaryDir dir;
  for (auto _ : state) {
    QFile file(dir.filePath(u"records.tmp"_s));
    file.open(QIODevice::ReadWrite | QIODevice::Truncate);
    TSyncStreamWriter writer(&file);
    TSyncBufferBudget budget(state.range(0), [&writer] { writer.FlushBuffer(); });
    writer.SetOnSizeChange(budget.Handler());
    for (int i = 0; i < 10000; ++i) {
      writer.WriteRecord(i, table.TableName, TOpType::sfopInsert, false, block);
    }
    writer.FlushBuffer();
  }
  state.SetBytesProcessed(state.iterations() * 10000 * (block.size() + 30));
}
BENCHMARK(BM_WriteRecordsBuffered)->Arg(0)->Arg(64 * 1024)->Arg(TSyncBufferBudget::DefaultBufferSize);

void BM_ReadStream(benchmark::State& state) {
  const TSyncStreamTableDef table = Table();
  TSyncStreamDocument document;
  document.Tables = {table};
  for (int i = 0; i < 10000; ++i) {
    TSyncStreamRecord record;
    record.LogNo = i;
    record.TableName = table.TableName;
    record.OpByte = 1;
    record.Block = Block(table, i);
    document.Records.append(record);
  }
  QTemporaryDir dir;
  QFile file(dir.filePath(u"stream.tmp"_s));
  file.open(QIODevice::ReadWrite | QIODevice::Truncate);
  {
    TSyncStreamWriter writer(&file);
    writer.SetBufferStreamEnabled(false);
    document.WriteTo(writer);
    writer.FlushBuffer();
  }
  for (auto _ : state) {
    file.seek(0);
    TSyncStreamReader reader(&file, false, state.range(0));
    const TSyncStreamDocument read = TSyncStreamDocument::ReadFrom(reader);
    for (const TSyncStreamRecord& record : read.Records) {
      benchmark::DoNotOptimize(DecodeRecordBlock(record, &read.Tables[0]));
    }
  }
  state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_ReadStream)->Arg(-1)->Arg(0)->Arg(64 * 1024);

}  // namespace

BENCHMARK_MAIN();
