// The status page, the metrics and the administrators' sign-in, against the real service with
// sites exchanging files through it: what they show is checked against the store, over HTTP and
// in a real browser.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamReader>
#include <cmath>

#include <gtest/gtest.h>

#include "HeadlessChromium.h"
#include "ServiceFixture.h"
#include "TwoSiteService.h"
#include "support/Fakes.h"
#include "support/Printers.h"
#include "webservice/ResultCodes.h"
#include "webservice/WebServiceClient.h"

namespace qvpsync::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// Fixed GUIDs shared by setup and every check: page rows, store queries and metric labels are all
// keyed by these exact strings, braces included.
const QString Primary = u"{5C000000-0001-4000-8000-0000000000A1}"_s;
const QString Copy = u"{5C000000-0002-4000-8000-0000000000B2}"_s;
const QString Quiet = u"{5C000000-0003-4000-8000-0000000000C3}"_s;  // never heard from
// The text the branch logs in setup. It holds a double space, which the checks collapse with
// simplified() because ReadRows collapses cell text the same way.
const QString ErrorText =
    u"Invalid Sync DB Version (My Database=\"14\";  From GUID=\"13\") from GUID "_s + Primary;

// A row of a table: its database (overview rows), its class and its cells' texts by column.
struct TRow {
  // Taken from the tr's data-guid attribute, and empty where the row carries none.
  QString Guid;
  // The whole class attribute, unsplit, so a row with two classes would not compare equal to
  // "fresh".
  QString Class;
  // Keyed by each td's data-label, with whitespace-simplified text; ReadRows drops a row left
  // without any labelled cell.
  QMap<QString, QString> Cells;
};

// The body rows of the page's tables of class `table`, the page read as XML: it must be
// well-formed for that, and a client's text that escaped its escaping would turn up as an
// element of `elements`.
QList<TRow> ReadRows(const QByteArray& html, const QString& table,
                     QStringList* elements = nullptr) {
  // Parsing as XML rejects anything that is not well-formed; the HTML parsing a browser does would
  // not.
  QList<TRow> rows;
  QXmlStreamReader r(html);
  // inTable is set when a table's class list holds `table` and cleared at any table end. Nesting
  // is not tracked, so an inner table's end also ends the outer one.
  bool inTable = false, inRow = false;
  // A non-empty label means the reader is inside a labelled td, and text collects that cell's
  // character runs.
  QString label, text;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      // Every start element is recorded in document order, inside the wanted table or not.
      if (elements)
        *elements << r.name().toString();
      const auto attributes = r.attributes();
      // Split on single spaces, so class "sites wide" yields both "sites" and "wide".
      const QStringList classes = attributes.value(u"class"_s).toString().split(u' ');
      if (r.name() == u"table") {
        // Set anew at each table start, so a later table of another class switches collection off.
        inTable = classes.contains(table);
      } else if (r.name() == u"tr" && inTable) {
        inRow = true;
        // Every tr of a matching table is appended, head rows too; the removeIf at the end drops
        // those that gained no labelled td.
        rows.append({attributes.value(u"data-guid"_s).toString(),
                     attributes.value(u"class"_s).toString(),
                     {}});
      } else if (r.name() == u"td" && inRow) {
        // A td without data-label leaves label empty, so its text is ignored.
        label = attributes.value(u"data-label"_s).toString();
        text.clear();
      } else if (r.name() == u"wbr" && !label.isEmpty()) {
        // Each run gets a trailing space, and chopping it joins the parts: "SO_0001" <wbr> "_0002"
        // reads "SO_0001_0002", not "SO_0001 _0002".
        text.chop(1);  // a place to break a word, not a gap in it
      }
    } else if (r.isCharacters() && !label.isEmpty()) {
      // The space keeps runs split by child elements apart; a description and a GUID in separate
      // elements become "Branch Leeds {…}".
      text += r.text().toString() + u' ';
    } else if (r.isEndElement() && r.name() == u"td" && !label.isEmpty()) {
      // simplified() trims the trailing space and collapses newlines and indentation from the
      // markup into single spaces.
      rows.last().Cells[label] = text.simplified();
      label.clear();
    } else if (r.isEndElement() && r.name() == u"tr") {
      // Clearing inRow stops a td outside any tr from writing into the last row.
      inRow = false;
    } else if (r.isEndElement() && r.name() == u"table") {
      inTable = false;
    }
  }
  // atEnd() turns true on a parse error, so the loop ends early. This check is where client text
  // breaking the markup shows up as a failure.
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
  // Head rows hold th, not td, so they never gain cells and are removed here.
  rows.removeIf([](const TRow& row) { return row.Cells.isEmpty(); });  // the heads
  return rows;
}

// The overview's rows by database.
QMap<QString, TRow> Sites(const QByteArray& html, QStringList* elements = nullptr) {
  // Keyed by GUID, so a second row with the same data-guid would replace the first.
  QMap<QString, TRow> sites;
  for (const TRow& row : ReadRows(html, u"sites"_s, elements))
    sites.insert(row.Guid, row);
  return sites;
}

