#pragma once

#include <memory>

#include "ServiceFixture.h"

namespace qvpsync::test {

// The real service on `store` knowing two sites: login "head" (password "pw") with the primary
// database, login "branch" with the copy under it.
std::unique_ptr<TServiceProcess> StartTwoSiteService(const QString& store, const QString& primary,
                                                     const QString& copy,
                                                     const QStringList& serveArgs = {});

}  // namespace qvpsync::test
