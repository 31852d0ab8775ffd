/*
 * Adds the status pages, the administrators' sign-in and sign-out, the metrics and the health
 * check to the service's HTTP server. Each route handler first answers what needs no store:
 * redirects, refusals, the empty login form and cross-site checks. Anything that reads the store
 * is returned as a closure taking the TSyncService, which the server calls. That closure is either
 * a TWorkerAnswer, usually wrapped by Guarded, or a TLoginAnswer, whose outcome feeds the login
 * throttle. Every route copies the config. The metrics route also shares the server's metrics
 * object through a pointer.
 */
#include "StatusRoutes.h"

#include <QHostAddress>
#include <QUrl>
#include <QUrlQuery>
#include <cstdio>
#include <optional>

#include "AdminSessions.h"
#include "ServiceHttp.h"
#include "ServiceStore.h"
#include "StatusData.h"
#include "StatusPage.h"
#include "SyncService.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

using TAnswer = TServiceHttpServer::TAnswer;
using TRouteResult = TServiceHttpServer::TRouteResult;
using TLoginOutcome = TServiceHttpServer::TLoginOutcome;
using Method = QHttpServerRequest::Method;

// SessionCookie reads this name and SetCookie writes it, so both always agree on the cookie.
const QByteArray CookieName = "qvpsync_status";
const QByteArray TextType = "text/plain; charset=utf-8";
// This is the content type of the Prometheus text exposition format, which scrapers expect from
// /metrics.
const QByteArray MetricsType = "text/plain; version=0.0.4; charset=utf-8";

// Every answer of the pages: nothing kept by caches, framed, sniffed or sent to other sites as a
// referrer. ("no-referrer" would also make browsers send "Origin: null" with the page's own
// forms, which could then not be told from a foreign one.)
QList<std::pair<QByteArray, QByteArray>> PageHeaders() {
  return {{"Content-Security-Policy", PageSecurityPolicy()},
          {"Cache-Control", "no-store"},
          {"X-Content-Type-Options", "nosniff"},
          {"X-Frame-Options", "DENY"},
          {"Referrer-Policy", "same-origin"}};
}

// Every HTML answer goes through here, error pages (400, 401, 404) included, so they all carry the
// same page headers.
TAnswer Page(int status, QByteArray html) {
  return {status, "text/html; charset=utf-8", std::move(html), PageHeaders()};
}

// Plain-text answers are used for refusals and store failures. They get only no-store, not the
// page headers, since they hold no markup.
TAnswer Text(int status, const QByteArray& text) {
  return {status, TextType, text, {{"Cache-Control", "no-store"}}};
}

// A 303 makes the browser follow with a GET, even after a POST. Location and no-store are added
// after any caller headers, such as a Set-Cookie that clears the session. The body stays empty.
TAnswer SeeOther(const QByteArray& location,
                 QList<std::pair<QByteArray, QByteArray>> headers = {}) {
  headers.emplaceBack("Location", location);
  headers.emplaceBack("Cache-Control", "no-store");
  return {303, TextType, {}, std::move(headers)};
}

// This returns the value of the first header whose name matches, ignoring case. An absent header
// and an empty one both give an empty array.
QByteArray Header(const QHttpServerRequest& request, const QByteArray& name) {
  for (const auto& [key, value] : request.headers()) {
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return value;
  }
  return {};
}

// The session cookie's value, or empty.
QString SessionCookie(const QHttpServerRequest& request) {
  // Every Cookie header is scanned, not just the first one. Each is split on ';' and trimmed, and
  // the first item starting with the name and '=' wins. For example, "a=1; qvpsync_status=abc"
  // gives "abc", while "qvpsync_status2=x" does not match because '=' must follow the name
  // directly.
  for (const auto& [key, value] : request.headers()) {
    if (key.compare("Cookie", Qt::CaseInsensitive) != 0)
      continue;
    for (const QByteArray& pair : value.split(';')) {
      const QByteArray item = pair.trimmed();
      if (item.startsWith(CookieName + '='))
        return QString::fromLatin1(item.mid(CookieName.size() + 1));
    }
  }
  return {};
}

QByteArray SetCookie(const TServiceConfig& config, const QString& value, bool clear = false) {
  // Path=/ lets the cookie reach /status and /metrics alike. HttpOnly keeps page scripts from
  // reading it. SameSite=Strict keeps browsers from sending it with requests started on other
  // sites. Clearing sends an empty value with Max-Age=0, so the browser drops the cookie at once.
  QByteArray cookie = CookieName + '=' + value.toLatin1() + "; Path=/; HttpOnly; SameSite=Strict";
  if (clear)
    cookie += "; Max-Age=0";
  // Secure is added only when configured: browsers do not send a Secure cookie back over plain
  // HTTP, so a service without TLS would lose every session.
  if (config.SecureCookies)
    cookie += "; Secure";
  return cookie;
}

