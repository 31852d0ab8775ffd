// Sync stream and sync file throughput.
//
// Stream: records written through buffered table writers under a run budget, a whole stream read
// back with read-ahead, and a realistic run of 200,000 records (mixed field types, one in ten a
// blob record) written and read back with the default buffer size.
//
// Sync file: the realistic stream (about 100 MB) packed into a sync file and unpacked the way
// Sync In does, side by side with zlib's own deflate and inflate at level 6 on the same bytes
// (the floor: packing cannot beat deflate) and with libzip without encryption. After the runs
// the ratios to the zlib figures are printed, and the floors: zlib's figure plus the CRC-32 of the
// content and the traditional cipher over the deflated bytes, timed alone. bench/zip_compare.sh
// times the same packing against the zip and unzip commands.
//
// Extra modes for that script (no benchmark runs):
//   --make-stream FILE     writes the realistic stream
//   --pack STREAM ZIP      packs a stream into a sync file
//   --unpack ZIP DIR       unpacks a sync file into DIR
// QVPSYNC_BENCH_DIR names the directory for the scratch files (default: the system's temp dir).

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <zip.h>
#include <zlib.h>

#include "base/Exception.h"
#include "syncfile/SyncFileComment.h"
#include "syncfile/SyncRecordBlocks.h"
#include "syncfile/SyncStreamDocument.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncStreamWriter.h"
#include "syncfile/SyncZipper.h"
#include "syncfile/ZipCrypto.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvpsync;
using namespace qvpsync::FieldType;

namespace {

TSyncStreamTableDef Table() {
  TSyncStreamTableDef table;
  table.TableName = u"PROFILE"_s;
  table.PrimaryKeys = {u"PROFILENO"_s};
  table.Fields = {{u"PROFILENO"_s, 3, 0, {}},
                  {u"NAME"_s, 1, 60, {}},
                  {u"BALANCE"_s, 7, 0, {}},
                  {u"SYNCMODDATETIME"_s, 11, 0, {}},
                  {u"NOTES"_s, 16, 0, {}}};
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

// Writes 10,000 copies of one block into a file that is truncated on each iteration, so every pass
// measures the same amount of writing. The argument sets the buffer budget: 0, 64 KiB or the
// default size. The budget receives the writer's size changes through SetOnSizeChange, and its
// callback flushes the writer's buffer.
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
    // Writes out whatever is still buffered, so each iteration puts all 10,000 records into the
    // file before the QFile goes out of scope.
    writer.FlushBuffer();
  }
  // An estimate that counts each record as its block plus a fixed 30 bytes, not the file's
  // measured size.
  state.SetBytesProcessed(state.iterations() * 10000 * (block.size() + 30));
}
BENCHMARK(BM_WriteRecordsBuffered)
    ->Arg(0)
    ->Arg(64 * 1024)
    ->Arg(TSyncBufferBudget::DefaultBufferSize);

// Builds a document of 10,000 records, each with its own block, and writes it to disk once outside
// the timed loop. Each iteration then reads the whole stream back with a reader whose read-ahead
// argument comes from the benchmark argument (-1, 0 or 64 KiB), and decodes every record's block.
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
    // The same file is read on every iteration and the previous read left the position at the end,
    // so reading has to start again from offset 0.
    file.seek(0);
    TSyncStreamReader reader(&file, false, state.range(0));
    const TSyncStreamDocument read = TSyncStreamDocument::ReadFrom(reader);
    for (const TSyncStreamRecord& record : read.Records) {
      // The document holds only the table from Table(), so every record decodes against entry 0.
      benchmark::DoNotOptimize(DecodeRecordBlock(record, &read.Tables[0]));
    }
  }
  // Here throughput counts the real file size, unlike the estimate in BM_WriteRecordsBuffered.
  state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_ReadStream)->Arg(-1)->Arg(0)->Arg(64 * 1024);

// ---- A realistic stream --------------------------------------------------------------------

constexpr int RealisticRecordCount = 200'000;

// qgetenv returns an empty array both when the variable is unset and when it is set to nothing,
// and either case falls back to the system temp directory.
QString ScratchBase() {
  const QByteArray dir = qgetenv("QVPSYNC_BENCH_DIR");
  return dir.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(dir);
}