// A query value, percent-encoded.
QString Escaped(const QString& value) {
  // Percent-encodes the GUID's braces ("{" becomes "%7B") before they go into a query string.
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Bytes that differ from chunk to chunk.
QByteArray FileOf(int size) {
  // A fill that varies from byte to byte, so a misplaced chunk changes the data.
  QByteArray data(size, '\0');
  for (int i = 0; i < size; ++i)
    data[i] = char((i * 131 + i / 7) & 0xFF);
  return data;
}

// The value of one series of a Prometheus text, or nothing.
std::optional<double> Sample(const QByteArray& metrics, const QByteArray& series) {
  for (const QByteArray& line : metrics.split('\n')) {
    // Matches the full series text plus a space, so x{a="1"} does not match x{a="1",b="2"}. The
    // first matching line wins.
    if (line.startsWith(series + ' '))
      return line.mid(series.size() + 1).toDouble();
  }
  return std::nullopt;
}

// The service with three databases: the head office ("head") holds the primary, the branch
// ("branch") a copy, and a copy of "york" has never called. Head office and branch have sent
// each other a file and applied it; a second file waits for the branch, which reported its
// unresolved items and logged an error. Administrator "root" (password "rootpw") signs in.
class TStatusPageTest : public ::testing::Test {
protected:
  // Runs once for the whole suite, so every test sees this state and any change a test makes to
  // the shared store.
  static void SetUpTestSuite() {
    // Raw pointers held in statics; TearDownTestSuite deletes both.
    FStore = new TSqliteStore;
    const QString store = FStore->Url();
    // With chunks of 1000 bytes, files of 2500, 1800 and 1200 bytes take 3, 2 and 2 uploads, the
    // seven that MetricsMatchTheStore counts.
    FService = StartTwoSiteService(store, Primary, Copy, {u"--chunk-size"_s, u"1000"_s}).release();
    // The password goes in on standard input, newline-terminated.
    ASSERT_EQ(RunServiceAdmin(store, {u"add-admin"_s, u"root"_s}, "rootpw\n"), 0);
    // "york" gets a login and a registered database but never calls, so Quiet has no contact.
    ASSERT_EQ(RunServiceAdmin(store, {u"add-user"_s, u"york"_s}, "pw\n"), 0);
    ASSERT_EQ(
        RunServiceAdmin(store, {u"register-database"_s, Quiet, u"--user"_s, u"york"_s,
                                u"--primary"_s, Primary, u"--description"_s, u"Branch York"_s}),
        0);
    // One fake clock shared by both clients, captured by reference in the lambda.
    TFakeClock clock;
    const auto client = [&](const QString& user) {
      TWebServiceClientSettings settings;
      settings.UrlAddr = FService->Endpoint().toString();
      auto c = std::make_unique<TWebServiceClient>(settings, clock);
      // EXPECT rather than ASSERT, since ASSERT cannot return from a lambda that returns a value.
      EXPECT_EQ(c->Login(user, u"pw"_s), WsResultOk);
      return c;
    };
    auto head = client(u"head"_s);
    auto branch = client(u"branch"_s);
    // The descriptions, as the head office's program registers them.
    for (const auto& [guid, text] :
         {std::pair{Primary, u"Head office"_s}, std::pair{Copy, u"Branch Leeds"_s}}) {
      // The head office's session registers both databases, the copy included, each with Primary
      // as its primary.
      TSoapValues in;
      in.Set(u"UserName"_s, head->Username());
      in.Set(u"SessionID"_s, head->SessionID());
      in.Set(u"Description"_s, text);
      in.Set(u"DBGuid"_s, guid);
      in.Set(u"PrimaryDBGuid"_s, Primary);
      // The operation's return value of 1 is taken as success.
      ASSERT_EQ(head->Call(*FindSoapOperation(u"RegisterDatabase"), in).Int(u"return"_s), 1);
    }
    // Only the first two transfers are applied. The third (1200 bytes) stays waiting for the
    // branch and is shown as "1 file · 1.2 KiB".
    Transfer(*head, Primary, *branch, Copy, 100, 2500, u"SO_0001_0002_000100.sync"_s, true);
    Transfer(*branch, Copy, *head, Primary, 50, 1800, u"SO_0002_0001_000050.sync"_s, true);
    Transfer(*head, Primary, *branch, Copy, 110, 1200, u"SO_0001_0002_000110.sync"_s, false);
    // 3 new and 7 current unresolved items; the page reads them as "7 now · 3 new in its last
    // run".
    EXPECT_EQ(branch->UpdateNewUnresolvedCount(Copy, 3), WsResultOk);
    EXPECT_EQ(branch->UpdateCurrentUnresolvedCount(Copy, 7), WsResultOk);
    // The branch's error, logged with Copy as both source and target.
    branch->CreateLog(ErrorText, u"G"_s, u"E"_s, Copy, Copy);
    // History is written only when screenshots are wanted, so ordinary runs see just the traffic
    // made above.
    if (!qEnvironmentVariableIsEmpty("QVPSYNC_STATUS_SCREENSHOTS"))
      BackfillHistory();
  }
  // The service stops before its store is deleted. The named connection goes last, once no
  // QSqlDatabase copy of it remains.
  static void TearDownTestSuite() {
    delete FService;
    delete FStore;
    QSqlDatabase::removeDatabase(u"status-test"_s);
  }

  // `from` uploads a file of `size` bytes that `to` asked for; `to` applies it when `apply`.
  static void Transfer(TWebServiceClient& sender, const QString& from, TWebServiceClient& receiver,
                       const QString& to, int startNo, int size, const QString& name, bool apply) {
    // The receiver asks for the file first. RequestUpload then hands the sender the download
    // number and the chunk size the service chose.
    ASSERT_EQ(receiver.Request(to, from, u"9.1"_s, u"5.2.0.7"_s, 70, 33, startNo), WsResultOk);
    int downloadNo = 0, chunkSize = 0;
    ASSERT_EQ(sender.RequestUpload(from, to, u"9.1"_s, u"5.2.0.7"_s, 70, 33, startNo, size,
                                   downloadNo, chunkSize),
              WsResultOk);
    // The file comes from memory, so no disk file is involved.
    QBuffer out;
    out.setData(FileOf(size));
    out.open(QIODevice::ReadOnly);
    // End number is start + 9. The store's file_name later holds just the name, without "/out/".
    ASSERT_EQ(sender.UploadFile(from, to, u"9.1"_s, u"5.2.0.7"_s, u"/out/"_s + name, 70, 33,
                                startNo, startNo + 9, downloadNo, chunkSize, out),
              WsResultOk);
    // An unapplied file stays uploaded but is never downloaded, so its transfer remains waiting.
    if (!apply)
      return;
    QList<TDownloadRecord> list;
    // The list is retrieved before the download, as the client's sequence does; the entries
    // themselves are not checked.
    ASSERT_EQ(receiver.RetrieveDownloadList(list, to), WsResultOk);
    QBuffer in;
    // The downloaded bytes land in memory and are not compared.
    in.open(QIODevice::ReadWrite);
    TWSDownloadFacts facts;
    ASSERT_EQ(receiver.Download(to, from, 70, startNo, facts, in), WsResultOk);
    // After completion the file counts as fetched for the receiver's "Last fetched" cell.
    ASSERT_EQ(receiver.CompleteDownload(to, from), WsResultOk);
  }

  // For the screenshots: a week of plausible traffic before this hour, so the chart has a shape.
  static void BackfillHistory() {
    QSqlQuery q(Store());
    // Rounds down to the hour: with now = 7265, hour = 7200.
    const qint64 now = QDateTime::currentSecsSinceEpoch(), hour = now - now % 3600;
    // k runs from 1 to 167, a week back, so the current hour itself gets no history row.
    for (int k = 1; k < 7 * 24; ++k) {
      // sin(k·0.26) repeats about every 24 hours (2π/0.26 ≈ 24.2); the clamp at 0 leaves roughly
      // half of each cycle with no traffic.
      const double wave = std::max(0.0, std::sin(k * 0.26));
      // For k < 40: two files, or three when k is a multiple of 7 (k = 14 gives 3). After that:
      // one file in hours where k % 24 < 9, e.g. k = 50, and none otherwise.
      const qint64 files = k < 40 ? 2 + (k % 7 == 0) : (k % 24 < 9 ? 1 : 0);
      // The copy's traffic is 0.6 of the primary's.
      for (const auto& [guid, scale] : {std::pair{Primary, 1.0}, std::pair{Copy, 0.6}}) {
        q.prepare(
            u"INSERT INTO history (guid, hour, waiting_files, waiting_bytes, bytes_up,"
            " bytes_down) VALUES (?, ?, ?, ?, ?, ?)"_s);
        q.addBindValue(guid.toUpper());
        q.addBindValue(hour - k * 3600);
        // Only the copy has waiting files, 180000 bytes each.
        q.addBindValue(guid == Copy ? files : 0);
        q.addBindValue(guid == Copy ? files * 180000 : 0);
        // At k = 6, sin(1.56) ≈ 1, so the primary logs about 420000 bytes up and the copy about
        // 252000.
        q.addBindValue(qint64(wave * 420000 * scale));
        q.addBindValue(qint64(wave * 260000 * scale));
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
      }
    }
  }

  // A second connection, named "status-test", to the SQLite file the service uses. It is opened
  // once and reused.
  static QSqlDatabase Store() {
    if (!QSqlDatabase::contains(u"status-test"_s)) {
      QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"status-test"_s);
      // The service's database file inside the store's folder.
      db.setDatabaseName(FStore->Dir.filePath(u"service.db"_s));
      EXPECT_TRUE(db.open());
    }
    return QSqlDatabase::database(u"status-test"_s);
  }
  // Returns the first column of the first row, or an invalid QVariant when there is no row; that
  // converts to 0 or an empty string.
  static QVariant Scalar(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(Store());
    q.prepare(sql);
    for (const QVariant& v : values)
      q.addBindValue(v);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    return q.next() ? q.value(0) : QVariant();
  }

  static QUrl Url(const QString& pathAndQuery) {
    // Path and query are appended as given, so callers encode their own query values.
    return QUrl(u"http://127.0.0.1:%1%2"_s.arg(FService->Port()).arg(pathAndQuery));
  }
  // Signs in; returns the session's cookie ("qvpsync_status=...").
  static QByteArray SignIn(const QString& name = u"root"_s, const QString& password = u"rootpw"_s) {
    // Posts the form the way a browser would; success is a 303 redirect to /status.
    const THttpReply reply = FetchHttp(
        "POST", Url(u"/status/login"_s), {{"Content-Type", "application/x-www-form-urlencoded"}},
        "name=" + QUrl::toPercentEncoding(name) + "&password=" + QUrl::toPercentEncoding(password));
    EXPECT_EQ(reply.Status, 303) << reply.Body.constData();
    EXPECT_EQ(reply.Header("Location"), "/status");
    // Keeps only "name=value" before the first ';', dropping attributes such as Path and HttpOnly,
    // which is the form a Cookie header sends back.
    return reply.Header("Set-Cookie").split(';').value(0);
  }
  static THttpReply Get(const QString& path, const QByteArray& cookie = {}) {
    // Without a cookie, no Cookie header is sent at all.
    if (cookie.isEmpty())
      return FetchHttp("GET", Url(path));
    return FetchHttp("GET", Url(path), {{"Cookie", cookie}});
  }

  // Static inline members, shared by every test of the suite.
  static inline TSqliteStore* FStore = nullptr;
  static inline TServiceProcess* FService = nullptr;
};

