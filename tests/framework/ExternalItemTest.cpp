/*
 * Checks how external items and parameter objects keep their state. Setting the sender identity
 * copies its number, guid, alias and primary flag into the item's Header, and a null identity
 * clears them. TReceivedItem records each hook call in Hooks so the order of the virtual calls can
 * be checked, and it declares its own side to be the To side. That makes setting or owning a To
 * identity a developer error for it. A parameter object owns a list of items, and replacing or
 * releasing identities must free what the item owns.
 */
#include <QBuffer>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "base/SyncLists.h"
#include "framework/BaseExternalItem.h"
#include "framework/SyncBaseParams.h"
#include "support/Printers.h"
#include "syncfile/SyncHeaderInfo.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// Hooks grows by one entry per hook call. The wsgTo answer makes the To side this item's own
// identity.
class TReceivedItem : public TBaseExternalItem {
public:
  using TBaseExternalItem::TBaseExternalItem;
  QString GetActionName() const override { return u"TESTITEM"_s; }
  QStringList Hooks;

protected:
  void BeforeSetDataStream(QIODevice*) override { Hooks.append(u"stream"_s); }
  // Called even for a null identity, which the hook records as "from:null".
  void BeforeSetFromGUIDInfo(TSyncGuidItem* item) override {
    Hooks.append(u"from:"_s + (item ? item->Guid() : u"null"_s));
  }
  TWhichSyncGUIDIsMyGUID GetWhichSyncGUIDIsMyGUID() const override {
    return TWhichSyncGUIDIsMyGUID::wsgTo;
  }
};

// Overrides nothing beyond its name. The test below shows that its To identity can be set and
// owned.
class TPlainItem : public TBaseExternalItem {
public:
  using TBaseExternalItem::TBaseExternalItem;
  QString GetActionName() const override { return u"PLAINITEM"_s; }
};

class TTestParams : public TSyncBaseParams {
public:
  using TSyncBaseParams::TSyncBaseParams;
  QString GetActionName() const override { return u"TESTPARAMS"_s; }
};

// Returns an owned identity. A test either keeps it alive for the item to point at, or releases it
// into an item set to own it.
std::unique_ptr<TSyncGuidItem> Identity(int no, const QString& guid, const QString& alias,
                                        bool primary) {
  auto item = std::make_unique<TSyncGuidItem>();
  item->SetGuidNo(no);
  item->SetGuid(guid);
  item->SetAlias(alias);
  item->SetIsPrimary(primary);
  return item;
}

TEST(ExternalItemTest, IdentitiesFillTheHeader) {
  auto item = CreateSync<TReceivedItem>(nullptr);
  auto sender = Identity(1, u"{P}"_s, u"Head office"_s, true);
  item->SetFromGUIDInfo(sender.get());
  EXPECT_EQ(item->FromGUIDInfo(), sender.get());
  EXPECT_EQ(item->FromGUIDNo(), 1);
  EXPECT_EQ(item->FromGUIDAlias(), u"Head office"_s);
  EXPECT_EQ(item->Header().FromGuidNo, 1);
  EXPECT_EQ(item->Header().FromGuid, u"{P}"_s);
  EXPECT_EQ(item->Header().FromGuidDesc, u"Head office"_s);
  EXPECT_TRUE(item->Header().IsPrimary);

  // Clearing the sender resets the number to 0, the guid to empty and the primary flag to false.
  item->SetFromGUIDInfo(nullptr);
  EXPECT_EQ(item->Header().FromGuidNo, 0);
  EXPECT_EQ(item->Header().FromGuid, QString());
  EXPECT_FALSE(item->Header().IsPrimary);
  EXPECT_EQ(item->Hooks, QStringList({u"from:{P}"_s, u"from:null"_s}));

  item->SetStartLogNo(5);
  item->SetEndLogNo(9);
  EXPECT_EQ(item->Header().StartLogNo, 5);
  EXPECT_EQ(item->EndLogNo(), 9);

  QBuffer buffer;
  item->SetDataStream(&buffer);
  EXPECT_EQ(item->DataStream(), &buffer);
  EXPECT_EQ(item->Hooks.last(), u"stream"_s);
}