// Three tables of a travel agency's data: customers (texts, money, a memo), bookings (numbers of
// every width, dates, a double) and documents (a blob: half scanned pictures that do not
// compress, half generated text).
QList<TSyncStreamTableDef> RealisticTables() {
  TSyncStreamTableDef profile;
  profile.TableName = u"PROFILE"_s;
  profile.PrimaryKeys = {u"PROFILENO"_s};
  profile.Fields = {{u"PROFILENO"_s, ftInteger, 0, {}},       {u"LASTNAME"_s, ftString, 40, {}},
                    {u"FIRSTNAME"_s, ftString, 30, {}},       {u"CITY"_s, ftString, 40, {}},
                    {u"EMAIL"_s, ftString, 80, {}},           {u"BALANCE"_s, ftCurrency, 0, {}},
                    {u"CREATED"_s, ftDateTime, 0, {}},        {u"NOTES"_s, ftMemo, 0, {}},
                    {u"SYNCMODDATETIME"_s, ftDateTime, 0, {}}};
  TSyncStreamTableDef booking;
  booking.TableName = u"BOOKING"_s;
  booking.PrimaryKeys = {u"BOOKINGNO"_s};
  booking.Fields = {{u"BOOKINGNO"_s, ftInteger, 0, {}},  {u"PROFILENO"_s, ftInteger, 0, {}},
                    {u"PAX"_s, ftSmallint, 0, {}},       {u"DESTINATION"_s, ftString, 60, {}},
                    {u"DEPARTURE"_s, ftDateTime, 0, {}}, {u"RETURNDATE"_s, ftDateTime, 0, {}},
                    {u"PRICE"_s, ftCurrency, 0, {}},     {u"DISCOUNTRATE"_s, ftFloat, 0, {}},
                    {u"STATUS"_s, ftString, 10, {}},     {u"SYNCMODDATETIME"_s, ftDateTime, 0, {}}};
  TSyncStreamTableDef document;
  document.TableName = u"PROFILEDOC"_s;
  document.PrimaryKeys = {u"DOCNO"_s};
  document.Fields = {{u"DOCNO"_s, ftInteger, 0, {}},
                     {u"PROFILENO"_s, ftInteger, 0, {}},
                     {u"FILENAME"_s, ftString, 120, {}},
                     {u"CONTENT"_s, ftBlob, 0, {}},
                     {u"SYNCMODDATETIME"_s, ftDateTime, 0, {}}};
  // The order is significant: TRealisticRows::TableOf returns indices into this list, with 0 for
  // PROFILE, 1 for BOOKING and 2 for PROFILEDOC, and Row builds its values by the same index.
  return {profile, booking, document};
}

// Generates the realistic rows from one seeded generator. Every value is drawn from FRandom, so
// the blocks are identical between runs only when Block is called for the same indices in the same
// order, which RealisticBlocks does by going 0, 1, 2 and so on.
class TRealisticRows {
public:
  // The fixed seed keeps the generated data, and so the stream and its packed size, the same on
  // every run.
  TRealisticRows() : FTables(RealisticTables()), FRandom(20240503) {}

  const QList<TSyncStreamTableDef>& Tables() const { return FTables; }

  // The table index and data block of record `i`: one in ten a document, the rest customers and
  // bookings.
  int TableOf(int i) const { return i % 10 == 9 ? 2 : (i % 3 == 0 ? 0 : 1); }

  // Picks the table with TableOf and writes that table's row into a memory buffer. For example, i
  // = 9 gives a document, i = 12 a customer (12 % 10 is 2 and 12 % 3 is 0), and i = 13 a booking.
  // In every 30 records there are 9 customers, 18 bookings and 3 documents.
  QByteArray Block(int i) {
    const int tableIndex = TableOf(i);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TSyncStreamWriter writer(&buffer);
    WriteDataBlock(writer, FTables[tableIndex], Row(tableIndex, i),
                   TSyncModDateTimeMode::AsInStream);
    return bytes;
  }

private:
  // The lists include non-ASCII letters, so the string fields carry more than plain ASCII text.
  static constexpr const char16_t* LastNames[] = {u"Smith", u"Müller", u"García", u"Rossi",
                                                  u"Novak", u"Jensen", u"Dubois", u"Kowalski",
                                                  u"Silva", u"O'Brien"};
  static constexpr const char16_t* FirstNames[] = {u"Anna", u"Peter", u"María",  u"Luca", u"Eva",
                                                   u"Jan",  u"Chloé", u"Tomasz", u"Ana",  u"Seán"};
  static constexpr const char16_t* Cities[] = {u"London", u"München", u"Sevilla", u"Roma",
                                               u"Praha",  u"Aarhus",  u"Lyon",    u"Kraków",
                                               u"Porto",  u"Cork"};
  static constexpr const char16_t* Destinations[] = {
      u"Tenerife, Canary Islands", u"Crete, Greece",     u"Antalya, Turkey",
      u"Reykjavík, Iceland",       u"Bangkok, Thailand", u"Cancún, Mexico"};
  static constexpr const char16_t* Statuses[] = {u"OPTION", u"BOOKED", u"PAID", u"CANCELLED"};

