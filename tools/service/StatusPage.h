#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <vector>

#include "StatusData.h"

namespace qvpsync {

// The status page's HTML: one self-contained document per page, no script, no external asset,
// its style inline (the Content-Security-Policy names its hash). Written through an XML writer,
// so every text and attribute that comes from a client (names, descriptions, file names, log
// texts) is escaped, and the document is well-formed: readers may parse it as XML too. Rows carry
// `data-guid`, cells `data-label` (the column's name, shown beside the value on narrow screens).

// What every page of a session needs.
struct TPageContext {
  qint64 Now = 0;
  int StaleAfterSeconds = 0;
  QString Admin;  // the administrator signed in
  QString Csrf;   // the session's token for the logout form
};

// How many days the charts look back.
inline constexpr int ChartDays = 7;

QByteArray OverviewPage(const std::vector<TDatabaseStatus>& databases,
                        const std::vector<THistoryPoint>& history, const TPageContext& context);

struct TDatabaseDetail {
  TDatabaseStatus Status;
  QHash<QString, QString> Names;  // upper-case GUID -> description, for the partners
  std::vector<THistoryPoint> History;
  std::vector<TRequestRow> Requests;
  std::vector<TTransferRow> Transfers;
  std::vector<TLogRow> Log;
};
QByteArray DatabasePage(const TDatabaseDetail& detail, const TPageContext& context);

// `message` (may be empty) above the form, e.g. that the last attempt failed.
QByteArray LoginPage(const QString& message);

QByteArray NotFoundPage(const TPageContext& context);

// The Content-Security-Policy of the pages: nothing but their own inline style.
const QByteArray& PageSecurityPolicy();

}  // namespace qvpsync