TEST_F(TStatusPageTest, WithoutTheAdministratorsLoginNothingIsShown) {
  // The branch's own session is a sync session, not an administrator's.
  TWebServiceClientSettings settings;
  settings.UrlAddr = FService->Endpoint().toString();
  TFakeClock clock;
  TWebServiceClient branch(settings, clock);
  ASSERT_EQ(branch.Login(u"branch"_s, u"pw"_s), WsResultOk);
  const QByteArray contentType = "Content-Type";
  struct TCase {
    const char* Name;
    QByteArray Method;
    QString Path;
    QList<std::pair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    int Status;
  };
  const QByteArray urlencoded = "application/x-www-form-urlencoded";
  // Page paths send the visitor to the sign-in form (303), metrics refuse with 401, a sync login
  // at the form gets 401, and a sign-in whose Origin is another site gets 403.
  const TCase cases[] = {
      {"overview", "GET", u"/status"_s, {}, {}, 303},
      {"one database", "GET", u"/status/database?guid="_s + Copy, {}, {}, 303},
      {"a sync session as cookie",
       "GET",
       u"/status"_s,
       {{"Cookie", "qvpsync_status=" + branch.SessionID().toLatin1()}},
       {},
       303},
      {"a made-up cookie", "GET", u"/status"_s, {{"Cookie", "qvpsync_status=0123abcd"}}, {}, 303},
      {"metrics", "GET", u"/metrics"_s, {}, {}, 401},
      {"metrics as a sync login",
       "GET",
       u"/metrics"_s,
       {{"Authorization", "Basic " + QByteArray("branch:pw").toBase64()}},
       {},
       401},
      {"sign-in as a sync login",
       "POST",
       u"/status/login"_s,
       {{contentType, urlencoded}},
       "name=branch&password=pw",
       401},
      {"sign-in posted from another site",
       "POST",
       u"/status/login"_s,
       {{contentType, urlencoded}, {"Origin", "http://attacker.example"}},
       "name=root&password=rootpw",
       403},
  };
  for (const TCase& c : cases) {
    // Names the case in any failure message from this loop iteration.
    SCOPED_TRACE(c.Name);
    const THttpReply reply = FetchHttp(c.Method, Url(c.Path), c.Headers, c.Body);
    EXPECT_EQ(reply.Status, c.Status);
    if (c.Status == 303) {
      EXPECT_EQ(reply.Header("Location"), "/status/login");
    }
    // A reply may clear the cookie with Max-Age=0 but must not set a new one.
    EXPECT_TRUE(reply.Header("Set-Cookie").isEmpty() ||
                reply.Header("Set-Cookie").contains("Max-Age=0"));
    // No GUID of any database leaks into a refused reply.
    for (const QString& guid : {Primary, Copy, Quiet})
      EXPECT_FALSE(reply.Body.contains(guid.toUtf8())) << guid.toStdString();
  }
  // The branch's attempt at the form is written to the service's error output with this exact
  // wording.
  EXPECT_TRUE(FService->ErrorsContain("failed status login for \"branch\""));
}

