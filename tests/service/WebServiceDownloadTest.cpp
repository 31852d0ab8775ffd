#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include "Databases/SyncDBConnection.h"
#include "Databases/SyncDMFactory.h"
#include "Databases/SyncIB.h"
#include "FaultProxy.h"
#include "ServiceFixture.h"
#include "TwoSiteService.h"
#include "base/Exception.h"
#include "base/SyncLists.h"
#include "support/Fakes.h"
#include "support/FirebirdFactoryTest.h"
#include "transfer/SyncWebService.h"
#include "webservice/ResultCodes.h"
#include "webservice/WebServiceClient.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString Main = u"{6F1C2A40-MAIN}"_s;
const QString Branch = u"{6F1C2A40-BRANCH}"_s;

// The primary's side of Sync In through the service: the activated primary's database object
// (versions 117/117, schema 70; the last change received from the branch is 41, so the next
// start is 42)
// fetches what the branch uploaded, through the fault proxy in front of the real service.
class WebServiceDownloadTest : public TFirebirdSysdbaTest {
protected:
  QString Variant() const override { return u"activated"_s; }

  void SetUp() override {
    TFirebirdSysdbaTest::SetUp();
    FDB->RefreshInfo(FFactory->dmSyncInfo(), Conn().GetAgencyNo());
    FService = StartTwoSiteService(FStore.Url(), Main, Branch);
    FProxy = std::make_unique<TFaultProxy>(FService->Endpoint());
    FTransfer = CreateSync<TSyncWebService>(nullptr);
    FTransfer->SetClock(&FClock);
    FTransfer->SetURL(FProxy->Endpoint().toString());
    FTransfer->SetUserName(u"head"_s);
    FTransfer->SetPassword(u"pw"_s);
  }
  void TearDown() override {
    FTransfer.reset();
    TFirebirdSysdbaTest::TearDown();
  }

  std::unique_ptr<TWebServiceClient> Client(const QString& user) {
    TWebServiceClientSettings settings;
    settings.UrlAddr = FService->Endpoint().toString();
    auto client = std::make_unique<TWebServiceClient>(settings, FClock);
    EXPECT_EQ(client->Login(user, u"pw"_s), WsResultOk);
    return client;
  }
  // The primary asks from startLogNo on, the branch answers with data.
  void BranchSends(const QByteArray& data, int startLogNo, int syncDBVersion = 70) {
    const int asked =
        Client(u"head"_s)->Request(Main, Branch, u"117"_s, u"117"_s, syncDBVersion, 33, startLogNo);
    ASSERT_TRUE(asked >= 0 || asked == WsCode::DuplicateRequest) << asked;
    auto branch = Client(u"branch"_s);
    int downloadNo = 0, chunkSize = 0;
    ASSERT_EQ(branch->RequestUpload(Branch, Main, u"117"_s, u"117"_s, syncDBVersion, 33, startLogNo,
                                    data.size(), downloadNo, chunkSize),
              WsResultOk);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    ASSERT_EQ(branch->UploadFile(Branch, Main, u"117"_s, u"117"_s, u"b.tsf"_s, syncDBVersion, 33,
                                 startLogNo, startLogNo + 3, downloadNo, chunkSize, buffer),
              WsResultOk);
  }
  static QByteArray Content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  TSyncGuidItem* BranchItem() const {
    return &FDB->GuidList().Guids(FDB->GuidList().IndexOfGuid(Branch));
  }

  TSqliteStore FStore;
  std::unique_ptr<TServiceProcess> FService;
  std::unique_ptr<TFaultProxy> FProxy;
  TFakeClock FClock;
  std::unique_ptr<TSyncWebService> FTransfer;
};

// An entry with the wrong start number gets a new request and is downloaded all the same; each
// file arrives whole in the transfer's temporary directory and is confirmed.
TEST_F(WebServiceDownloadTest, WrongStartIsReRequestedAndStillDownloaded) {
  BranchSends("first file", 5);
  FTransfer->SetConnected(true);
  FTransfer->GetDownloadInfo(FDB.get(), nullptr);
  EXPECT_EQ(FTransfer->DownloadListSize(), 1);
  EXPECT_EQ(FProxy->CallCount(u"SyncRequest"_s), 1);
  EXPECT_TRUE(FProxy->LastBody(u"SyncRequest"_s).contains("<StartUpLogNo xsi:type=\"xsd:int\">42<"))
      << FProxy->LastBody(u"SyncRequest"_s).constData();
  ASSERT_EQ(FTransfer->GUIDsNotDownloaded().size(), 1u);

  std::unique_ptr<TDownloadItem> item = FTransfer->GetNextDownloadItem(FDB.get());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(Content(item->SyncFileName), QByteArray("first file"));
  EXPECT_TRUE(FTransfer->GUIDsNotDownloaded().empty());
  EXPECT_EQ(FTransfer->GetNextDownloadItem(FDB.get()), nullptr);
  EXPECT_TRUE(FTransfer->ReportProcessingComplete(FDB.get(), BranchItem()));
  EXPECT_EQ(FTransfer->DownloadListSize(), 0);
  FTransfer->SetConnected(false);
}

