// Initial Sync Out delivering through the real qvpsync-service on loopback: the controller and its
// retry run in this process on a real primary; the branch office's login fetches what arrived.
#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include "FaultProxy.h"
#include "ServiceFixture.h"
#include "framework/BaseExternalItem.h"
#include "initialsync/InitialSyncOutController.h"
#include "initialsync/InitialSyncOutParams.h"
#include "initialsync/InitialSyncOutRetryController.h"
#include "initialsync/InitialSyncOutRetryParams.h"
#include "support/ActivatedPrimaryTest.h"
#include "support/Printers.h"
#include "transfer/SyncWebService.h"
#include "webservice/ResultCodes.h"
#include "webservice/WebServiceClient.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The web-service transfer, keeping a copy of each file it is given (the controller removes the
// file once the service has it).
class TKeepingWebService : public TSyncWebService {
public:
  using TSyncWebService::TSyncWebService;
  bool SendExport(TSyncBaseDB* dbInfo, TBaseExternalItem& param) override {
    Kept.append(ReadAll(param.SyncFileName()));
    return TSyncWebService::SendExport(dbInfo, param);
  }
  QList<QByteArray> Kept;
};

class InitialSyncWebServiceTest : public TActivatedPrimaryTest {
protected:
  void SetUp() override {
    TActivatedPrimaryTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_EQ(RunServiceAdmin(FStore.Url(), {u"add-user"_s, u"head"_s}, "pw\n"), 0);
    ASSERT_EQ(RunServiceAdmin(FStore.Url(), {u"add-user"_s, u"branch"_s}, "pw\n"), 0);
    FPrimary = QueryRows(u"SELECT DBGUID FROM SYNCDBGUID WHERE SYNCDBGUIDNO=1"_s).value(0);
    ASSERT_EQ(
        RunServiceAdmin(FStore.Url(), {u"register-database"_s, FPrimary, u"--user"_s, u"head"_s}),
        0);
    FService =
        std::make_unique<TServiceProcess>(FStore.Url(), QStringList{u"--chunk-size"_s, u"65536"_s});
  }

  // The head office's login is asked (by the branch) for one initial sync file.
  void RequestSeeding() {
    ASSERT_EQ(
        RunServiceAdmin(FStore.Url(), {u"create-initial-sync-request"_s, u"--user"_s, u"head"_s,
                                       u"--remote-user"_s, u"branch"_s, u"--path-no"_s, u"1"_s}),
        0);
  }

  std::unique_ptr<TKeepingWebService> Transfer(const QUrl& endpoint) {
    auto transfer = CreateSync<TKeepingWebService>(nullptr);
    transfer->SetURL(endpoint.toString());
    transfer->SetUserName(u"head"_s);
    transfer->SetPassword(u"pw"_s);
    transfer->SetClock(&FClock);
    return transfer;
  }

  TControllerRun SeedOut(const QStringList& names, TBaseSyncTransfer& transfer) {
    auto params = CreateSync<TInitialSyncOutParams>(nullptr);
    for (const QString& name : names)
      params->AddNewISODatabase(name, IsoFile(name), false);
    return RunController<TInitialSyncOutController>(FEnv, *params, *FDB, &transfer);
  }

  QString IsoFile(const QString& name) const { return FOut.filePath(name + u".tis"_s); }

  // What waits on the service for the copy with that identity number, as the branch fetches it.
  QByteArray Fetch(int guidNo) {
    const QString copy =
        QueryRows(u"SELECT DBGUID FROM SYNCDBGUID WHERE SYNCDBGUIDNO=%1"_s.arg(guidNo)).value(0);
    TWebServiceClientSettings settings;
    settings.UrlAddr = FService->Endpoint().toString();
    TWebServiceClient branch(settings, FClock);
    EXPECT_EQ(branch.Login(u"branch"_s, u"pw"_s), WsResultOk);
    QList<TDownloadRecord> list;
    if (branch.RetrieveDownloadList(list, copy) != WsResultOk || list.size() != 1)
      return {};
    EXPECT_EQ(list[0].FromDBGuid, FPrimary);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TWSDownloadFacts facts;
    EXPECT_EQ(branch.Download(copy, FPrimary, list[0].SyncDBVersion, 0, facts, buffer), WsResultOk);
    return buffer.data();
  }

  QString Identity(int guidNo) {
    return QueryRows(
               u"SELECT ISACTIVE, COALESCE(CONTACTNAME, ''), (SELECT COUNT(*) FROM "
               u"SYNCEXPHISTORY WHERE REMOTE_SYNCDBGUID_LINKNO=%1) FROM SYNCDBGUID WHERE "
               u"SYNCDBGUIDNO=%1"_s.arg(guidNo))
        .value(0);
  }

