#pragma once

// The database side shared by the benchmarks of Sync In and of the unresolved log: a fresh copy of
// a source database, connected as the synchronization user with its metadata loaded.

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

#include "Databases/DataAccess/DataSetFactory.h"
#include "Databases/DataAccess/DataSetWrapper.h"
#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "base/Exception.h"
#include "schema/MetaDataLoader.h"
#include "schema/SyncMetadata.h"
#include "schema/dmMetaData.h"

namespace qvpsync::bench {

using namespace Qt::Literals::StringLiterals;

inline QString Password() {
  const QString password = qEnvironmentVariable("FB_SYSDBA_PASSWORD");
  return password.isEmpty() ? u"masterkey"_s : password;
}

// A fresh copy of the source database, connected as the synchronization user in a transaction.
struct TBenchDb {
  std::unique_ptr<TSyncIB> DB;
  std::unique_ptr<TSyncDMFactoryBase> Factory;
  std::unique_ptr<TSyncMetaData> Meta;

  TBenchDb(const QString& source, const QString& path) {
    QFile::remove(path);
    if (!QFile::copy(source, path))
      throw Exception(u"cannot copy "_s + source);
    ::chmod(QFile::encodeName(path).constData(), 0666);
    DB = CreateSync<TSyncIB>(nullptr);
    DB->SetUserName(u"SYSDBA"_s);
    DB->SetPassword(Password());
    DB->SetDBPath(path);
    Factory = CreateDMFactory(DB.get());
    Factory->ConnectionDM().ConnectAsSYNCUSER();
    Factory->ConnectionDM().StartTransaction();
    DB->RefreshInfo(Factory->dmSyncInfo(), Factory->ConnectionDM().GetAgencyNo());
    Meta = CreateSyncMetaData(nullptr, DB->DatabaseTypeName());
    Meta->SetDatabaseInfo(MetaDataDBInfoFrom(*DB));
    Meta->SetdmMetaData(dmMetaData(*Factory));
    Meta->LoadFromDatabase();
  }
  void Commit() { Factory->ConnectionDM().CommitTransaction(); }
  std::unique_ptr<TDataSetWrapper> Exec(const QString& sql) {
    auto exec = Factory->DataSetFactory().MakeDataSetWrapper(dstExec);
    exec->SetSQL({sql});
    return exec;
  }
};

// The program frame: WORKDIR SOURCE.FDB [COUNT] on the command line, run(work, source, count).
inline int BenchMain(int argc, char** argv, const char* name, const char* countName,
                     int defaultCount, int (*run)(const QString&, const QString&, int)) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s WORKDIR SOURCE.FDB [%s]\n", argv[0], countName);
    return 2;
  }
  try {
    return run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
               argc > 3 ? std::atoi(argv[3]) : defaultCount);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s bench failed: %s\n", name, e.what());
    return 1;
  }
}

}  // namespace qvpsync::bench
