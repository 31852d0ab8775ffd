/*
 * Checks that the metadata's dependency ordering puts each linked-to table before the tables that
 * link to it, using small in-memory catalogues described by short strings. Build turns each string
 * into a table with a key column and link columns. LoadMetaData reads that catalogue, and
 * OrderTableListByDependancy then reorders a name list in place or throws when the links form a
 * cycle. Each case is run on a fresh catalogue and fresh metadata.
 */
#include <gtest/gtest.h>

#include "MetaDataFixture.h"
#include "base/Exception.h"
#include "support/Printers.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// "NAME" or "NAME>TARGET>TARGET" (links), "-NAME" for a disabled table.
TSyncMetaDataDBInfo Info() {
  return testing::SampleDBInfo();
}

// Table ids are handed out in list order, starting at 1. Each table gets a key column NAME+"NO",
// and each link target T adds a column T_LINKNO pointing at T's key column. For example, "B>A"
// gives table B with columns BNO and A_LINKNO, where A_LINKNO is linked to A.ANO.
testing::TMemoryCatalogue Build(const QStringList& shapes) {
  testing::TMemoryCatalogue c;
  int id = 1;
  for (QString shape : shapes) {
    const bool enabled = !shape.startsWith(u'-');
    if (!enabled)
      shape.remove(0, 1);
    const QStringList parts = shape.split(u'>');
    const QString& name = parts.first();
    c.AddTable(id++, name, u"G_"_s + name, enabled);
    c.AddColumn(name, name + u"NO"_s, 8, 4, false);
    c.AddKey(name, name + u"NO"_s, 1);
    for (qsizetype i = 1; i < parts.size(); ++i) {
      const QString column = parts[i] + u"_LINKNO"_s;
      // With the key column counted, a table listed once has exactly i columns when it reaches
      // link i, so each link target gets a column of its own.
      if (c.Fields[name].size() <= i)
        c.AddColumn(name, column);
      c.AddLink(name, column, parts[i], parts[i] + u"NO"_s);
    }
  }
  return c;
}

TEST(DependencyOrderTest, OrdersParentsFirst) {
  struct TCase {
    const char* Name;
    QStringList Tables;  // SyncTables order
    QStringList Names;   // the list to order
    QStringList Expected;
    QString Error;  // part of the message when ordering must fail
  };
  // An empty Error means the call must succeed and leave exactly Expected. Otherwise it must throw
  // an Exception whose message contains Error. The lowercase "b" case shows that names are matched
  // without regard to case and come back in the catalogue's spelling.
  const QList<TCase> cases = {
      {"child after parent",
       {u"RESCARD>PROFILE"_s, u"PROFILE"_s},
       {u"RESCARD"_s, u"PROFILE"_s},
       {u"PROFILE"_s, u"RESCARD"_s},
       {}},
      {"walk goes on with the table that took the place",
       {u"C>B"_s, u"B>A"_s, u"A"_s},
       {u"A"_s, u"B"_s, u"C"_s},
       {u"A"_s, u"B"_s, u"C"_s},
       {}},
      {"self link does not hold back",
       {u"A>A"_s, u"B>A"_s},
       {u"B"_s, u"A"_s},
       {u"A"_s, u"B"_s},
       {}},
      {"link to a disabled table is ignored", {u"B>X"_s, u"-X"_s}, {u"B"_s}, {u"B"_s}, {}},
      {"names not asked for are dropped", {u"A"_s, u"B>A"_s}, {u"b"_s}, {u"B"_s}, {}},
      {"SYNCDBGUID first, KORDO_SETTINGS after PROFILE",
       {u"KORDO_SETTINGS"_s, u"PROFILE"_s, u"SYNCDBGUID"_s},
       {u"PROFILE"_s, u"SYNCDBGUID"_s, u"KORDO_SETTINGS"_s},
       {u"SYNCDBGUID"_s, u"PROFILE"_s, u"KORDO_SETTINGS"_s},
       {}},
      {"CONTROL after the last of its companions",
       {u"CONTROL"_s, u"RESCARD"_s, u"MOREFIELDCAT"_s, u"X"_s},
       {u"CONTROL"_s, u"RESCARD"_s, u"MOREFIELDCAT"_s, u"X"_s},
       {u"RESCARD"_s, u"MOREFIELDCAT"_s, u"CONTROL"_s, u"X"_s},
       {}},
      // Deviation: a cycle fails with the cycle named instead of looping for ever.
      {"two-table cycle",
       {u"A>B"_s, u"B>A"_s, u"C"_s},
       {u"A"_s, u"B"_s, u"C"_s},
       {},
       u"The links form a cycle (A -> B -> A).  Tables that cannot be ordered: A, B."_s},
      {"cycle with a dependent",
       {u"D>A"_s, u"A>B"_s, u"B>C"_s, u"C>A"_s},
       {u"A"_s, u"B"_s, u"C"_s, u"D"_s},
       {},
       u"(D -> A -> B -> C -> A).  Tables that cannot be ordered: D, A, B, C."_s},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    testing::TMemoryCatalogue c = Build(k.Tables);
    auto meta = testing::LoadMetaData(c, Info());
    QStringList names = k.Names;
    if (k.Error.isEmpty()) {
      meta->OrderTableListByDependancy(names);
      EXPECT_EQ(names, k.Expected);
    } else {
      try {
        meta->OrderTableListByDependancy(names);
        // Reached only when ordering a cyclic list returned normally instead of throwing.
        ADD_FAILURE() << "ordered a cycle";
      } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(k.Error)) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace qvpsync
