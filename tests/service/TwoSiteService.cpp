/*
 * Registers two logins and two databases on the store, the copy under the primary, then starts the
 * service process on that store with any extra arguments.
 */
#include "TwoSiteService.h"

#include <gtest/gtest.h>

namespace qvpsync::test {

using namespace Qt::Literals::StringLiterals;

std::unique_ptr<TServiceProcess> StartTwoSiteService(const QString& store, const QString& primary,
                                                     const QString& copy,
                                                     const QStringList& serveArgs) {
  // Each admin step is checked with EXPECT, so a failing step is reported but the later steps and
  // the start still run.
  EXPECT_EQ(RunServiceAdmin(store, {u"add-user"_s, u"head"_s}, "pw\n"), 0);
  EXPECT_EQ(RunServiceAdmin(store, {u"add-user"_s, u"branch"_s}, "pw\n"), 0);
  EXPECT_EQ(RunServiceAdmin(store, {u"register-database"_s, primary, u"--user"_s, u"head"_s}), 0);
  // The copy is registered after the primary it names with --primary.
  EXPECT_EQ(RunServiceAdmin(store, {u"register-database"_s, copy, u"--user"_s, u"branch"_s,
                                    u"--primary"_s, primary}),
            0);
  return std::make_unique<TServiceProcess>(store, serveArgs);
}

}  // namespace qvpsync::test
