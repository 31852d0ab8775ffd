/*
 * Tests the base class of sync objects through two small subclasses: one only names its action,
 * the other records which virtual hooks run while CreateSync builds it. A child made with a parent
 * takes over the parent's log, debugging flag and status callback, and the callback then reports
 * the child as its sender. Status goes through SetStatus, SetStatusPosition and SetStatusSize. The
 * callback fires only when the trimmed action text, the position or the size actually changes, and
 * the position is held within the size.
 */
#include <gtest/gtest.h>

#include "base/SyncBase.h"
#include "support/Fakes.h"
#include "support/Printers.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

class TPlainSync : public TCustomSync {
public:
  using TCustomSync::TCustomSync;
  QString GetActionName() const override { return u"PLAIN"_s; }
};

// Records what the virtual setters saw during creation.
class TRecordingSync : public TCustomSync {
public:
  using TCustomSync::TCustomSync;
  QString GetActionName() const override { return u"RECORDING"_s; }
  // The base setter runs first so the stored flag is set, then the call is recorded; the order of
  // the recorded names shows the order of the hooks during creation.
  void SetEnableDebugging(bool value) override {
    TCustomSync::SetEnableDebugging(value);
    Calls.append(u"SetEnableDebugging"_s);
  }
  QStringList Calls;

protected:
  // Records only, so the test can see that creation calls DoReset before any setter.
  void DoReset() override { Calls.append(u"DoReset"_s); }
};

// One callback call; the defaulted equality lets whole lists of calls be compared with EXPECT_EQ.
struct TStatusCall {
  qint64 Position;
  qint64 Size;
  QString Text;
  bool operator==(const TStatusCall&) const = default;
};

TEST(SyncBaseTest, ObjectsInheritLogCallbackAndDebuggingFromTheirParent) {
  test::TLogTestEnvironment env;
  auto log = env.MakeLog();
  auto parent = CreateSync<TPlainSync>(nullptr);
  parent->SetLog(log.get());
  parent->SetEnableDebugging(true);
  TCustomSync* reportedBy = nullptr;
  parent->SetOnStatusChange(
      [&](TCustomSync* sender, qint64, qint64, const QString&) { reportedBy = sender; });

  auto child = CreateSync<TRecordingSync>(parent.get());
  EXPECT_EQ(child->Parent(), parent.get());
  EXPECT_EQ(child->Log(), log.get());
  EXPECT_TRUE(child->EnableDebugging());
  // The most derived overrides take part in creation.
  EXPECT_EQ(child->Calls, QStringList({u"DoReset"_s, u"SetEnableDebugging"_s}));
  child->SetStatus(u"Working"_s);
  // The callback was set on the parent, yet the sender is the child, so the inherited callback is
  // passed the object that changed.
  EXPECT_EQ(reportedBy, child.get());

  auto orphan = CreateSync<TRecordingSync>(nullptr);
  EXPECT_EQ(orphan->Log(), nullptr);
  // Without a parent nothing is inherited: there is no log, and SetEnableDebugging is not called
  // during creation, only DoReset.
  EXPECT_EQ(orphan->Calls, QStringList({u"DoReset"_s}));
  // ClassName gives the name of the most derived class, and ActionName the text of the
  // GetActionName override.
  EXPECT_EQ(orphan->ClassName(), u"TRecordingSync"_s);
  EXPECT_EQ(orphan->ActionName(), u"RECORDING"_s);
  QStringList errors;
  // A base object with no extra settings has nothing to report and leaves the error list empty.
  EXPECT_TRUE(orphan->SettingsAreValid(errors));
  EXPECT_TRUE(errors.isEmpty());
}

TEST(SyncBaseTest, StatusChangesAreReportedOnlyWhenSomethingChanged) {
  auto sync = CreateSync<TPlainSync>(nullptr);
  QList<TStatusCall> calls;
  sync->SetOnStatusChange([&](TCustomSync*, qint64 position, qint64 size, const QString& text) {
    calls.append({position, size, text});
  });

  sync->SetStatus(u" Connecting to Database "_s);
  sync->SetStatus(u"Connecting to Database"_s);  // same (trimmed) action: no report
  EXPECT_EQ(sync->CurrentAction(), u"Connecting to Database"_s);
  sync->SetStatus(u"Reading"_s, 10, 100);
  sync->SetStatus(u"Reading"_s, 10, 100);  // nothing changed
  sync->SetStatusPosition(250);            // beyond the size: the size is stored
  EXPECT_EQ(sync->CurrentPosition(), 100);
  sync->SetStatusPosition(300);  // still the size: no report
  sync->SetStatusSize(50);       // the position follows the smaller size
  EXPECT_EQ(sync->CurrentPosition(), 50);
  sync->SetStatusSize(50);
  // Deviation: the new size is applied first, so the position is not cut to the old size 50.
  sync->SetStatus(u"Writing"_s, 150, 200);
  EXPECT_EQ(sync->CurrentPosition(), 150);

  // Five reports: the repeated calls add none. Position 250 with size 100 is held at 100 and gives
  // the third report, and 300 gives none because it is held at 100 again. Size 50 pulls the
  // position down to 50 for the fourth report, and the second size of 50 adds none.
  const QList<TStatusCall> expected = {{0, 0, u"Connecting to Database"_s},
                                       {10, 100, u"Reading"_s},
                                       {100, 100, u"Reading"_s},
                                       {50, 50, u"Reading"_s},
                                       {150, 200, u"Writing"_s}};
  EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace qvpsync