TEST_F(TStatusPageTest, OverviewShowsEachDatabaseAsTheStoreHasIt) {
  const THttpReply page = Get(u"/status"_s, SignIn());
  ASSERT_EQ(page.Status, 200);
  // The policy must begin by allowing nothing, and the page must not be cached.
  EXPECT_TRUE(page.Header("Content-Security-Policy").startsWith("default-src 'none'"));
  EXPECT_EQ(page.Header("Cache-Control"), "no-store");
  const QMap<QString, TRow> rows = Sites(page.Body);
  // QMap sorts its keys: "-0001" < "-0002" < "-0003", so this order is Primary, Copy, Quiet. It
  // also shows exactly three rows.
  ASSERT_EQ(rows.keys(), (QStringList{Primary, Copy, Quiet}));

  // What waits for each, from the store.
  for (const QString& guid : {Primary, Copy, Quiet}) {
    SCOPED_TRACE(guid.toStdString());
    // States 1 and 2 count as waiting, matching the page's "Waiting for it" cell.
    const qint64 waiting =
        Scalar(u"SELECT COUNT(*) FROM transfers WHERE to_guid = ? AND state IN (1, 2)"_s, {guid})
            .toLongLong();
    const QString cell = rows[guid].Cells[u"Waiting for it"_s];
    // Zero reads "none"; otherwise the count leads, e.g. "1 file · …" for the copy.
    if (waiting == 0)
      EXPECT_EQ(cell, u"none"_s);
    else
      EXPECT_TRUE(cell.startsWith(u"%1 file"_s.arg(waiting))) << cell.toStdString();
  }
  // Exactly one transfer is in state 1 for the copy: the unapplied third file.
  EXPECT_EQ(
      Scalar(u"SELECT COUNT(*) FROM transfers WHERE to_guid = ? AND state = 1"_s, {Copy}).toInt(),
      1);
  // The last file each sent and applied, as the transfers say.
  const auto last = [](const QString& column, const QString& guid, const QString& states) {
    return Scalar(
               u"SELECT file_name FROM transfers WHERE %1 = ? AND state IN (%2)"
               " ORDER BY download_no DESC LIMIT 1"_s.arg(column, states),
               {guid})
        .toString();
  };
  const TRow& head = rows[Primary];
  // "Last sent" covers states 1–3, and "Last fetched" only state 3.
  EXPECT_TRUE(head.Cells[u"Last sent"_s].startsWith(last(u"from_guid"_s, Primary, u"1, 2, 3"_s)));
  EXPECT_TRUE(head.Cells[u"Last fetched"_s].startsWith(last(u"to_guid"_s, Primary, u"3"_s)));
  // The fetched file's sender is named by its registered description.
  EXPECT_TRUE(head.Cells[u"Last fetched"_s].endsWith(u"from Branch Leeds"_s));
  // The primary's own row says "primary"; a copy's row names its primary by description.
  EXPECT_EQ(head.Cells[u"Primary"_s], u"primary"_s);
  const TRow& branch = rows[Copy];
  EXPECT_TRUE(branch.Cells[u"Last sent"_s].startsWith(u"SO_0002_0001_000050.sync"_s));
  EXPECT_TRUE(branch.Cells[u"Last fetched"_s].startsWith(u"SO_0001_0002_000100.sync"_s));
  // Description, GUID and login, each its own text run, joined by spaces in ReadRows.
  EXPECT_TRUE(
      branch.Cells[u"Database"_s].startsWith(u"Branch Leeds "_s + Copy + u" login branch"_s));
  EXPECT_EQ(branch.Cells[u"Primary"_s], u"Head office"_s);
  // Its unresolved counts and its last error, as reported.
  EXPECT_TRUE(branch.Cells[u"Unresolved"_s].startsWith(u"7 now \u00b7 3 new in its last run"_s));
  // endsWith, because the cell also carries text before the logged message.
  EXPECT_TRUE(branch.Cells[u"Last error"_s].endsWith(ErrorText.simplified()))
      << branch.Cells[u"Last error"_s].toStdString();
  EXPECT_EQ(head.Cells[u"Last error"_s], u"none"_s);
  // Heard from a moment ago, or never.
  for (const QString& guid : {Primary, Copy}) {
    const QString contact = rows[guid].Cells[u"Last contact"_s];
    EXPECT_EQ(rows[guid].Class, u"fresh"_s);
    EXPECT_TRUE(contact == u"just now" || contact.endsWith(u" min ago"_s)) << contact.toStdString();
  }
  EXPECT_EQ(rows[Quiet].Class, u"stale"_s);
  // The doubled word comes from two text runs of the cell joined by ReadRows.
  EXPECT_EQ(rows[Quiet].Cells[u"Last contact"_s], u"never never heard from"_s);
  EXPECT_EQ(rows[Quiet].Cells[u"Unresolved"_s], u"not reported"_s);
}

