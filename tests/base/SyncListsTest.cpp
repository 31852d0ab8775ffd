/*
 * Tests identity entries and the list that holds them. An entry starts with number -1 and no flags
 * set; its setters refuse numbers below 1 and blank GUIDs, and they trim the GUID. After Lock most
 * settings throw, while the up-log position and the last-synced info stay writable. AddGuidItem
 * checks an entry, naming the first missing setting, and refuses a second primary; a refused entry
 * stays with the caller, unlocked, and an accepted one is taken over and locked. Lookups by GUID
 * ignore surrounding blanks and letter case.
 */
#include <gtest/gtest.h>

#include "base/Exception.h"
#include "base/SyncLists.h"
#include "support/Printers.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// Builds an entry with every setting the list checks, so AddGuidItem accepts it unless it would be
// a second primary.
std::unique_ptr<TSyncGuidItem> Identity(int no, const QString& guid, bool primary, bool active) {
  auto item = std::make_unique<TSyncGuidItem>();
  item->SetGuidNo(no);
  item->SetGuid(guid);
  item->SetIsPrimary(primary);
  item->SetIsActive(active);
  item->SetAllowCC(false);
  item->SetIsQVO(false);
  return item;
}

// Runs call and returns the message of an Exception it throws, or "no exception" if it returns
// normally; exceptions of other types pass through to the test.
template <class F>
QString MessageOf(F&& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"no exception"_s;
}

TEST(SyncListsTest, GuidItemRejectsBadValuesAndChangesAfterLocking) {
  TSyncGuidItem item;
  // Both numbers start at -1, meaning not set yet.
  EXPECT_EQ(item.GuidNo(), -1);
  EXPECT_EQ(item.LastKnownUpLogFromDB(), -1);
  EXPECT_EQ(MessageOf([&] { item.SetGuidNo(0); }), u"GUID No cannot be less than 1"_s);
  EXPECT_EQ(MessageOf([&] { item.SetGuid(u"   "_s); }), u"GUID cannot be blank"_s);
  item.SetGuid(u"  {abc}  "_s);
  EXPECT_EQ(item.Guid(), u"{abc}"_s);

  auto locked = Identity(3, u"{G3}"_s, false, true);
  locked->Lock();
  locked->Lock();  // twice is harmless
  EXPECT_EQ(MessageOf([&] { locked->SetAlias(u"x"_s); }), u"Property is no longer writable."_s);
  EXPECT_EQ(MessageOf([&] { locked->SetIsActive(false); }), u"Property is no longer writable."_s);
  // After locking, SetGuidNo throws EDeveloperException; only the type is checked here, not the
  // message.
  EXPECT_THROW(locked->SetGuidNo(4), EDeveloperException);
  // These two setters keep working on a locked entry, as they carry sync progress rather than
  // identity.
  locked->SetLastKnownUpLogFromDB(77);
  locked->SetLastSyncedInfo(std::make_unique<TSyncLastSyncedInfo>(5, 6));
  EXPECT_EQ(locked->LastKnownUpLogFromDB(), 77);
  // The second constructor argument is what LastSyncImpHistoryNo returns.
  EXPECT_EQ(locked->LastSyncedInfo()->LastSyncImpHistoryNo(), 6);
}

