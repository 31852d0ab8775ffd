/*
 * Checks the transfer base class's list of partner identities that still owe a file, its connect
 * and disconnect hooks, and the file transfer that the command line creates. TGroupDB fills an
 * identity list as a refresh would, TRecordingTransfer records the hook calls the base class
 * makes, and TPlainTransfer stands for a transfer that keeps the delete-after-send setting.
 * GetDownloadInfo must run before PostFutureRequestsForNotDownloaded, since it builds the list
 * that the posting empties.
 */
#include <gtest/gtest.h>

#include "Databases/SyncIB.h"
#include "base/SyncLists.h"
#include "startup/SyncCmdParams.h"
#include "startup/SyncFactories.h"
#include "support/Printers.h"
#include "transfer/SyncFromFile.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// A database object with an identity list as RefreshInfo leaves it: identities 1 (the primary),
// 2, 3 and 4 (inactive); the own identity is the one numbered mine (0: none).
class TGroupDB : public TSyncIB {
public:
  using TSyncIB::TSyncIB;
  // Identity n gets LastKnownUpLogFromDB n*100, so identity 2 reports 200. The own identity goes
  // to FMyGUIDInfo and stays out of FActiveGUIDList. Inactive identity 4, unless it is the own
  // identity, stays out of both.
  void Fill(int mine) {
    for (int no = 1; no <= 4; ++no) {
      auto item = std::make_unique<TSyncGuidItem>();
      item->SetGuidNo(no);
      item->SetGuid(u"G%1"_s.arg(no));
      item->SetIsPrimary(no == 1);
      item->SetIsActive(no != 4);
      item->SetAllowCC(false);
      item->SetIsQVO(false);
      item->SetLastKnownUpLogFromDB(no * 100);
      TSyncGuidItem& added = FGuidList->AddGuidItem(std::move(item));
      if (no == mine)
        FMyGUIDInfo = &added;
      else if (added.IsActive())
        FActiveGUIDList.push_back(&added);
    }
  }
};

// Records the calls the base class makes to its overridable steps.
class TRecordingTransfer : public TSyncFromFile {
public:
  using TSyncFromFile::RemoveFromNotDownloaded;
  using TSyncFromFile::TSyncFromFile;
  // The recorded calls, in the order they were made.
  QStringList Calls;

  // Records the identity's number and the log number the request is made from.
  void PostFutureRequest(TSyncBaseDB* /*dbInfo*/, TSyncGuidItem* fromGuid,
                         int newLastKnownUpLogFromDB) override {
    Calls.append(u"Post %1 from %2"_s.arg(fromGuid->GuidNo()).arg(newLastKnownUpLogFromDB));
  }

protected:
  // Open and Close are the other recorded steps, so Calls shows exactly when SetConnected reached
  // them.
  void OpenConnection() override { Calls.append(u"Open"_s); }
  void CloseConnection() override { Calls.append(u"Close"_s); }
};

// A transfer that keeps the base class's DeleteFileAfterSuccessfulSend.
class TPlainTransfer : public TBaseSyncTransfer {
public:
  using TBaseSyncTransfer::TBaseSyncTransfer;
  QString GetActionName() const override { return u"PLAIN"_s; }
  QString GetDeliveryCaption() const override { return u"Plain"_s; }
  bool Send(TSyncBaseDB*, TBaseExternalItem&, const QString&) override { return true; }
  bool SendExport(TSyncBaseDB*, TBaseExternalItem&) override { return true; }
};

// Turns identity pointers into their numbers for readable comparisons.
QList<int> Numbers(const std::vector<TSyncGuidItem*>& items) {
  QList<int> numbers;
  for (const TSyncGuidItem* item : items)
    numbers.append(item->GuidNo());
  return numbers;
}

