/*
 * Tests that the metadata validator reports differences between metadata cached in a file and a
 * later reload from an in-memory catalogue. TValidation writes a full load to a temporary file and
 * reads it back into Cached; each test then changes the catalogue so only the reload sees it. The
 * table-driven test collects errors instead of raising and checks both halves of the list. The
 * other test leaves raising on, expects the first difference as an Exception, and expects
 * EDeveloperException for null or identical arguments.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "MetaDataFixture.h"
#include "base/Exception.h"
#include "schema/SyncMetaDataValidator.h"
#include "support/Printers.h"

namespace qvpsync {
namespace {

using namespace Qt::Literals::StringLiterals;

// The cached metadata (a full load written to a file and read back) against a reload of a
// catalogue changed after the cache was written.
struct TValidation {
  // Removed with the fixture, so the cache file outlives the Validate call.
  QTemporaryDir Dir;
  testing::TMemoryCatalogue Catalogue = testing::SampleCatalogue();
  std::unique_ptr<TSyncMetaData> Cached;

  TValidation() {
    // The cache is written and read back before any test change, so it always holds the unchanged
    // sample.
    const QString file = Dir.filePath(u"c.dat"_s);
    testing::LoadMetaData(Catalogue)->SaveToFile(file);
    Cached = testing::NewMetaData(Catalogue);
    Cached->LoadFromFile(file);
  }
  // defineTables is passed through to the reload; the cases call false a light reload and true a
  // full one.
  QStringList Validate(bool defineTables) {
    auto reload = testing::LoadMetaData(Catalogue, testing::SampleDBInfo(), defineTables);
    auto validator = CreateSync<TSyncMetaDataValidator>(nullptr);
    // Errors are collected rather than thrown, so a case can compare the whole list; the other
    // test keeps the default and expects a throw.
    validator->SetRaiseOnError(false);
    // The cached side comes first: messages name it "file" and the reload "database", e.g.
    // SyncTableID 5="file" against 6="database".
    validator->Validate(Cached.get(), reload.get());
    return validator->Errors();
  }
};

TEST(SyncMetaDataValidatorTest, ReportsDifferences) {
  struct TCase {
    const char* Name;
    bool DefineTables;
    std::function<void(testing::TMemoryCatalogue&)> Change;
    QStringList Errors;
    qsizetype Times = 2;       // a missing table shows once: only its own side looks for it
    QStringList Reverse = {};  // the second half when it differs from the first (sides swapped)
  };
  // Returns a reference so the edit lands in the catalogue; an unknown name throws, so a misspelt
  // case fails instead of changing nothing.
  auto table = [](testing::TMemoryCatalogue& c, const QString& name) -> TSyncTableIDRow& {
    for (TSyncTableIDRow& row : c.Tables)
      if (row.TableName == name)
        return row;
    throw Exception(name);
  };
  const QList<TCase> cases = {
      {"unchanged, light reload", false, [](testing::TMemoryCatalogue&) {}, {}},
      {"unchanged, full reload", true, [](testing::TMemoryCatalogue&) {}, {}},
      {"table disabled after caching",
       false,
       [&](testing::TMemoryCatalogue& c) { table(c, u"RESCARD"_s).Enabled = u"N"_s; },
       {u"Table \"RESCARD\" does not exist in database."_s},
       1},
      {"table enabled after caching",
       false,
       [&](testing::TMemoryCatalogue& c) { table(c, u"OLDTABLE"_s).Enabled = u"Y"_s; },
       {u"Table \"OLDTABLE\" does not exist in file."_s},
       1},
      {"identity and generator",
       false,
       [&](testing::TMemoryCatalogue& c) {
         // The generator name differs from the cached RESCARDNO_GEN only in case and is still
         // reported. In the second half each message lists the two sides the other way round.
         table(c, u"RESCARD"_s).SyncTableIDNo = 6;
         table(c, u"RESCARD"_s).GeneratorName = u"rescardno_gen"_s;
       },
       {u"SyncTableID value for Table \"RESCARD\" does not match.  (5=\"file\"; 6=\"database\")"_s,
        u"Generator value for Table \"RESCARD\" does not match.  (RESCARDNO_GEN=\"file\"; rescardno_gen=\"database\")"_s},
       2,
       {u"SyncTableID value for Table \"RESCARD\" does not match.  (6=\"database\"; 5=\"file\")"_s,
        u"Generator value for Table \"RESCARD\" does not match.  (rescardno_gen=\"database\"; RESCARDNO_GEN=\"file\")"_s}},
      {"ignore lists",
       false,
       [&](testing::TMemoryCatalogue& c) {
         // Items are compared one by one: the cached 49 is absent from "47,50" and 50 is new,
         // while 47 is shared and gives no message. For PROFILE, CVV is gone, NAME is new, and
         // NOSUCHCOLUMN is expected to give no message.
         table(c, u"KORDO_SETTINGS"_s).IgnoreFields = u"47,50"_s;
         table(c, u"PROFILE"_s).IgnoreEncryptFields = u"CARDNO, NAME, NOSUCHCOLUMN"_s;
       },
       {u"IGNOREENCRYPTFIELDS item \"CVV\" for Table \"PROFILE\" does not exist in database."_s,
        u"IGNOREENCRYPTFIELDS item \"NAME\" for Table \"PROFILE\" does not exist in file."_s,
        u"IGNOREFIELDS item \"49\" for Table \"KORDO_SETTINGS\" does not exist in database."_s,
        u"IGNOREFIELDS item \"50\" for Table \"KORDO_SETTINGS\" does not exist in file."_s}},
      {"a column changed",
       true,
       [](testing::TMemoryCatalogue& c) {
         auto& rows = c.Fields[u"RESCARD"_s];
         rows[2].FieldType = u"8"_s;    // TOTAL: double -> integer
         rows[1].FieldSize = 8;         // PROFILE_LINKNO
         rows[0].NullFlag = QString();  // RESCARDNO now nullable
         // Copied after the type change and renamed, so EXTRA exists only in the reload.
         rows.append(rows[2]);
         rows.last().FieldName = u"EXTRA"_s;
       },
       {u"Field \"RESCARDNO\" for Table \"RESCARD\" nullable does not match in database."_s,
        u"Field \"PROFILE_LINKNO\" for Table \"RESCARD\" size does not match in database."_s,
        u"Field \"TOTAL\" for Table \"RESCARD\" type does not match in database."_s,
        u"Field \"RESCARDNO\" for Table \"RESCARD\" nullable does not match in file."_s,
        u"Field \"PROFILE_LINKNO\" for Table \"RESCARD\" size does not match in file."_s,
        u"Field \"TOTAL\" for Table \"RESCARD\" type does not match in file."_s,
        u"Field \"EXTRA\" for Table \"RESCARD\" does not exist in file."_s}},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    // A fresh fixture for each case keeps one case's catalogue change out of the next.
    TValidation v;
    k.Change(v.Catalogue);
    // Each direction compares the two tables both ways, so every difference shows twice: first
    // in the order of the cached side, then in the order of the reload.
    const QStringList errors = v.Validate(k.DefineTables);
    // A fatal check, so first() and mid() below never read past the list; e.g. two messages twice
    // give four.
    ASSERT_EQ(errors.size(), k.Times * k.Errors.size());
    EXPECT_EQ(errors.first(k.Errors.size()), k.Errors);
    // A one-sided difference has no second half to check.
    if (k.Times == 1)
      continue;
    QStringList second = errors.mid(k.Errors.size());
    QStringList expected = k.Reverse.isEmpty() ? k.Errors : k.Reverse;
    // Both sides are sorted, so only the content of the second half is compared, not the order in
    // which the reload is walked.
    second.sort();
    expected.sort();
    EXPECT_EQ(second, expected);
  }
}

TEST(SyncMetaDataValidatorTest, RaisesFirstDifferenceAndRefusesMisuse) {
  TValidation v;
  // The expected message shows that Tables[1] of the sample is RESCARD.
  v.Catalogue.Tables[1].Enabled = u"N"_s;
  auto reload = testing::LoadMetaData(v.Catalogue, testing::SampleDBInfo(), false);
  auto validator = CreateSync<TSyncMetaDataValidator>(nullptr);
  EXPECT_EQ(validator->ActionName(), u"METADATAVALIDATOR"_s);
  try {
    validator->Validate(v.Cached.get(), reload.get());
    // Reached only if Validate returned without throwing.
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Table \"RESCARD\" does not exist in database."_s);
  }
  const struct {
    const TSyncMetaData* One;
    const TSyncMetaData* Two;
    QString Message;
  } misuse[] = {{nullptr, reload.get(), u"MetaData1 cannot be nil"_s},
                {reload.get(), nullptr, u"MetaData2 cannot be nil"_s},
                {reload.get(), reload.get(), u"MetaData2 cannot be MetaData1"_s}};
  // Only EDeveloperException is caught, so any other exception type escapes the loop and fails the
  // test.
  for (const auto& m : misuse) {
    try {
      validator->Validate(m.One, m.Two);
      ADD_FAILURE();
    } catch (const EDeveloperException& e) {
      EXPECT_EQ(e.Message(), m.Message);
    }
  }
}

}  // namespace
}  // namespace qvpsync