TEST(SyncListsTest, ValidationNamesTheFirstMissingSetting) {
  struct TCase {
    const char* Name;
    void (*Prepare)(TSyncGuidItem&);
    const char16_t* Message;
  };
  // Each case sets one value more than the one before, so the message moves along the order of
  // checks: number, GUID, IsPrimary, IsActive, AllowCC, IsQVO.
  const TCase cases[] = {
      {"no number", [](TSyncGuidItem&) {}, u"GUID No cannot be less than 1"},
      {"no GUID", [](TSyncGuidItem& i) { i.SetGuidNo(1); }, u"GUID cannot be blank"},
      {"IsPrimary",
       [](TSyncGuidItem& i) {
         i.SetGuidNo(1);
         i.SetGuid(u"G"_s);
       },
       u"IsPrimary is not set."},
      {"IsActive",
       [](TSyncGuidItem& i) {
         i.SetGuidNo(1);
         i.SetGuid(u"G"_s);
         i.SetIsPrimary(false);
       },
       u"IsActive is not set."},
      {"AllowCC",
       [](TSyncGuidItem& i) {
         i.SetGuidNo(1);
         i.SetGuid(u"G"_s);
         i.SetIsPrimary(false);
         i.SetIsActive(true);
       },
       u"AllowCC is not set."},
      {"IsQVO",
       [](TSyncGuidItem& i) {
         i.SetGuidNo(1);
         i.SetGuid(u"G"_s);
         i.SetIsPrimary(false);
         i.SetIsActive(true);
         i.SetAllowCC(true);
       },
       u"IsQVO is not set."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto item = std::make_unique<TSyncGuidItem>();
    c.Prepare(*item);
    TSyncGUIDList list;
    // std::move only casts here; the checks below need the pointer still set after a refusal, so
    // AddGuidItem must not take the entry when it refuses.
    EXPECT_EQ(MessageOf([&] { list.AddGuidItem(std::move(item)); }), QString::fromUtf16(c.Message));
    // Deviation: the refused item stays with its owner, unlocked.
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->IsLocked());
    // A refused entry leaves the list empty.
    EXPECT_EQ(list.Count(), 0);
  }
}

TEST(SyncListsTest, SecondPrimaryIsRefusedAndTheListStaysUnchanged) {
  TSyncGUIDList list;
  list.AddGuidItem(Identity(1, u"{P}"_s, true, true));
  list.AddGuidItem(Identity(2, u"{C}"_s, false, false));
  auto second = Identity(3, u"{P2}"_s, true, true);
  EXPECT_EQ(MessageOf([&] { list.AddGuidItem(std::move(second)); }),
            u"Primary GUID Already Exists"_s);
  // Deviation: the refused item is neither locked nor lost.
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->IsLocked());
  // While still unlocked, the refused entry can be made non-primary and then added as the third
  // entry.
  second->SetIsPrimary(false);
  EXPECT_EQ(list.AddGuidItem(std::move(second)).GuidNo(), 3);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Guids(0).IsLocked());
  // Entries 1 and 3 are active; entry 2 was added inactive, so it is not counted.
  EXPECT_EQ(list.ActiveCount(), 2);
}

TEST(SyncListsTest, LookupsCompareGuidsTrimmedAndUpperCased) {
  TSyncGUIDList list;
  list.AddGuidItem(Identity(1, u"{ab-cd}"_s, true, true));
  list.AddGuidItem(Identity(7, u"{EF}"_s, false, true));
  // The query is trimmed and compared without regard to case against the stored GUID.
  EXPECT_EQ(list.IndexOfGuid(u"  {AB-CD} "_s), 0);
  EXPECT_EQ(list.IndexOfGuid(u"{ef}"_s), 1);
  EXPECT_EQ(list.IndexOfGuid(u"{xx}"_s), -1);
  EXPECT_EQ(list.IndexOfGuidNo(7), 1);
  EXPECT_EQ(list.IndexOfGuidNo(2), -1);
  EXPECT_EQ(list.GetGuidNoFromGuid(u"{Ef}"_s), 7);
  // An empty GUID matches nothing and gives -1, the same as an unknown GUID.
  EXPECT_EQ(list.GetGuidNoFromGuid(u""_s), -1);
  EXPECT_EQ(list.GetGuidNoFromGuid(u"{none}"_s), -1);
  // The GUID comes back as stored, in its original case.
  EXPECT_EQ(list.GetGuidFromGuidNo(1), u"{ab-cd}"_s);
  // Both -1 and an unknown number give an empty string.
  EXPECT_EQ(list.GetGuidFromGuidNo(-1), QString());
  EXPECT_EQ(list.GetGuidFromGuidNo(9), QString());
}

}  // namespace
}  // namespace qvpsync