  TFakeClock FClock;
  TSqliteStore FStore;
  std::unique_ptr<TServiceProcess> FService;
  QString FPrimary;
};

// The service asked for one file: the first copy's file is uploaded (and then removed here), the
// second finds no request and its identity waits inactive with its file; once the branch asks
// again, the retry sends that file and the identity is active again.
TEST_F(InitialSyncWebServiceTest, SeedsThroughTheServiceAndRetriesWhatFailed) {
  RequestSeeding();
  const auto transfer = Transfer(FService->Endpoint());
  const TControllerRun out = SeedOut({u"Branch"_s, u"Annex"_s}, *transfer);
  EXPECT_EQ(out.ErrorCode, ISOTransferFailedMsgNo) << out.Messages.join(u'\n').toStdString();
  EXPECT_TRUE(
      out.Contains(u"Transfer Failed.  Deactivating GUID.  Reason: Unable to upload initial "
                   u"sync out file to Web Service."_s));
  EXPECT_EQ(Identity(2), u"Y||1"_s);
  EXPECT_EQ(Identity(3), u"N|ERROR during InitSyncOut Transfer|0"_s);
  EXPECT_FALSE(QFile::exists(IsoFile(u"Branch"_s)));
  ASSERT_TRUE(QFile::exists(IsoFile(u"Annex"_s)));
  ASSERT_EQ(transfer->Kept.size(), 2);
  EXPECT_EQ(Fetch(2), transfer->Kept[0]);
  EXPECT_TRUE(Fetch(3).isEmpty());

  RequestSeeding();
  auto params = CreateSync<TInitialSyncOutRetryParams>(nullptr);
  params->SetFileNameDir(IsoFile(u"Annex"_s));
  const TControllerRun retry =
      RunController<TInitialSyncOutRetryController>(FEnv, *params, *FDB, transfer.get());
  EXPECT_EQ(retry.ErrorCode, 0) << retry.Messages.join(u'\n').toStdString();
  EXPECT_EQ(Identity(3), u"Y||1"_s);
  EXPECT_EQ(Fetch(3), ReadAll(IsoFile(u"Annex"_s)));
}

// However the upload fails, the new identity stays inactive with the transfer as its reason, the
// file stays here for the retry, and the run ends with 74.
TEST_F(InitialSyncWebServiceTest, FailedUploadLeavesTheNewIdentityInactive) {
  TFaultProxy proxy(FService->Endpoint());
  const auto transfer = Transfer(proxy.Endpoint());
  struct TCase {
    const char* Name;
    bool Requested;
    TFault::TKind Fault;  // on every chunk of the file
  };
  const TCase cases[] = {
      {"no request on the service", false, TFault::TKind::Code},
      {"every chunk refused", true, TFault::TKind::Code},
      {"SOAP fault on the chunks", true, TFault::TKind::SoapFault},
      {"connection dropped on the chunks", true, TFault::TKind::Drop},
  };
  int guidNo = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Requested) {
      RequestSeeding();
      proxy.Always(u"UploadFileChunk"_s, TFault{c.Fault, WsCode::ErrorOccurred, 0});
    }
    const QString name = u"Copy%1"_s.arg(guidNo + 1);
    const TControllerRun out = SeedOut({name}, *transfer);
    ASSERT_GT(QueryInt(u"SELECT MAX(SYNCDBGUIDNO) FROM SYNCDBGUID"_s), guidNo);
    guidNo = static_cast<int>(QueryInt(u"SELECT MAX(SYNCDBGUIDNO) FROM SYNCDBGUID"_s));
    EXPECT_EQ(out.ErrorCode, ISOTransferFailedMsgNo) << out.Messages.join(u'\n').toStdString();
    EXPECT_EQ(Identity(guidNo), u"N|ERROR during InitSyncOut Transfer|0"_s);
    EXPECT_TRUE(QFile::exists(IsoFile(name)));
  }
}

// The question the desktop mode asks before it starts: is there a request for this login?
TEST_F(InitialSyncWebServiceTest, ExportTestAsksTheService) {
  const auto transfer = Transfer(FService->Endpoint());
  int code = -1;
  EXPECT_FALSE(transfer->TestExport(code));
  EXPECT_EQ(code, 5);
  RequestSeeding();
  EXPECT_TRUE(transfer->TestExport(code));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(transfer->Connected());
  transfer->SetPassword(u"wrong"_s);
  EXPECT_FALSE(transfer->TestExport(code));
  EXPECT_EQ(code, 2002);
}

}  // namespace
}  // namespace qvpsync::test