// A form posted from a page of another site: a browser says where it comes from in
// Sec-Fetch-Site, older ones only in Origin. Clients that send neither are not browsers acting
// for someone else.
bool FromAnotherSite(const QHttpServerRequest& request) {
  // A browser that sends Sec-Fetch-Site says "same-origin" for the page's own forms and "none" for
  // an address the user typed. "same-site" and "cross-site" are refused.
  const QByteArray site = Header(request, "Sec-Fetch-Site");
  if (!site.isEmpty())
    return site != "same-origin" && site != "none";
  const QByteArray origin = Header(request, "Origin");
  if (origin.isEmpty())
    return false;
  const QUrl url(QString::fromLatin1(origin));
  if (!url.isValid() || url.host().isEmpty())
    return true;  // "null" and the like
  QString authority = url.host();
  if (url.port() != -1)
    authority += u':' + QString::number(url.port());
  return authority.compare(QString::fromLatin1(Header(request, "Host")), Qt::CaseInsensitive) != 0;
}

QUrlQuery Form(const QHttpServerRequest& request) {
  // Forms send blanks as "+", which QUrlQuery would keep.
  QByteArray body = request.body();
  // A literal plus arrives encoded as %2B, so only the blanks turn into %20. For example,
  // "a+b%2Bc" becomes "a b+c".
  body.replace('+', "%20");
  return QUrlQuery(QString::fromUtf8(body));
}

QString FormValue(const QUrlQuery& form, const QString& name) {
  // FullyDecoded turns percent escapes into characters. A field missing from the form gives an
  // empty string.
  return form.queryItemValue(name, QUrl::FullyDecoded);
}

// A worker's answer that a failing store turns into 503 instead of leaving the browser waiting.
TServiceHttpServer::TWorkerAnswer Guarded(std::function<TAnswer(TSyncService&)> work) {
  // Only std::exception is caught, and its message goes to stderr tagged "status". Other throws
  // pass on to the server.
  return [work = std::move(work)](TSyncService& service) {
    try {
      return work(service);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qvpsync-service: status: %s\n", e.what());
      return Text(503, "The store does not answer.\n");
    }
  };
}

TPageContext Context(TSyncService& service, const TServiceConfig& config,
                     const TAdminSession& session) {
  // Every page gets the service's clock, the staleness threshold, the administrator's name and the
  // session's CSRF token, which is the one the logout route checks.
  return {service.Now(), config.StaleAfterSeconds, session.Name, session.Csrf};
}

TAnswer Overview(TSyncService& service, const TServiceConfig& config,
                 const TAdminSession& session) {
  // Contacts and byte counts that the metrics gathered in memory are written to the store first,
  // so the page reads them. The history covers the last ChartDays days, at 86400 seconds per day.
  service.FlushActivity();
  const TPageContext context = Context(service, config, session);
  TServiceStore& store = service.Store();
  return Page(200, OverviewPage(ReadDatabaseStatus(store),
                                ReadHistory(store, context.Now - ChartDays * 86400), context));
}

TAnswer Database(TSyncService& service, const TServiceConfig& config, const TAdminSession& session,
                 const QString& guid) {
  service.FlushActivity();
  const TPageContext context = Context(service, config, session);
  TServiceStore& store = service.Store();
  std::vector<TDatabaseStatus> databases = ReadDatabaseStatus(store);
  // This maps each database's upper-case GUID to its description, so the detail page can name a
  // database's partners.
  QHash<QString, QString> names;
  for (const TDatabaseStatus& d : databases)
    names.insert(d.Guid.toUpper(), d.Description);
  for (TDatabaseStatus& d : databases) {
    // An empty guid matches no database and ends in the 404 page. Matching ignores case.
    if (guid.isEmpty() || d.Guid.compare(guid, Qt::CaseInsensitive) != 0)
      continue;
    // The status is moved out of the vector. The loop returns right after, so the moved-from
    // element is not read again. From here on `found` refers to the moved status, not to `d`.
    TDatabaseDetail detail{std::move(d), names, {}, {}, {}, {}};
    const QString& found = detail.Status.Guid;
    detail.History = ReadHistory(store, context.Now - ChartDays * 86400, found);
    detail.Requests = ReadOpenRequests(store, found);
    // The detail page lists at most 50 transfers and 100 log lines.
    detail.Transfers = ReadTransfers(store, found, 50);
    detail.Log = ReadLog(store, found, 100);
    return Page(200, DatabasePage(detail, context));
  }
  return Page(404, NotFoundPage(context));
}