TEST_F(TStatusPageTest, DatabasePageListsItsTransfersAndLog) {
  const QByteArray cookie = SignIn();
  // The encoded GUID must reach the page as the same database.
  const THttpReply page = Get(u"/status/database?guid="_s + Escaped(Copy), cookie);
  ASSERT_EQ(page.Status, 200);
  // Every transfer of the branch's, newest first, as the store has it.
  const QList<TRow> transfers = ReadRows(page.Body, u"transfers"_s);
  QSqlQuery q(Store());
  ASSERT_TRUE(
      q.exec(u"SELECT download_no, file_name, state FROM transfers ORDER BY download_no DESC"_s));
  // i counts matched rows; the check after the loop rules out extra rows on the page.
  qsizetype i = 0;
  for (; q.next(); ++i) {
    ASSERT_LT(i, transfers.size());
    const auto& cells = transfers[i].Cells;
    EXPECT_EQ(cells[u"Download"_s], q.value(0).toString());
    EXPECT_EQ(cells[u"File"_s], q.value(1).toString());
    // The check maps state 1 to "waiting" and any other state to "applied".
    EXPECT_EQ(cells[u"State"_s], q.value(2).toInt() == 1 ? u"waiting"_s : u"applied"_s);
  }
  EXPECT_EQ(i, transfers.size());
  // The newest row is the third file, still waiting and sent by the head office.
  EXPECT_EQ(transfers.value(0).Cells[u"Direction"_s], u"received from Head office"_s);
  // Its line of the service log.
  const QList<TRow> log = ReadRows(page.Body, u"service-log"_s);
  // The branch's one log line, with the login that wrote it.
  ASSERT_EQ(log.size(), 1);
  EXPECT_EQ(log[0].Cells[u"Text"_s], ErrorText.simplified());
  EXPECT_EQ(log[0].Cells[u"Login"_s], u"branch"_s);
  // An unregistered GUID gives 404, not an empty page.
  EXPECT_EQ(Get(u"/status/database?guid={NOT-REGISTERED}"_s, cookie).Status, 404);
}

TEST_F(TStatusPageTest, SignOutNeedsTheSessionsTokenAndRemovalEndsTheSessions) {
  // A second add of the same name fails, so "apw" stays the password used below.
  ASSERT_EQ(RunServiceAdmin(FStore->Url(), {u"add-admin"_s, u"audit"_s}, "apw\n"), 0);
  EXPECT_NE(RunServiceAdmin(FStore->Url(), {u"add-admin"_s, u"audit"_s}, "other\n"), 0);
  const QByteArray first = SignIn(u"audit"_s, u"apw"_s);
  const QByteArray page = Get(u"/status"_s, first).Body;
  // The sign-out form's token, read from the page as lowercase hex.
  const QRegularExpression token(u"name=\"csrf\" value=\"([0-9a-f]+)\""_s);
  const QString csrf = token.match(QString::fromUtf8(page)).captured(1);
  ASSERT_FALSE(csrf.isEmpty());
  const auto signOut = [&](const QByteArray& cookie, const QString& sent) {
    return FetchHttp("POST", Url(u"/status/logout"_s),
                     {{"Cookie", cookie}, {"Content-Type", "application/x-www-form-urlencoded"}},
                     "csrf=" + sent.toLatin1())
        .Status;
  };
  // A wrong token is refused, and the session stays usable.
  EXPECT_EQ(signOut(first, u"0000"_s), 403);
  EXPECT_EQ(Get(u"/status"_s, first).Status, 200);
  // The right token ends the session; the same cookie then redirects to the sign-in form.
  EXPECT_EQ(signOut(first, csrf), 303);
  EXPECT_EQ(Get(u"/status"_s, first).Status, 303);

  const QByteArray second = SignIn(u"audit"_s, u"apw"_s);
  EXPECT_EQ(Get(u"/status"_s, second).Status, 200);
  // Removing the administrator ends sessions still open, without signing out.
  ASSERT_EQ(RunServiceAdmin(FStore->Url(), {u"remove-admin"_s, u"audit"_s}), 0);
  EXPECT_EQ(Get(u"/status"_s, second).Status, 303);
}