TEST(ExternalItemTest, OwnSideAndMissingDatabaseAreDeveloperErrors) {
  auto item = CreateSync<TReceivedItem>(nullptr);
  try {
    // DBInfo has not been assigned, so reading it throws EDeveloperException.
    item->DBInfo();
    ADD_FAILURE() << "no exception";
  } catch (const EDeveloperException& e) {
    EXPECT_EQ(e.Message(), u"Assign DBInfo first!"_s);
  }
  auto receiver = Identity(2, u"{C}"_s, u"Branch"_s, false);
  try {
    // Refused because this item's own identity is the To side. The message names the class.
    item->SetToGUIDInfo(receiver.get());
    ADD_FAILURE() << "no exception";
  } catch (const EDeveloperException& e) {
    EXPECT_EQ(e.Message(),
              u"TReceivedItem.ToGUIDInfo cannot be set because ToGUIDInfo is MyGUIDInfo."_s);
  }
  item->SetOwnsToGUIDInfo(true);  // never for the own side
  EXPECT_FALSE(item->OwnsToGUIDInfo());
  // A negative size on an item becomes -1, while on parameters -1 becomes 0, as shown below.
  item->SetStreamBufferSize(-5);
  EXPECT_EQ(item->StreamBufferSize(), -1);
  item->SetSyncFileName(u"  a.zip "_s);
  EXPECT_EQ(item->SyncFileName(), u"a.zip"_s);
}

TEST(ExternalItemTest, OwnedReceiverIsFreedWithTheItemOrWhenReplaced) {
  // Under the sanitizer build a leak here fails the run.
  auto item = CreateSync<TPlainItem>(nullptr);
  item->SetOwnsToGUIDInfo(true);
  // release hands the identity to the item. Setting the next one must free the previous one.
  item->SetToGUIDInfo(Identity(2, u"{C}"_s, u"Branch"_s, false).release());
  EXPECT_EQ(item->Header().ToGuidDesc, u"Branch"_s);
  item->SetToGUIDInfo(Identity(3, u"{D}"_s, u"Other"_s, false).release());
  EXPECT_EQ(item->ToGUIDNo(), 3);
  EXPECT_EQ(item->Header().ToGuid, u"{D}"_s);
}

TEST(ExternalItemTest, ParameterObjectOwnsItsItems) {
  auto params = CreateSync<TTestParams>(nullptr);
  EXPECT_TRUE(params->SyncCheckValEnabled());
  // The default is 16 MiB (16 × 1024 × 1024).
  EXPECT_EQ(params->StreamBufferSize(), 16777216);
  params->SetStreamBufferSize(-1);
  EXPECT_EQ(params->StreamBufferSize(), 0);
  params->SetFileNameDir(u"  /data/in  "_s);
  EXPECT_EQ(params->FileNameDir(), u"/data/in"_s);

  TExternalItemList& items = params->ExternalItems();
  // The list reports the parameters as its owner, and the same list is returned on every call.
  EXPECT_EQ(items.Owner(), params.get());
  EXPECT_EQ(&params->ExternalItems(), &items);
  auto& first = items.Add(CreateSync<TPlainItem>(params.get()));
  first.SetDownloadNo(4);
  items.Add(CreateSync<TPlainItem>(params.get()));
  EXPECT_EQ(items.Count(), 2);
  EXPECT_EQ(items.Items(0).DownloadNo(), 4);
  // SetItems replaces the entry in place. The fresh item's download number is back to 0.
  items.SetItems(0, CreateSync<TPlainItem>(params.get()));
  EXPECT_EQ(items.Items(0).DownloadNo(), 0);
}

}  // namespace
}  // namespace qvpsync