TAnswer Metrics(TSyncService& service, TServiceMetrics& metrics) {
  service.FlushActivity();
  TServiceStore& store = service.Store();
  const qint64 now = service.Now();
  // Counters come from the in-memory metrics and gauges from the store. The open sessions are
  // counted twice, once with the flag false and once with it true, at the same `now`.
  return {200,
          MetricsType,
          metrics.PrometheusCounters() + PrometheusGauges(ReadDatabaseStatus(store),
                                                          CountOpenSessions(store, now, false),
                                                          CountOpenSessions(store, now, true), now),
          {{"Cache-Control", "no-store"}}};
}

// A page for the session of the request's cookie; without one, the way to the sign-in.
TRouteResult ForSession(const QHttpServerRequest& request, const TServiceConfig& config,
                        std::function<TAnswer(TSyncService&, const TAdminSession&)> page) {
  // Without a cookie the browser is sent to the sign-in without touching the store.
  const QString cookie = SessionCookie(request);
  if (cookie.isEmpty())
    return SeeOther("/status/login");
  return Guarded([cookie, config, page = std::move(page)](TSyncService& service) {
    const auto session = FindAdminSession(service.Store(), cookie, service.Now(), config);
    // An unknown or expired session also gets a cookie that clears itself, so the browser stops
    // sending the dead value.
    if (!session)
      return SeeOther("/status/login", {{"Set-Cookie", SetCookie(config, {}, true)}});
    return page(service, *session);
  });
}

}  // namespace