TEST_F(TStatusPageTest, MetricsMatchTheStore) {
  // Metrics take HTTP Basic credentials rather than the session cookie.
  const QByteArray basic = "Basic " + QByteArray("root:rootpw").toBase64();
  const auto scrape = [&] {
    const THttpReply reply = FetchHttp("GET", Url(u"/metrics"_s), {{"Authorization", basic}});
    EXPECT_EQ(reply.Status, 200);
    // Prometheus text exposition format, version 0.0.4.
    EXPECT_TRUE(reply.Header("Content-Type").startsWith("text/plain; version=0.0.4"));
    return reply.Body;
  };
  // Taken first so failed-login counts are compared as deltas; other tests of the suite may have
  // added failures before.
  const QByteArray before = scrape();
  // A wrong password of each kind.
  EXPECT_EQ(FetchHttp("GET", Url(u"/metrics"_s),
                      {{"Authorization", "Basic " + QByteArray("root:nope").toBase64()}})
                .Status,
            401);
  TWebServiceClientSettings settings;
  settings.UrlAddr = FService->Endpoint().toString();
  TFakeClock clock;
  TWebServiceClient wrong(settings, clock);
  EXPECT_EQ(wrong.Login(u"branch"_s, u"nope"_s), WsCode::InvalidPassword);
  const QByteArray metrics = scrape();
  // Each kind must rise by exactly 1: the wrong Basic password on /metrics counts as "status", the
  // wrong sync Login as "sync".
  for (const char* kind : {"status", "sync"}) {
    const QByteArray series = "qvpsync_failed_logins_total{kind=\"" + QByteArray(kind) + "\"}";
    EXPECT_EQ(Sample(metrics, series).value_or(-1) - Sample(before, series).value_or(-1), 1)
        << kind;
  }

  for (const QString& guid : {Primary, Copy, Quiet}) {
    SCOPED_TRACE(guid.toStdString());
    const QByteArray label = "{database=\"" + guid.toUtf8() + "\"}";
    QSqlQuery q(Store());
    // Waiting files and bytes use the same states (1, 2) as the overview.
    q.prepare(
        u"SELECT COUNT(*), COALESCE(SUM(file_size), 0) FROM transfers"
        " WHERE to_guid = ? AND state IN (1, 2)"_s);
    q.addBindValue(guid);
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(Sample(metrics, "qvpsync_waiting_files" + label), q.value(0).toDouble());
    EXPECT_EQ(Sample(metrics, "qvpsync_waiting_bytes" + label), q.value(1).toDouble());
    for (const auto& [series, direction] :
         {std::pair{"qvpsync_uploaded_bytes_total", "from_guid"},
          std::pair{"qvpsync_downloaded_bytes_total", "to_guid"}}) {
      // Every file went through whole, the waiting one only up.
      const double moved =
          Scalar(
              u"SELECT COALESCE(SUM(file_size), 0) FROM transfers WHERE %1 = ?%2"_s.arg(
                  QString::fromLatin1(direction),
                  QString::fromLatin1(direction) == u"to_guid" ? u" AND state = 3"_s : QString()),
              {guid})
              .toDouble();
      EXPECT_EQ(Sample(metrics, series + label).value_or(0), moved) << series;
    }
  }
  // Greater than -1 means the series exists and is non-negative.
  EXPECT_GT(Sample(metrics, "qvpsync_oldest_waiting_seconds{database=\"" + Copy.toUtf8() + "\"}")
                .value_or(-1),
            -1);
  // The unresolved gauge carries the current count (7), not the new one (3).
  EXPECT_EQ(Sample(metrics, "qvpsync_unresolved_items{database=\"" + Copy.toUtf8() + "\"}"), 7);
  // A database never heard from reports a last contact of 0.
  EXPECT_EQ(Sample(metrics,
                   "qvpsync_last_contact_timestamp_seconds{database=\"" + Quiet.toUtf8() + "\"}"),
            0);
  const double contact =
      Sample(metrics, "qvpsync_last_contact_timestamp_seconds{database=\"" + Copy.toUtf8() + "\"}")
          .value_or(0);
  // Within two minutes of now, since setup ran moments before.
  EXPECT_NEAR(contact, double(QDateTime::currentSecsSinceEpoch()), 120);
  // Three files of 2500, 1800 and 1200 bytes in chunks of 1000.
  EXPECT_EQ(Sample(metrics, "qvpsync_requests_total{operation=\"UploadFileChunk\",code=\"1\"}"), 7);
  EXPECT_EQ(Sample(metrics, "qvpsync_store_seconds_count{operation=\"UploadFileChunk\"}"), 7);
  // Only the branch's failed login above is answered with -5 by Login.
  EXPECT_EQ(Sample(metrics, "qvpsync_requests_total{operation=\"Login\",code=\"-5\"}"), 1);
  // Sync sessions still open: neither expired nor ended. At least the head's and branch's from
  // setup remain.
  const qint64 sessions =
      Scalar(u"SELECT COUNT(*) FROM sessions WHERE expires_at > ? AND ends_at > ?"_s,
             {QDateTime::currentSecsSinceEpoch(), QDateTime::currentSecsSinceEpoch()})
          .toLongLong();
  EXPECT_EQ(Sample(metrics, "qvpsync_sessions_open{kind=\"sync\"}"), double(sessions));
  EXPECT_GE(sessions, 2);
  // An info series carrying the description as a label, with value 1.
  EXPECT_TRUE(metrics.contains("qvpsync_database_info{database=\"" + Copy.toUtf8() +
                               "\",primary=\"" + Primary.toUtf8() +
                               "\",description=\"Branch Leeds\"} 1"));
}

