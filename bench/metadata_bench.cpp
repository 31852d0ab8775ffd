// The sync metadata of the fixture database loaded three ways, side by side: from the catalogue
// (three catalogue statements per table), from the metadata cache file alone, and as a run with a
// usable cache does it (the file plus the light reload of SYNCTABLEID that validates it). The
// program ends with the ratio catalogue / cache file and fails when the cache is not at least
// 10 times faster.
//
// Needs the server on 127.0.0.1:3050 (scripts/firebird.sh start). The database is
// $QVPSYNC_BENCH_DB when set, else a fixture built with scripts/fixture.sh in a temporary
// directory the server can write, removed at the end.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "schema/MetaDataLoader.h"
#include "schema/SyncMetaDataValidator.h"
#include "schema/SyncMetadata.h"
#include "schema/dmMetaData.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

QString Password() {
  const QString password = qEnvironmentVariable("FB_SYSDBA_PASSWORD");
  return password.isEmpty() ? u"masterkey"_s : password;
}

// One connected fixture database with its information refreshed, and a cache file of it.
class TBenchDb {
public:
  static TBenchDb& Instance() {
    static TBenchDb db;
    return db;
  }
  const QString& Error() const { return FError; }
  TSyncIB& DB() { return *FDB; }
  TdmMetaData& dmMetaData() { return *qvpsync::dmMetaData(*FFactory); }
  const TSyncMetaDataDBInfo& Info() const { return FInfo; }
  const QString& CacheFile() const { return FCacheFile; }

  std::unique_ptr<TSyncMetaData> NewMetaData(bool defineTables = true) {
    auto meta = CreateSyncMetaData(nullptr, FInfo.DatabaseTypeName);
    meta->SetDatabaseInfo(FInfo);
    meta->SetdmMetaData(&dmMetaData());
    meta->SetDefineTables(defineTables);
    return meta;
  }

  ~TBenchDb() {
    FFactory.reset();
    FDB.reset();
  }

private:
  TBenchDb() {
    QString path = qEnvironmentVariable("QVPSYNC_BENCH_DB");
    if (path.isEmpty()) {
      if (!FDir.isValid()) {
        FError = u"no temporary directory"_s;
        return;
      }
      QFile::setPermissions(FDir.path(), QFile::Permissions(0x7777));
      path = FDir.filePath(u"crm.fdb"_s);
      QProcess fixture;
      fixture.setProcessChannelMode(QProcess::MergedChannels);
      const QString sourceDir = QString::fromUtf8(QVPSYNC_SOURCE_DIR);
      fixture.start(u"bash"_s,
                    {sourceDir + u"/scripts/fixture.sh"_s, u"create"_s, path, u"activated"_s});
      if (!fixture.waitForFinished(300000) || fixture.exitCode() != 0) {
        FError = u"fixture.sh failed: "_s + QString::fromLocal8Bit(fixture.readAll());
        return;
      }
    }
    try {
      FDB = CreateSync<TSyncIB>(nullptr);
      FDB->SetUserName(u"SYSDBA"_s);
      FDB->SetPassword(Password());
      FDB->SetDBPath(path);
      FFactory = CreateDMFactory(FDB.get());
      if (!FFactory->ConnectionDM().Connect())
        throw Exception(u"cannot connect to "_s + path);
      FFactory->ConnectionDM().StartTransaction();
      FDB->RefreshInfo(FFactory->dmSyncInfo(), FFactory->ConnectionDM().GetAgencyNo());
      FInfo = MetaDataDBInfoFrom(*FDB);
      FCacheFile = FCacheDir.filePath(u"metadata.dat"_s);
      auto meta = NewMetaData();
      meta->LoadFromDatabase();
      meta->SaveToFile(FCacheFile);
    } catch (const Exception& e) {
      FError = e.Message();
    }
  }

  QTemporaryDir FDir;
  QTemporaryDir FCacheDir;
  QString FError;
  std::unique_ptr<TSyncIB> FDB;
  std::unique_ptr<TSyncDMFactoryBase> FFactory;
  TSyncMetaDataDBInfo FInfo;
  QString FCacheFile;
};

bool Ready(benchmark::State& state) {
  if (!TBenchDb::Instance().Error().isEmpty()) {
    state.SkipWithError(TBenchDb::Instance().Error().toStdString().c_str());
    return false;
  }
  return true;
}

void BM_LoadFromCatalogue(benchmark::State& state) {
  if (!Ready(state))
    return;
  TBenchDb& db = TBenchDb::Instance();
  qsizetype tables = 0;
  for (auto _ : state) {
    auto meta = db.NewMetaData();
    meta->LoadFromDatabase();
    tables = meta->AllTables().Count();
    benchmark::DoNotOptimize(meta.get());
  }
  state.counters["tables"] = static_cast<double>(tables);
}
BENCHMARK(BM_LoadFromCatalogue)->Unit(benchmark::kMillisecond);

void BM_LoadFromCacheFile(benchmark::State& state) {
  if (!Ready(state))
    return;
  TBenchDb& db = TBenchDb::Instance();
  for (auto _ : state) {
    auto meta = db.NewMetaData();
    meta->LoadFromFile(db.CacheFile());
    benchmark::DoNotOptimize(meta.get());
  }
}
BENCHMARK(BM_LoadFromCacheFile)->Unit(benchmark::kMillisecond);

// What a run with a usable cache does: the file, then the light reload that validates it.
void BM_LoadFromCacheValidated(benchmark::State& state) {
  if (!Ready(state))
    return;
  TBenchDb& db = TBenchDb::Instance();
  for (auto _ : state) {
    auto meta = db.NewMetaData();
    meta->LoadFromFile(db.CacheFile());
    auto light = db.NewMetaData(false);
    light->LoadFromDatabase();
    auto validator = CreateSync<TSyncMetaDataValidator>(nullptr);
    validator->Validate(meta.get(), light.get());
    benchmark::DoNotOptimize(meta.get());
  }
}
BENCHMARK(BM_LoadFromCacheValidated)->Unit(benchmark::kMillisecond);

// Keeps the mean real time per iteration of each benchmark for the ratio at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0)
        Times[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> Times;
};

}  // namespace
}  // namespace qvpsync

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  qvpsync::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto catalogue = reporter.Times.find("BM_LoadFromCatalogue");
  const auto cache = reporter.Times.find("BM_LoadFromCacheFile");
  if (catalogue == reporter.Times.end() || cache == reporter.Times.end() || cache->second <= 0)
    return 0;  // filtered out or skipped: nothing to compare
  const double ratio = catalogue->second / cache->second;
  std::printf("catalogue / cache file: %.1f times\n", ratio);
  return ratio >= 10.0 ? 0 : 2;
}