void AddStatusRoutes(TServiceHttpServer& http, const TServiceConfig& config) {
  http.AddRoute(u"/status"_s, Method::Get, [config](const QHttpServerRequest& request) {
    return ForSession(request, config, [config](TSyncService& service, const TAdminSession& s) {
      return Overview(service, config, s);
    });
  });

  http.AddRoute(u"/status/database"_s, Method::Get, [config](const QHttpServerRequest& request) {
    // The guid is trimmed here. An empty or unknown one leads to the 404 page once the session is
    // found.
    const QString guid = request.query().queryItemValue(u"guid"_s, QUrl::FullyDecoded).trimmed();
    return ForSession(request, config,
                      [config, guid](TSyncService& service, const TAdminSession& s) {
                        return Database(service, config, s, guid);
                      });
  });

  http.AddRoute(u"/status/login"_s, Method::Get | Method::Post,
                [config](const QHttpServerRequest& request) -> TRouteResult {
                  // GET always shows the empty form, whether or not a session exists.
                  if (request.method() == Method::Get)
                    return Page(200, LoginPage({}));
                  // The cross-site check comes before the body is parsed, so a foreign form never
                  // reaches the password check.
                  if (FromAnotherSite(request))
                    return Text(403, "Forms from other sites are refused.\n");
                  const QUrlQuery form = Form(request);
                  const QString name = FormValue(form, u"name"_s).trimmed();
                  const QString password = FormValue(form, u"password"_s).trimmed();
                  if (name.isEmpty() || password.isEmpty())
                    return Page(400, LoginPage(u"Give the administrator's name and password."_s));
                  // The server runs this check through its login path under the name and "status".
                  // Failed counts as a failed sign-in, and Succeeded as a good one. Undecided,
                  // returned when the store throws, is neither.
                  return TServiceHttpServer::TLoginAnswer{
                      name, u"status"_s, [config, name, password](TSyncService& service) {
                        try {
                          if (!CheckAdminPassword(service.Store(), name, password))
                            return std::pair{Page(401, LoginPage(u"Wrong name or password."_s)),
                                             TLoginOutcome::Failed};
                          const QString cookie =
                              StartAdminSession(service.Store(), name, service.Now(), config);
                          return std::pair{
                              SeeOther("/status", {{"Set-Cookie", SetCookie(config, cookie)}}),
                              TLoginOutcome::Succeeded};
                        } catch (const std::exception& e) {
                          std::fprintf(stderr, "qvpsync-service: status: %s\n", e.what());
                          return std::pair{Text(503, "The store does not answer.\n"),
                                           TLoginOutcome::Undecided};
                        }
                      }};
                });

  http.AddRoute(
      u"/status/logout"_s, Method::Post,
      [config](const QHttpServerRequest& request) -> TRouteResult {
        // The same cross-site refusal as the sign-in applies here, checked before the cookie or
        // form are read.
        if (FromAnotherSite(request))
          return Text(403, "Forms from other sites are refused.\n");
        const QString cookie = SessionCookie(request);
        const QString csrf = FormValue(Form(request), u"csrf"_s);
        // Every answer that is not refused clears the cookie and goes to the sign-in, including
        // the cases where no session is found.
        const auto out = SeeOther("/status/login", {{"Set-Cookie", SetCookie(config, {}, true)}});
        if (cookie.isEmpty())
          return out;
        return Guarded([cookie, csrf, config, out](TSyncService& service) {
          const auto session = FindAdminSession(service.Store(), cookie, service.Now(), config);
          // A live session ends only when the form's CSRF token matches it; otherwise the answer
          // is 403 and the session stays. An unknown or expired cookie skips the check and is just
          // cleared.
          if (session && !SameSecret(csrf, session->Csrf))
            return Text(403, "The form does not belong to this session.\n");
          if (session)
            EndAdminSession(service.Store(), cookie);
          return out;
        });
      });

  // The server's metrics object is captured by pointer, so every scrape reads the same counters
  // the server updates.
  TServiceMetrics* metrics = &http.Metrics();
  http.AddRoute(
      u"/metrics"_s, Method::Get,
      [config, metrics](const QHttpServerRequest& request) -> TRouteResult {
        const auto answer = [metrics](TSyncService& service) { return Metrics(service, *metrics); };
        // In loopback mode only the peer address decides. Other peers get 403, even with valid
        // credentials or a cookie.
        if (config.MetricsFromLoopback) {
          if (!request.remoteAddress().isLoopback())
            return Text(403, "The metrics are served to this machine only.\n");
          return Guarded(answer);
        }
        const QByteArray authorization = Header(request, "Authorization");
        if (authorization.startsWith("Basic ")) {
          // The credentials are decoded from base64 after "Basic " and split at the first colon:
          // "admin:pw" gives name "admin" and password "pw". Without a colon, left(-1) keeps the
          // whole text as the name and the password is empty.
          const QString pair = QString::fromUtf8(QByteArray::fromBase64(authorization.mid(6)));
          const qsizetype colon = pair.indexOf(u':');
          const QString name = pair.left(colon).trimmed();
          const QString password = colon < 0 ? QString() : pair.mid(colon + 1).trimmed();
          // Basic credentials go through the same login path and throttle as the sign-in form,
          // with their own store-failure message tagged "metrics".
          return TServiceHttpServer::TLoginAnswer{
              name, u"status"_s, [name, password, answer](TSyncService& service) {
                try {
                  if (!CheckAdminPassword(service.Store(), name, password))
                    return std::pair{Text(401, "Wrong name or password.\n"), TLoginOutcome::Failed};
                  return std::pair{answer(service), TLoginOutcome::Succeeded};
                } catch (const std::exception& e) {
                  std::fprintf(stderr, "qvpsync-service: metrics: %s\n", e.what());
                  return std::pair{Text(503, "The store does not answer.\n"),
                                   TLoginOutcome::Undecided};
                }
              }};
        }
        const QString cookie = SessionCookie(request);
        TAnswer refused = Text(401, "An administrator's login is needed.\n");
        // WWW-Authenticate prompts a scraper or browser for Basic credentials after a missing or
        // dead session.
        refused.Headers.emplaceBack("WWW-Authenticate", "Basic realm=\"qvpsync-service\"");
        if (cookie.isEmpty())
          return refused;
        return Guarded([cookie, config, answer, refused](TSyncService& service) {
          // An expired cookie gets the same 401 here and is not cleared, unlike on the pages.
          if (!FindAdminSession(service.Store(), cookie, service.Now(), config))
            return refused;
          return answer(service);
        });
      });

  http.AddRoute(u"/healthz"_s, Method::Get, [](const QHttpServerRequest&) -> TRouteResult {
    // No login is needed here. Probe is the only store call, and this closure catches failures
    // itself, with its own texts, instead of using Guarded.
    return TServiceHttpServer::TWorkerAnswer([](TSyncService& service) {
      try {
        service.Store().Probe();
        return Text(200, "ok\n");
      } catch (const std::exception& e) {
        std::fprintf(stderr, "qvpsync-service: health: %s\n", e.what());
        return Text(503, "store not answering\n");
      }
    });
  });
}

}  // namespace qvpsync