  // Returns an entry chosen with FRandom() % N, so every call advances the shared generator once.
  template <std::size_t N>
  QString Pick(const char16_t* const (&list)[N]) {
    return QString::fromUtf16(list[FRandom() % N]);
  }
  // Inclusive at both ends and needs high >= low. For example, Between(1, 6) is 1 + r % 6, which
  // gives a value from 1 to 6.
  int Between(int low, int high) {
    return low + static_cast<int>(FRandom() % static_cast<unsigned>(high - low + 1));
  }
  // The whole part lies between 44000 and 46000, and the fractional part moves in steps of
  // 1/86400. Each call uses two draws.
  double Day() { return 44000.0 + Between(0, 2000) + Between(0, 86399) / 86400.0; }

  // Appends random words until the text reaches at least `length`, then cuts it to exactly
  // `length`. A length of 0 gives an empty array.
  QByteArray Notes(int length) {
    static const QByteArray words[] = {
        "customer ", "prefers ",    "window ",   "seat ",     "called ",  "about ",    "invoice ",
        "refund ",   "vegetarian ", "meal ",     "transfer ", "hotel ",   "late ",     "check-in ",
        "family ",   "room ",       "2 adults ", "1 child ",  "loyalty ", "discount ", "agreed. "};
    QByteArray text;
    // The longest word is 11 bytes, so the overshoot is at most 10 bytes and fits inside the extra
    // 16 without a reallocation.
    text.reserve(length + 16);
    while (text.size() < length) {
      text += words[FRandom() % std::size(words)];
    }
    text.truncate(length);
    return text;
  }

  // The values are listed in the field order of FTables[tableIndex]. Braced lists are evaluated
  // from left to right, so the order of the random draws, and with it the data, does not depend on
  // the compiler.
  TSyncDataBlock Row(int tableIndex, int i) {
    switch (tableIndex) {
      case 0: {
        const QString last = Pick(LastNames);
        const QString first = Pick(FirstNames);
        // About one customer in three gets a memo of 40 to 400 bytes, and the rest get a null memo
        // of the same field type.
        const bool hasNotes = FRandom() % 3 == 0;
        return {TSyncValue::FromInteger(i),
                TSyncValue::FromString(last),
                TSyncValue::FromString(first),
                TSyncValue::FromString(Pick(Cities)),
                TSyncValue::FromString((first + u'.' + last + u"@example.com"_s).toLower()),
                TSyncValue::FromCurrency(static_cast<std::int64_t>(Between(-50000, 500000)) * 100),
                TSyncValue::FromDateTime(Day()),
                hasNotes ? TSyncValue::FromBytes(ftMemo, Notes(Between(40, 400)))
                         : TSyncValue::Null(ftMemo),
                TSyncValue::FromDateTime(Day())};
      }
      // Prices are whole amounts times 100 from 20,000 to 900,000, and the discount rate runs from
      // 0.00 to 0.25 in steps of 0.01.
      case 1:
        return {TSyncValue::FromInteger(i),
                TSyncValue::FromInteger(Between(1, 150000)),
                TSyncValue::FromInteger(Between(1, 6)),
                TSyncValue::FromString(Pick(Destinations)),
                TSyncValue::FromDateTime(Day()),
                TSyncValue::FromDateTime(Day() + Between(3, 21)),
                TSyncValue::FromCurrency(static_cast<std::int64_t>(Between(20000, 900000)) * 100),
                TSyncValue::FromDouble(Between(0, 25) / 100.0),
                TSyncValue::FromString(Pick(Statuses)),
                TSyncValue::FromDateTime(Day())};
      // The content is 1024 to 5120 bytes long. Half of the time it is random bytes, which keep
      // the low 8 bits of each draw and do not compress; the other half it is Notes text.
      default: {
        const int size = Between(1024, 5120);
        QByteArray content;
        if (FRandom() % 2 == 0) {
          content.resize(size);
          for (char& byte : content) {
            byte = static_cast<char>(FRandom());
          }
        } else {
          content = Notes(size);
        }
        return {TSyncValue::FromInteger(i), TSyncValue::FromInteger(Between(1, 150000)),
                TSyncValue::FromString(u"passport-scan-%1.jpg"_s.arg(i)),
                TSyncValue::FromBytes(ftBlob, content), TSyncValue::FromDateTime(Day())};
      }
    }
  }