// What the service answers decides: nothing waiting is an empty list, a failure is an error; a
// download refused for the schema version is rejected with the reason the sender will read.
TEST_F(WebServiceDownloadTest, ListAndDownloadFailures) {
  FTransfer->SetConnected(true);
  FTransfer->GetDownloadInfo(FDB.get(), nullptr);  // -17: nothing waiting
  EXPECT_EQ(FTransfer->DownloadListSize(), 0);
  // Sync In's closing reports: the branch sent nothing, so it is asked again from 42 on; the
  // unresolved counts go to the service.
  FTransfer->PostFutureRequestsForNotDownloaded(FDB.get());
  EXPECT_TRUE(
      FProxy->LastBody(u"SyncRequest"_s).contains("<StartUpLogNo xsi:type=\"xsd:int\">42<"));
  FTransfer->ReportUnresolved(FDB.get(), 2, 1, 5);
  EXPECT_TRUE(
      FProxy->LastBody(u"UpdateNewUnresolvedLog"_s).contains("<Count xsi:type=\"xsd:int\">2<"));
  EXPECT_TRUE(
      FProxy->LastBody(u"UpdateCurrentUnresolvedLog"_s).contains("<Count xsi:type=\"xsd:int\">5<"));

  FProxy->Script(u"RetrieveDownloadList"_s, {TFault::TKind::Code, WsCode::InvalidToGuid});
  try {
    FTransfer->GetDownloadInfo(FDB.get(), nullptr);
    FAIL() << "a failed list read as empty";
  } catch (const ELogExceptionError& e) {
    EXPECT_EQ(e.MsgNo(), 46);
  }

  BranchSends("second file", 42);
  FProxy->Script(u"RequestDownload"_s, {TFault::TKind::Code, WsCode::InvalidSyncDBVersion});
  FTransfer->GetDownloadInfo(FDB.get(), nullptr);
  ASSERT_EQ(FTransfer->DownloadListSize(), 1);
  EXPECT_EQ(FTransfer->GetNextDownloadItem(FDB.get()), nullptr);
  EXPECT_EQ(FProxy->CallCount(u"RejectSyncRequest"_s), 1);
  EXPECT_TRUE(
      FProxy->LastBody(u"RejectSyncRequest"_s).contains("database version mismatch</Reason>"))
      << FProxy->LastBody(u"RejectSyncRequest"_s).constData();
}

// Sync Out's side: a request from an older peer is rejected, one from a newer peer only reported
// to the service log and left open; a fitting one gives its start and download numbers.
TEST_F(WebServiceDownloadTest, RequestsAreCheckedAgainstThisDatabase) {
  struct TCase {
    const char16_t* PeerVersion;
    int Kept;
    int Rejections;
    int ServiceLogLines;
  };
  const TCase cases[] = {{u"116", 0, 1, 0}, {u"118", 0, 0, 1}, {u"117", 1, 0, 0}};
  FTransfer->SetConnected(true);
  for (const TCase& c : cases) {
    const QString version = QString::fromUtf16(c.PeerVersion);
    SCOPED_TRACE(version.toStdString());
    auto branch = Client(u"branch"_s);
    // Closes any request the branch left open before, then asks anew.
    branch->RejectDownload(Branch, Main, u"reset"_s);
    ASSERT_GE(branch->Request(Branch, Main, version, u"117"_s, 70, 33, 7), 0);
    const int rejectionsBefore = FProxy->CallCount(u"RejectSyncRequest"_s);
    const int logLinesBefore = FProxy->CallCount(u"CreateLog"_s);
    TUploadList list;
    list.Add(std::make_unique<TUploadItem>(BranchItem()));
    FTransfer->GetRequestInfo(FDB.get(), list);
    ASSERT_EQ(list.Count(), c.Kept);
    EXPECT_EQ(FProxy->CallCount(u"RejectSyncRequest"_s) - rejectionsBefore, c.Rejections);
    EXPECT_EQ(FProxy->CallCount(u"CreateLog"_s) - logLinesBefore, c.ServiceLogLines);
    if (c.Kept) {
      EXPECT_EQ(list.Items(0).StartLogNo, 7);
    }
  }
}

}  // namespace
}  // namespace qvpsync::test