// Headless Chromium signs in through the form, keeps the cookie, and lays out the rows: at a
// desktop's width and at a phone's without anything sticking out sideways. With
// QVPSYNC_STATUS_SCREENSHOTS=FOLDER it leaves both views there as PNGs.
TEST_F(TStatusPageTest, BrowserSignsInAndReadsTheRows) {
  // Fails at once, with the hint, when no Chromium program is found.
  ASSERT_FALSE(THeadlessChromium::Program().isEmpty())
      << "Chromium is missing: scripts/install-deps.sh test installs it";
  THeadlessChromium browser;
  browser.SetViewport(1280, 900, false);
  browser.Navigate(Url(u"/status"_s));
  // An unauthenticated visit ends on the sign-in page.
  EXPECT_EQ(browser.Evaluate(u"location.pathname"_s).toString(), u"/status/login"_s);
  // Fills the form and submits it, waiting for the page load that follows.
  browser.EvaluateAndWaitForLoad(
      u"document.getElementById('name').value = 'root';"
      "document.getElementById('password').value = 'rootpw';"
      "document.querySelector('form').submit();"_s);
  EXPECT_EQ(browser.Evaluate(u"location.pathname"_s).toString(), u"/status"_s)
      << browser.Evaluate(u"document.body.innerText"_s).toString().toStdString();

  // Collects, per row with data-guid, its GUID, stale flag and cell texts by data-label,
  // whitespace collapsed as ReadRows does, but from the rendered text.
  const QJsonArray rows =
      QJsonDocument::fromJson(
          browser
              .Evaluate(u"JSON.stringify(Array.from(document.querySelectorAll('tr[data-guid]'))"
                        ".map(r => ({guid: r.dataset.guid, stale: r.classList.contains('stale'),"
                        " cells: Object.fromEntries(Array.from(r.cells).map(c =>"
                        " [c.dataset.label, c.innerText.replace(/\\s+/g, ' ').trim()]))})))"_s)
              .toString()
              .toUtf8())
          .array();
  ASSERT_EQ(rows.size(), 3);
  QMap<QString, QJsonObject> byGuid;
  for (const QJsonValue& row : rows)
    byGuid.insert(row[u"guid"_s].toString(), row.toObject());
  EXPECT_EQ(byGuid.keys(), (QStringList{Primary, Copy, Quiet}));
  const QJsonObject branch = byGuid[Copy][u"cells"_s].toObject();
  // 1200 bytes ÷ 1024 ≈ 1.17, shown as "1.2 KiB".
  EXPECT_TRUE(branch[u"Waiting for it"_s].toString().startsWith(u"1 file \u00b7 1.2 KiB"_s))
      << branch[u"Waiting for it"_s].toString().toStdString();
  EXPECT_TRUE(branch[u"Unresolved"_s].toString().startsWith(u"7 now"_s));
  EXPECT_TRUE(byGuid[Quiet][u"stale"_s].toBool());
  EXPECT_FALSE(byGuid[Copy][u"stale"_s].toBool());

  // The style arrived (its hash is the one the policy allows), the chart is drawn, and the
  // session cookie is the browser's alone.
  EXPECT_EQ(
      browser.Evaluate(u"getComputedStyle(document.querySelector('header')).display"_s).toString(),
      u"flex"_s);
  EXPECT_GT(browser
                .Evaluate(u"document.querySelectorAll('svg path.waiting-line, svg rect.bar-up')"
                          ".length"_s)
                .toInt(),
            0);
  // Script sees no cookie, since the session cookie is HttpOnly.
  EXPECT_EQ(browser.Evaluate(u"document.cookie"_s).toString(), QString());
  const auto cookies = browser.Cookies();
  ASSERT_EQ(cookies.size(), 1);
  EXPECT_EQ(cookies[0][u"name"_s].toString(), u"qvpsync_status"_s);
  EXPECT_TRUE(cookies[0][u"httpOnly"_s].toBool());
  EXPECT_EQ(cookies[0][u"sameSite"_s].toString(), u"Strict"_s);
  const QString shots = qEnvironmentVariable("QVPSYNC_STATUS_SCREENSHOTS");
  // Does nothing when the variable is unset. ASSERT is allowed here because the lambda returns
  // void.
  const auto shoot = [&](const QString& name) {
    if (shots.isEmpty())
      return;
    QFile png(QDir(shots).filePath(name));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(browser.Screenshot());
  };
  shoot(u"status-desktop.png"_s);

  // A phone's width: 390 pixels.
  browser.SetViewport(390, 844, true);
  // Nothing scrolls sideways at that width.
  EXPECT_TRUE(
      browser.Evaluate(u"document.documentElement.scrollWidth <= window.innerWidth"_s).toBool());
  // The table head is hidden on the phone layout.
  EXPECT_EQ(browser
                .Evaluate(u"getComputedStyle(document.querySelector('table.sites thead'))"
                          ".display"_s)
                .toString(),
            u"none"_s);
  shoot(u"status-phone.png"_s);

  browser.SetViewport(1280, 900, false);
  browser.Navigate(Url(u"/status/database?guid="_s + Escaped(Copy)));
  // The branch's three transfers in the rendered table.
  EXPECT_EQ(
      browser.Evaluate(u"document.querySelectorAll('table.transfers tbody tr').length"_s).toInt(),
      3);
  shoot(u"status-database.png"_s);
}