  QList<TSyncStreamTableDef> FTables;
  // The one generator shared by every helper: a change in the number or order of calls changes
  // every later value.
  std::minstd_rand FRandom;
};

// Fixed header values, so every stream written by this file starts the same way.
TSyncHeaderInfo RealisticHeader() {
  TSyncHeaderInfo header;
  header.FromGuid = u"{8E1B2C3D-0000-4A5B-9C8D-000000000001}"_s;
  header.FromGuidDesc = u"HEAD OFFICE"_s;
  header.ToGuid = u"{8E1B2C3D-0000-4A5B-9C8D-000000000002}"_s;
  header.PLXVer = u"12.4.1"_s;
  return header;
}

// Handed to the writer as its header stamp source, so the stamp does not change from run to run.
THeaderStamp FixedStamp() {
  return {u"05/03/2024 14:07:09"_s, u"V0.1.0-BENCH"_s};
}

// The blocks of the realistic run, made once.
const QList<QByteArray>& RealisticBlocks() {
  // A function-local static is built once, on the first call, and after that is only read.
  // Building it means generating all 200,000 blocks in index order.
  static const QList<QByteArray> blocks = [] {
    TRealisticRows rows;
    QList<QByteArray> made;
    made.reserve(RealisticRecordCount);
    for (int i = 0; i < RealisticRecordCount; ++i) {
      made.append(rows.Block(i));
    }
    return made;
  }();
  return blocks;
}

// Writes the realistic stream into `path` through a buffered writer with the default budget;
// returns the stream's size.
qint64 WriteRealisticStream(const QString& path) {
  // This copy is only asked for Tables() and TableOf, which draw nothing, so its generator never
  // advances. Its tables match the blocks because both come from RealisticTables().
  static const TRealisticRows shape;
  const QList<QByteArray>& blocks = RealisticBlocks();
  QFile file(path);
  // Throws EInOutError when the file cannot be opened, which ends a benchmark run or, in RunMode,
  // reaches main's catch.
  if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
    throw EInOutError(u"cannot write "_s + path);
  }
  TSyncStreamWriter writer(&file);
  writer.SetHeaderStampSource(&FixedStamp);
  TSyncBufferBudget budget(TSyncBufferBudget::DefaultBufferSize,
                           [&writer] { writer.FlushBuffer(); });
  writer.SetOnSizeChange(budget.Handler());
  // The order is header, table definitions, a false boolean, the records, another false boolean,
  // an empty refresh list and the terminator. BM_ReadRealisticStream reads this layout back with
  // TSyncStreamDocument::ReadFrom and checks the record count.
  writer.WriteHeader(RealisticHeader());
  for (const TSyncStreamTableDef& table : shape.Tables()) {
    writer.WriteTableDefinition(table);
  }
  writer.WriteBoolean(false);
  for (int i = 0; i < RealisticRecordCount; ++i) {
    // Log numbers run from 1 to 200,000, matching PackComment's start and end. Every fourth record
    // (i % 4 == 0) is an update, which makes 50,000 updates and 150,000 inserts.
    writer.WriteRecord(i + 1, shape.Tables()[shape.TableOf(i)].TableName,
                       i % 4 == 0 ? TOpType::sfopUpdate : TOpType::sfopInsert, false, blocks[i]);
  }
  writer.WriteBoolean(false);
  writer.WriteRefreshSyncRecList({});
  writer.WriteTerminator();
  writer.FlushBuffer();
  // Taken after the final flush, so the size covers the whole stream.
  return file.size();
}