TEST(TransferInterfaceTest, EachSideExpectsFilesFromTheOther) {
  struct TCase {
    const char* Name;
    int Mine;
    QList<int> Expected;
  };
  // The primary (1) expects the active others, 2 and 3, but not inactive 4. Copy 3 expects only
  // the primary. With no own identity the list stays empty.
  const TCase cases[] = {
      {"the primary expects every active copy", 1, {2, 3}},
      {"a copy expects the primary", 3, {1}},
      {"a database without identity expects nothing", 0, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto db = CreateSync<TGroupDB>(nullptr);
    db->Fill(c.Mine);
    auto transfer = CreateSync<TRecordingTransfer>(nullptr);
    transfer->GetDownloadInfo(db.get(), nullptr);
    transfer->GetDownloadInfo(db.get(), nullptr);  // rebuilt, not appended to
    EXPECT_EQ(Numbers(transfer->GUIDsNotDownloaded()), c.Expected);
  }
}

TEST(TransferInterfaceTest, FutureRequestsGoToTheNotDownloadedInListOrderOnce) {
  auto db = CreateSync<TGroupDB>(nullptr);
  db->Fill(1);
  auto transfer = CreateSync<TRecordingTransfer>(nullptr);
  transfer->GetDownloadInfo(db.get(), nullptr);
  transfer->PostFutureRequestsForNotDownloaded(db.get());
  transfer->PostFutureRequestsForNotDownloaded(db.get());
  // Each identity still owed gets one request carrying its LastKnownUpLogFromDB. The second call
  // adds nothing, because posting empties the list.
  EXPECT_EQ(transfer->Calls, (QStringList{u"Post 2 from 200"_s, u"Post 3 from 300"_s}));
  EXPECT_TRUE(transfer->GUIDsNotDownloaded().empty());

  // A partner that sent a file gets no request.
  transfer->Calls.clear();
  transfer->GetDownloadInfo(db.get(), nullptr);
  transfer->RemoveFromNotDownloaded(u"g2"_s);  // exact comparison: not G2
  transfer->RemoveFromNotDownloaded(u"G3"_s);
  transfer->PostFutureRequestsForNotDownloaded(db.get());
  // Only identity 2 remains: "g2" removed nothing, while "G3" removed identity 3.
  EXPECT_EQ(transfer->Calls, (QStringList{u"Post 2 from 200"_s}));
  EXPECT_TRUE(transfer->GUIDsNotDownloaded().empty());
}

TEST(TransferInterfaceTest, ConnectedOpensAndClosesOnlyOnChange) {
  auto transfer = CreateSync<TRecordingTransfer>(nullptr);
  for (bool value : {false, true, true, false, false, true})
    transfer->SetConnected(value);
  // Starting from false: false changes nothing, true opens, true again does nothing, false closes,
  // false does nothing, and true opens again, which makes three calls.
  EXPECT_EQ(transfer->Calls, (QStringList{u"Open"_s, u"Close"_s, u"Open"_s}));
  EXPECT_TRUE(transfer->Connected());
}

TEST(TransferInterfaceTest, DirectoryTransferAnswersAndNeverDeletesAfterSending) {
  // The command line's row: an unattended run asks every transfer to delete after sending.
  const TTransferClass fromFile = TransferClassForMethod(TSyncCmdParams(u"AUTO"_s));
  ASSERT_TRUE(fromFile);
  ASSERT_TRUE(fromFile.SetUpForCmdLine);
  TOwnedSyncObject<TBaseSyncTransfer> owned = fromFile.CreateOwned(nullptr);
  // The command-line set-up is applied to Object, and the checks below go through As, the
  // base-class view.
  fromFile.SetUpForCmdLine(*owned.Object);
  TBaseSyncTransfer& transfer = *owned.As;
  EXPECT_EQ(transfer.ClassName(), u"TSyncFromFile"_s);
  EXPECT_FALSE(transfer.DeleteFileAfterSuccessfulSend());
  transfer.SetDeleteFileAfterSuccessfulSend(true);
  // The file transfer ignores a request to delete after sending; the setter leaves the answer
  // false.
  EXPECT_FALSE(transfer.DeleteFileAfterSuccessfulSend());

  EXPECT_EQ(transfer.ActionName(), u"FROMFILE"_s);
  EXPECT_EQ(transfer.DeliveryCaption(), u"File"_s);
  EXPECT_TRUE(transfer.SendUsesSyncFileName());
  int errorCode = -1;
  EXPECT_TRUE(transfer.TestExport(errorCode));
  EXPECT_EQ(errorCode, 0);
  EXPECT_TRUE(transfer.ReportProcessingComplete(nullptr, nullptr));
  // No GetDownloadInfo has run, so there is nothing to hand out and the answer is null.
  EXPECT_EQ(transfer.GetNextDownloadItem(nullptr), nullptr);

  // The same set-up on a transfer that keeps the setting.
  auto plain = CreateSync<TPlainTransfer>(nullptr);
  EXPECT_FALSE(plain->DeleteFileAfterSuccessfulSend());
  SetUpTransferForCmdLine(*plain);
  // The same set-up turns the setting on here, which shows that the false above comes from
  // TSyncFromFile itself.
  EXPECT_TRUE(plain->DeleteFileAfterSuccessfulSend());
}

}  // namespace
}  // namespace qvpsync