// Names, descriptions and log texts come from the clients: shown as text, never as markup.
TEST(StatusPageEscapingTest, ClientTextsAreShownAsText) {
  // A service and store of its own, so the hostile texts stay out of the suite's shared data.
  TSqliteStore store;
  // Markup, both quote kinds and an entity that is already escaped; the page must show "&amp;" as
  // those five characters.
  const QString hostile = u"<script>alert(1)</script><img src=x onerror=alert(2)>\"'&amp;"_s;
  const QString primary = u"{E5CA0000-0001}"_s, copy = u"{E5CA0000-0002}"_s;
  auto service = StartTwoSiteService(store.Url(), primary, copy);
  ASSERT_EQ(RunServiceAdmin(store.Url(), {u"add-admin"_s, u"root"_s}, "rootpw\n"), 0);
  TSoapTestClient soap(service->Endpoint());
  // A raw SOAP login with an empty session; the reply's return value is the new session.
  const auto login = soap.Call(u"Login"_s, Values({{u"Username"_s, u"head"_s},
                                                   {u"Password"_s, u"pw"_s},
                                                   {u"SessionID"_s, QString()},
                                                   {u"ClientVer"_s, u"0.1.0.0"_s}}));
  const QString session = login.Text(u"return"_s);
  // Sets both spellings of the user and session fields, since the operations differ in which one
  // they read.
  const auto call = [&](const QString& op,
                        std::initializer_list<std::pair<QString, TSoapValue>> p) {
    TSoapValues in = Values(p);
    for (const QString& n : {u"Username"_s, u"UserName"_s})
      in.Set(n, u"head"_s);
    for (const QString& n : {u"SessionID"_s, u"SessionId"_s})
      in.Set(n, session);
    return soap.Call(op, in);
  };
  // The copy registers with the hostile text as its description.
  ASSERT_EQ(call(u"RegisterDatabase"_s,
                 {{u"Description"_s, hostile}, {u"DBGuid"_s, copy}, {u"PrimaryDBGuid"_s, primary}})
                .Int(u"return"_s),
            1);
  // The log line is written with Primary as source and target, so it lands in the primary's "Last
  // error".
  call(u"CreateLog"_s, {{u"SessionLogId"_s, u"G"_s},
                        {u"SessionType"_s, u"E"_s},
                        {u"LogDescription"_s, hostile},
                        {u"FromDBGuid"_s, primary},
                        {u"ToDBGuid"_s, primary}});

  const QUrl base(u"http://127.0.0.1:%1"_s.arg(service->Port()));
  const THttpReply signIn = FetchHttp("POST", base.resolved(QUrl(u"/status/login"_s)),
                                      {{"Content-Type", "application/x-www-form-urlencoded"}},
                                      "name=root&password=rootpw");
  // The first cookie pair, without its attributes.
  const QByteArray cookie = signIn.Header("Set-Cookie").split(';').value(0);
  for (const QString& path : {u"/status"_s, u"/status/database?guid="_s + Escaped(primary),
                              u"/status/database?guid="_s + Escaped(copy)}) {
    SCOPED_TRACE(path.toStdString());
    const THttpReply page = FetchHttp("GET", base.resolved(QUrl(path)), {{"Cookie", cookie}});
    ASSERT_EQ(page.Status, 200);
    QStringList elements;
    // Parsing also proves the page well-formed; elements collects every start tag, for the checks
    // below.
    const QMap<QString, TRow> rows = Sites(page.Body, &elements);
    EXPECT_FALSE(elements.contains(u"script"_s));
    EXPECT_FALSE(elements.contains(u"img"_s));
    // The angle brackets reach the page as entities.
    EXPECT_TRUE(page.Body.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    if (path == u"/status") {
      // ReadRows decodes entities, so the cell equals the hostile text verbatim, "&amp;" included,
      // which means the page escaped the ampersand once more.
      EXPECT_TRUE(rows[copy].Cells[u"Database"_s].startsWith(hostile + u' ' + copy));
      EXPECT_TRUE(rows[primary].Cells[u"Last error"_s].endsWith(hostile));
    }
  }
  const THttpReply metrics =
      FetchHttp("GET", base.resolved(QUrl(u"/metrics"_s)),
                {{"Authorization", "Basic " + QByteArray("root:rootpw").toBase64()}});
  // Prometheus labels escape only backslash, double quote and newline, so the quote becomes \" and
  // the rest stays raw.
  EXPECT_TRUE(
      metrics.Body.contains("description=\"<script>alert(1)</script><img src=x "
                            "onerror=alert(2)>\\\"'&amp;\"} 1"));
}

}  // namespace
}  // namespace qvpsync::test