// Calls RealisticBlocks before the timed loop, so generating the 200,000 blocks is never counted
// in the first iteration.
void BM_WriteRealisticStream(benchmark::State& state) {
  (void)RealisticBlocks();
  QTemporaryDir dir(ScratchBase() + u"/qvpsync-bench-XXXXXX"_s);
  const QString path = dir.filePath(u"stream.dat"_s);
  qint64 size = 0;
  for (auto _ : state) {
    // Each iteration truncates and rewrites the same path, so the disk holds only one stream at a
    // time.
    size = WriteRealisticStream(path);
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["records"] = RealisticRecordCount;
  state.counters["stream_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_WriteRealisticStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Writes the stream once, then times reading and decoding it. Each record finds its table by name,
// because the stream holds three tables.
void BM_ReadRealisticStream(benchmark::State& state) {
  QTemporaryDir dir(ScratchBase() + u"/qvpsync-bench-XXXXXX"_s);
  const QString path = dir.filePath(u"stream.dat"_s);
  const qint64 size = WriteRealisticStream(path);
  for (auto _ : state) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    TSyncStreamReader reader(&file, false, TSyncBufferBudget::DefaultBufferSize);
    const TSyncStreamDocument read = TSyncStreamDocument::ReadFrom(reader);
    for (const TSyncStreamRecord& record : read.Records) {
      benchmark::DoNotOptimize(DecodeRecordBlock(record, read.FindTable(record.TableName)));
    }
    if (read.Records.size() != RealisticRecordCount) {
      state.SkipWithError("wrong record count");
    }
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_ReadRealisticStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- Packing and unpacking -----------------------------------------------------------------

// One realistic stream file (about 100 MB) shared by the packing benchmarks, and its sync file.
struct TPackFixture {
  // Declared first so it is built before the constructor body fills in the paths inside it. The
  // directory and its files are removed when the fixture is destroyed at program exit.
  QTemporaryDir Dir{ScratchBase() + u"/qvpsync-bench-XXXXXX"_s};
  QString Stream;
  qint64 StreamSize = 0;
  QString SyncFile;
  QString Deflated;  // the raw deflate stream of zlib, for the inflate benchmark

  // The first benchmark that calls this writes the stream, outside its timed loop. Later
  // benchmarks reuse the same file.
  static TPackFixture& Get() {
    static TPackFixture fixture;
    return fixture;
  }

private:
  // Only the stream is written here. SyncFile and Deflated are just paths, so the inflate and
  // unpack benchmarks create those files themselves when the packing benchmarks were filtered out.
  TPackFixture() {
    Stream = Dir.filePath(u"HEAD-to-BRANCH(1001).dat"_s);
    StreamSize = WriteRealisticStream(Stream);
    SyncFile = Dir.filePath(u"packed.tsf"_s);
    Deflated = Dir.filePath(u"raw.deflate"_s);
  }
};

// The comment text CompressFile stores with the sync file. Its log numbers cover 1 to
// RealisticRecordCount, as WriteRealisticStream numbers them.
QString PackComment() {
  TSyncFileComment comment;
  comment.QVPVer = u"0.1.0"_s;
  comment.ToGuid = u"{8E1B2C3D-0000-4A5B-9C8D-000000000002}"_s;
  comment.StartUpLogNo = 1;
  comment.EndUpLogNo = RealisticRecordCount;
  return comment.ToText();
}

// The size of the input and output buffers for both zlib loops.
constexpr std::size_t ZlibChunk = 256 * 1024;

// zlib's deflate at level 6, file to file (raw deflate, as in a ZIP entry).
qint64 ZlibDeflateFile(const QString& from, const QString& to) {
  std::FILE* in = std::fopen(QFile::encodeName(from).constData(), "rb");
  std::FILE* out = std::fopen(QFile::encodeName(to).constData(), "wb");
  z_stream z{};
  // A negative window size gives a raw deflate stream with no zlib header or checksum, as inside a
  // ZIP entry. The level is 6 with memory level 8.
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::unique_ptr<unsigned char[]> inBuffer(new unsigned char[ZlibChunk]);
  std::unique_ptr<unsigned char[]> outBuffer(new unsigned char[ZlibChunk]);
  qint64 written = 0;
  int flush = Z_NO_FLUSH;
  do {
    z.avail_in = static_cast<uInt>(std::fread(inBuffer.get(), 1, ZlibChunk, in));
    z.next_in = inBuffer.get();
    // Z_FINISH goes with the last read. When the file size is an exact multiple of the buffer,
    // that last read returns 0 bytes and only closes the stream.
    flush = std::feof(in) ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.avail_out = ZlibChunk;
      z.next_out = outBuffer.get();
      deflate(&z, flush);
      const std::size_t have = ZlibChunk - z.avail_out;
      std::fwrite(outBuffer.get(), 1, have, out);
      written += static_cast<qint64>(have);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  std::fclose(in);
  std::fclose(out);
  return written;
}

// zlib's inflate of a raw deflate file, file to file; returns the bytes inflated.
qint64 ZlibInflateFile(const QString& from, const QString& to) {
  std::FILE* in = std::fopen(QFile::encodeName(from).constData(), "rb");
  std::FILE* out = std::fopen(QFile::encodeName(to).constData(), "wb");
  z_stream z{};
  // A raw inflate to match ZlibDeflateFile. It returns the number of bytes written, and the caller
  // compares that with the stream's size.
  inflateInit2(&z, -MAX_WBITS);
  std::unique_ptr<unsigned char[]> inBuffer(new unsigned char[ZlibChunk]);
  std::unique_ptr<unsigned char[]> outBuffer(new unsigned char[ZlibChunk]);
  qint64 written = 0;
  int result = Z_OK;
  do {
    z.avail_in = static_cast<uInt>(std::fread(inBuffer.get(), 1, ZlibChunk, in));
    // Stops when the input is used up. The outer loop also ends once inflate returns anything but
    // Z_OK, such as Z_STREAM_END at the end of the data.
    if (z.avail_in == 0) {
      break;
    }
    z.next_in = inBuffer.get();
    do {
      z.avail_out = ZlibChunk;
      z.next_out = outBuffer.get();
      result = inflate(&z, Z_NO_FLUSH);
      const std::size_t have = ZlibChunk - z.avail_out;
      std::fwrite(outBuffer.get(), 1, have, out);
      written += static_cast<qint64>(have);
    } while (z.avail_out == 0 && result == Z_OK);
  } while (result == Z_OK);
  inflateEnd(&z);
  std::fclose(in);
  std::fclose(out);
  return written;
}

// Each iteration rewrites the Deflated file, which then also serves BM_ZlibInflate and the cipher
// benchmarks.
void BM_ZlibDeflate6(benchmark::State& state) {
  TPackFixture& fixture = TPackFixture::Get();
  qint64 packed = 0;
  for (auto _ : state) {
    packed = ZlibDeflateFile(fixture.Stream, fixture.Deflated);
  }
  state.SetBytesProcessed(state.iterations() * fixture.StreamSize);
  state.counters["packed_MB"] = static_cast<double>(packed) / 1e6;
}
// UseRealTime makes wall time drive the iteration count. TRatioReporter compares both wall time
// and CPU time.
BENCHMARK(BM_ZlibDeflate6)->Unit(benchmark::kMillisecond)->UseRealTime();

// libzip at level 6 without encryption and without the read-back test: what the library costs.
void BM_LibzipDeflate6Plain(benchmark::State& state) {
  TPackFixture& fixture = TPackFixture::Get();
  const QByteArray target = QFile::encodeName(fixture.Dir.filePath(u"plain.zip"_s));
  for (auto _ : state) {
    int code = 0;
    // The source covers the whole stream file (offset 0, length -1). zip_close reads, compresses
    // and writes it, so that call does the timed work.
    zip_t* archive = zip_open(target.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    zip_source_t* source =
        zip_source_file(archive, QFile::encodeName(fixture.Stream).constData(), 0, -1);
    const zip_int64_t index = zip_file_add(archive, "stream.dat", source, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    if (zip_close(archive) != 0) {
      state.SkipWithError("zip_close failed");
      zip_discard(archive);
    }
  }
  state.SetBytesProcessed(state.iterations() * fixture.StreamSize);
}
BENCHMARK(BM_LibzipDeflate6Plain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PackSyncFile(benchmark::State& state) {
  TPackFixture& fixture = TPackFixture::Get();
  const QString comment = PackComment();
  // A new zipper on each iteration, packing the same stream over the same sync file with the same
  // comment.
  for (auto _ : state) {
    TSyncZipper().CompressFile(fixture.Stream, fixture.SyncFile, comment);
  }
  state.SetBytesProcessed(state.iterations() * fixture.StreamSize);
  state.counters["packed_MB"] = static_cast<double>(QFile(fixture.SyncFile).size()) / 1e6;
}
BENCHMARK(BM_PackSyncFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZlibInflate(benchmark::State& state) {
  TPackFixture& fixture = TPackFixture::Get();
  // Creates the deflated file when BM_ZlibDeflate6 did not run first.
  if (!QFile::exists(fixture.Deflated)) {
    ZlibDeflateFile(fixture.Stream, fixture.Deflated);
  }
  const QString out = fixture.Dir.filePath(u"inflated.dat"_s);
  for (auto _ : state) {
    // Inflate must give back exactly the stream's size, or the run is reported as an error.
    if (ZlibInflateFile(fixture.Deflated, out) != fixture.StreamSize) {
      state.SkipWithError("inflate gave the wrong size");
    }
  }
  state.SetBytesProcessed(state.iterations() * fixture.StreamSize);
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnpackSyncFile(benchmark::State& state) {
  TPackFixture& fixture = TPackFixture::Get();
  if (!QFile::exists(fixture.SyncFile)) {
    TSyncZipper().CompressFile(fixture.Stream, fixture.SyncFile, PackComment());
  }
  const QString out = fixture.Dir.filePath(u"unpacked"_s);
  QDir().mkpath(out);
  // The extracted stream is deleted with timing paused, so removing about 100 MB is not measured
  // and each extraction starts with no earlier output in the directory.
  for (auto _ : state) {
    const QString stream = TSyncZipper().ExtractSyncStream(out, fixture.SyncFile);
    state.PauseTiming();
    QFile::remove(stream);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * fixture.StreamSize);
}
BENCHMARK(BM_UnpackSyncFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- What a valid encrypted entry costs beyond deflate and inflate ----------------------------
// CRC-32 of the content and the traditional cipher over the deflated bytes, in memory: packing
// and unpacking cannot cost less than zlib's figure plus these two.

QByteArray ReadAll(const QString& path) {
  // Returns an empty array when the file cannot be opened.
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_Crc32Stream(benchmark::State& state) {
  TPackFixture& fixture = TPackFixture::Get();
  const QByteArray stream = ReadAll(fixture.Stream);
  // The whole stream is held in memory, so only the CRC-32 itself is timed, starting from an
  // initial value of 0.
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32_z(0, reinterpret_cast<const Bytef*>(stream.constData()),
                                     static_cast<z_size_t>(stream.size())));
  }
  state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_Crc32Stream)->Unit(benchmark::kMillisecond)->UseRealTime();

// The deflated stream, as the cipher sees it.
QByteArray DeflatedStream() {
  TPackFixture& fixture = TPackFixture::Get();
  if (!QFile::exists(fixture.Deflated)) {
    ZlibDeflateFile(fixture.Stream, fixture.Deflated);
  }
  return ReadAll(fixture.Deflated);
}

// One direction of the cipher over the deflated stream.
void RunZipCrypto(benchmark::State& state,
                  void (TZipCryptoKeys::*direction)(unsigned char*, std::size_t) noexcept) {
  // Encrypts or decrypts the buffer in place and never restores it, so each pass works on the
  // previous pass's output.
  QByteArray data = DeflatedStream();
  for (auto _ : state) {
    // Keys are rebuilt from the archive password on every iteration, so each pass starts from the
    // initial key state, as a new entry would.
    TZipCryptoKeys keys(SyncArchivePassword());
    (keys.*direction)(reinterpret_cast<unsigned char*>(data.data()),
                      static_cast<std::size_t>(data.size()));
    // Keeps the in-place writes from being optimised away.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_ZipCryptoEncrypt(benchmark::State& state) {
  RunZipCrypto(state, &TZipCryptoKeys::Encrypt);
}
BENCHMARK(BM_ZipCryptoEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipCryptoDecrypt(benchmark::State& state) {
  RunZipCrypto(state, &TZipCryptoKeys::Decrypt);
}
BENCHMARK(BM_ZipCryptoDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table, then the ratios of the packing benchmarks to zlib's.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  // Records one time in seconds per benchmark function. A plain iteration run counts when nothing
  // is stored yet or the stored figure did not come from a median. With repetitions, each
  // repetition overwrites the last until the median aggregate arrives and stays. Errored runs and
  // runs with no iterations are ignored.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // One figure per benchmark: the single run, or the median of repetitions.
    for (const Run& run : runs) {
      const bool wanted = run.run_type == Run::RT_Iteration
                              ? FSeconds.count(run.run_name.function_name) == 0 ||
                                    !FFromMedian[run.run_name.function_name]
                              : run.aggregate_name == "median";
      if (wanted && run.iterations > 0 && !run.error_occurred) {
        const std::string& name = run.run_name.function_name;
        // The adjusted times are per iteration in the run's time unit and are converted to seconds
        // here. For example, 850 in kMillisecond becomes 0.85 s.
        FSeconds[name] = run.GetAdjustedRealTime() * TimeUnitSeconds(run.time_unit);
        FCpuSeconds[name] = run.GetAdjustedCPUTime() * TimeUnitSeconds(run.time_unit);
        FFromMedian[name] = run.run_type == Run::RT_Aggregate;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Prints nothing when either benchmark has no figure, for example when it was filtered out.
    // The goal is printed only and never checked. For example, packing at 1.10 s against deflate
    // at 1.00 s shows 1.10 wall.
    auto ratio = [&](const char* name, const char* base, const char* goal) {
      if (FSeconds.count(name) != 0 && FSeconds.count(base) != 0) {
        std::printf("%-24s / %-16s = %.2f wall, %.2f cpu   (goal %s)\n", name, base,
                    FSeconds[name] / FSeconds[base], FCpuSeconds[name] / FCpuSeconds[base], goal);
      }
    };
    ratio("BM_PackSyncFile", "BM_ZlibDeflate6", "<= 1.15");
    ratio("BM_LibzipDeflate6Plain", "BM_ZlibDeflate6", "-");
    ratio("BM_UnpackSyncFile", "BM_ZlibInflate", "<= 1.25");
    // The floors: zlib plus the CRC and the cipher that every valid encrypted entry needs.
    auto floor = [&](const char* label, const char* base, const char* cipher) {
      // Prints (base + CRC + cipher) / base in CPU time. For example, inflate at 200 ms, CRC at 20
      // ms and cipher at 60 ms give 1.40.
      if (FCpuSeconds.count(base) != 0 && FCpuSeconds.count("BM_Crc32Stream") != 0 &&
          FCpuSeconds.count(cipher) != 0) {
        const double extra = FCpuSeconds["BM_Crc32Stream"] + FCpuSeconds[cipher];
        std::printf("%-24s = %.2f cpu  (crc %.0f ms, cipher %.0f ms)\n", label,
                    (FCpuSeconds[base] + extra) / FCpuSeconds[base],
                    FCpuSeconds["BM_Crc32Stream"] * 1e3, FCpuSeconds[cipher] * 1e3);
      }
    };
    floor("floor for packing", "BM_ZlibDeflate6", "BM_ZipCryptoEncrypt");
    floor("floor for unpacking", "BM_ZlibInflate", "BM_ZipCryptoDecrypt");
  }

private:
  // Any other unit, which includes seconds, counts as 1.
  static double TimeUnitSeconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1e-9;
      case benchmark::kMicrosecond:
        return 1e-6;
      case benchmark::kMillisecond:
        return 1e-3;
      default:
        return 1.0;
    }
  }
  // The maps are keyed by function name and filled in ReportRuns. Finalize only reads names it has
  // checked with count, so it never adds empty entries.
  std::map<std::string, double> FSeconds;
  std::map<std::string, double> FCpuSeconds;
  std::map<std::string, bool> FFromMedian;
};

int RunMode(int argc, char** argv) {
  // Called only when argv[1] starts with "--", and each mode needs an exact argument count,
  // otherwise the usage line is printed.
  const std::string mode = argv[1];
  if (mode == "--make-stream" && argc == 3) {
    WriteRealisticStream(QString::fromLocal8Bit(argv[2]));
    return 0;
  }
  if (mode == "--pack" && argc == 4) {
    TSyncZipper().CompressFile(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                               PackComment());
    return 0;
  }
  // The command line gives ZIP and then DIR, but ExtractSyncStream takes the directory first,
  // hence argv[3] before argv[2].
  if (mode == "--unpack" && argc == 4) {
    TSyncZipper().ExtractSyncStream(QString::fromLocal8Bit(argv[3]),
                                    QString::fromLocal8Bit(argv[2]));
    return 0;
  }
  std::fprintf(
      stderr,
      "usage: %s [--make-stream FILE | --pack STREAM ZIP | --unpack ZIP DIR | benchmark flags]\n",
      argv[0]);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // For example, "--pack a b" goes to RunMode, while "--benchmark_filter=Zlib" goes on to the
  // benchmark library. An exception from a mode is printed and gives exit code 1.
  if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0 &&
      std::strncmp(argv[1], "--benchmark", 11) != 0) {
    try {
      return RunMode(argc, argv);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // The custom reporter prints the usual table and then the ratio and floor lines from Finalize.
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
