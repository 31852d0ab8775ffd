/*
 * Renders the service's status pages as complete HTML documents: THtml wraps a QXmlStreamWriter
 * that writes into a byte buffer, and each page function writes the head with the inline Style,
 * then (for signed-in pages) the header with its sign-out form, then the main content built from
 * the cell helpers, and ends with Finish. Elements nest in the order they are opened, so every
 * Open needs a Close at the right point; TCell does that pairing by scope. Chart turns hourly
 * history into an inline SVG. PageSecurityPolicy hashes the same Style bytes that Head writes, so
 * the page's style is allowed only while the writer leaves that text unchanged.
 */
#include "StatusPage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>
#include <QUrlQuery>
#include <QXmlStreamWriter>
#include <algorithm>
#include <initializer_list>
#include <map>

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// No "<", ">", "&" or double quote in here: the writer would escape them, and the content of a
// style element is not unescaped.
const QByteArray Style =
    R"(:root{--ink:#1d2330;--muted:#5b6270;--line:#d6dae1;--bad:#b3261e;--badbg:#fdecea;--ok:#1b6e35;--up:#2f6fb3;--down:#8c5cc4}
*{box-sizing:border-box}
body{margin:0;font:15px/1.45 system-ui,-apple-system,'Segoe UI',Roboto,'Noto Sans',sans-serif;color:var(--ink);background:#f4f5f7}
header{display:flex;flex-wrap:wrap;gap:.4rem 1rem;align-items:center;justify-content:space-between;padding:.7rem 1rem;background:var(--ink);color:#fff}
header h1{font-size:1.05rem;margin:0;font-weight:600}
header a{color:#fff}
header form{display:inline;margin:0}
header .who{font-size:.9rem}
button{font:inherit;padding:.35rem .9rem;border:1px solid var(--line);border-radius:4px;background:#fff;color:var(--ink);cursor:pointer}
main{padding:1rem;max-width:1500px;margin:0 auto}
h2{font-size:1rem;margin:1.4rem 0 .5rem}
.summary{margin:.2rem 0 1rem;font-size:1rem}
.summary .bad{color:var(--bad);font-weight:600}
table{width:100%;border-collapse:collapse;background:#fff;border:1px solid var(--line)}
th,td{padding:.45rem .6rem;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}
th{font-size:.75rem;text-transform:uppercase;letter-spacing:.03em;color:var(--muted);background:#eceef2}
td{overflow-wrap:break-word}
.guid{font-family:ui-monospace,'DejaVu Sans Mono',monospace;font-size:.75rem;color:var(--muted)}
.muted{color:var(--muted);font-size:.85rem}
tr.stale td{background:var(--badbg)}
.badge{display:inline-block;white-space:nowrap;margin-top:.15rem;padding:0 .45rem;border-radius:.7rem;font-size:.75rem;font-weight:600;background:var(--bad);color:#fff}
.late,.err{color:var(--bad)}
.late{font-weight:600}
.log{white-space:pre-wrap;font-family:ui-monospace,'DejaVu Sans Mono',monospace;font-size:.8rem}
.chart{background:#fff;border:1px solid var(--line);padding:.5rem .75rem}
.chart svg{display:block;width:100%;height:auto;max-width:900px}
.legend{font-size:.8rem;color:var(--muted)}
.legend b{display:inline-block;width:.8rem;height:.8rem;margin:0 .3rem 0 .8rem;vertical-align:-.1rem}
.legend b:first-child{margin-left:0}
.key-wait{background:var(--bad)}
.key-up{background:var(--up)}
.key-down{background:var(--down)}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.3rem 1rem;background:#fff;border:1px solid var(--line);padding:.75rem;margin:0}
dt{color:var(--muted);font-size:.85rem}
dd{margin:0;overflow-wrap:break-word}
.login{max-width:22rem;margin:3rem auto;background:#fff;border:1px solid var(--line);padding:1.2rem}
.login label{display:block;margin:.6rem 0 .2rem;font-size:.9rem}
.login input{width:100%;font:inherit;padding:.4rem;border:1px solid var(--line);border-radius:4px}
.login button{margin-top:1rem}
@media (max-width:760px){
main{padding:.6rem}
table.cards,table.cards tbody,table.cards tr,table.cards td{display:block;width:100%}
table.cards thead{display:none}
table.cards tr{border-bottom:3px solid var(--line)}
table.cards td{display:grid;grid-template-columns:7.5rem minmax(0,1fr);gap:.6rem;border-bottom:1px solid #eceef2;padding:.35rem .6rem}
table.cards td::before{content:attr(data-label);color:var(--muted);font-size:.75rem;text-transform:uppercase;padding-top:.1rem}
dl{grid-template-columns:minmax(0,1fr)}
dt{margin-top:.3rem}
}
)";

// Written as the xmlns attribute on the outer svg element only; the elements inside it take the
// namespace from there.
const QString SvgNamespace = u"http://www.w3.org/2000/svg"_s;

// "3 min", "5 h", "2 d": an age as people read it.
QString Age(qint64 seconds) {
  // Under an hour counts whole minutes, clamped at 0 so a moment slightly ahead of now shows "0
  // min"; under two days counts hours, so 47 h stays in hours; beyond that days, e.g. 7200 gives
  // "2 h" and 200000 gives "2 d".
  if (seconds < 3600)
    return u"%1 min"_s.arg(std::max<qint64>(seconds / 60, 0));
  if (seconds < 2 * 86400)
    return u"%1 h"_s.arg(seconds / 3600);
  return u"%1 d"_s.arg(seconds / 86400);
}

QString Utc(qint64 at) {
  // Minute precision for people, shown in tooltips and the summary line.
  return QDateTime::fromSecsSinceEpoch(at, Qt::UTC).toString(u"yyyy-MM-dd HH:mm 'UTC'"_s);
}

QString Iso(qint64 at) {
  // Full ISO form for the datetime attribute of time elements.
  return QDateTime::fromSecsSinceEpoch(at, Qt::UTC).toString(Qt::ISODate);
}

QString Bytes(qint64 bytes) {
  // The C locale keeps the decimal point and unit names the same whatever the server's locale;
  // with one decimal and the default IEC units, 1536 gives "1.5 KiB".
  return QLocale::c().formattedDataSize(bytes, 1);
}

QString Files(qint64 n) {
  return n == 1 ? u"1 file"_s : u"%1 files"_s.arg(n);
}

// A text shown in a cell, cut to a length that keeps the table readable; the page of the database
// shows it whole.
QString Shortened(const QString& text, qsizetype length) {
  // simplified() trims and collapses every run of whitespace, line breaks included, into one
  // space, so a multi-line error becomes one line before it is measured; with length 160 a
  // 200-character text comes back as its first 160 characters plus an ellipsis.
  const QString line = text.simplified();
  return line.size() <= length ? line : line.left(length) + u"\u2026"_s;
}

QString DatabaseLink(const QString& guid) {
  QUrlQuery query;
  // The guid is percent-encoded before it goes into the query, so no character in it can end the
  // query item.
  query.addQueryItem(u"guid"_s, QString::fromLatin1(QUrl::toPercentEncoding(guid)));
  return u"/status/database?"_s + query.toString(QUrl::FullyEncoded);
}

using TAttributes = std::initializer_list<std::pair<QString, QString>>;

// HTML through the XML writer: every element is closed with an end tag (an empty one would come
// out as "<td/>", which HTML reads as an open tag), void elements with "/>".
class THtml {
public:
  // The doctype goes out first, so every page begins with it.
  THtml() : FWriter(&FOut) { FWriter.writeDTD(u"<!DOCTYPE html>"_s); }

  void Open(const QString& tag, TAttributes attributes = {}) {
    // Attributes must follow the start element directly, before any text or child is written.
    FWriter.writeStartElement(tag);
    Attributes(attributes);
  }
  // SVG elements go inside the <svg> that declares its namespace, as HTML writes them.
  void OpenSvg(const QString& tag, TAttributes attributes = {}) {
    FWriter.writeStartElement(tag);
    // Only the outer svg declares the namespace; its children are written with plain Open and Void
    // calls.
    if (tag == u"svg")
      FWriter.writeAttribute(u"xmlns"_s, SvgNamespace);
    Attributes(attributes);
  }
  void Close() {
    // Writing empty text makes the writer finish the start tag with ">", so the end tag always
    // comes out separately and an empty cell reads "<td></td>".
    FWriter.writeCharacters(QString());
    FWriter.writeEndElement();
  }
  void Text(const QString& text) { FWriter.writeCharacters(text); }
  // A file name, which a narrow column may break after its underscores only.
  void FileName(const QString& name) {
    // "a_b_c" becomes "a_", a wbr, "b_", a wbr, "c"; a name without an underscore is one part and
    // gets no wbr, and an empty name writes nothing visible.
    const QStringList parts = name.split(u'_');
    for (qsizetype i = 0; i < parts.size(); ++i) {
      if (i > 0) {
        Text(u"_"_s);
        FWriter.writeEmptyElement(u"wbr"_s);
      }
      Text(parts[i]);
    }
  }
  void Element(const QString& tag, const QString& text, TAttributes attributes = {}) {
    Open(tag, attributes);
    Text(text);
    Close();
  }
  void Void(const QString& tag, TAttributes attributes) {
    // Comes out as "<tag .../>"; used only for elements HTML treats as void or for SVG shapes,
    // which take no children.
    FWriter.writeEmptyElement(tag);
    Attributes(attributes);
  }
  // Identical to Void: the SVG namespace comes from the enclosing svg element.
  void SvgVoid(const QString& tag, TAttributes attributes) { Void(tag, attributes); }
  QByteArray Finish() {
    // writeEndDocument closes every element still open, which is what ends the body and html
    // elements that Head leaves open.
    FWriter.writeEndDocument();
    return FOut;
  }
  QXmlStreamWriter& Writer() { return FWriter; }

private:
  void Attributes(TAttributes attributes) {
    for (const auto& [name, value] : attributes)
      FWriter.writeAttribute(name, value);
  }

  // Declared before FWriter so the buffer exists when the writer's constructor is given its
  // address.
  QByteArray FOut;
  QXmlStreamWriter FWriter;
};

// Opens a table of `columns` and its body.
void OpenTable(THtml& h, const QString& cls, const QStringList& columns) {
  // The "cards" class lets the style turn each row into a stacked card below 760px, each cell
  // showing its data-label; the table and its tbody stay open for the caller to close.
  h.Open(u"table"_s, {{u"class"_s, u"cards "_s + cls}});
  h.Open(u"thead"_s);
  h.Open(u"tr"_s);
  for (const QString& column : columns)
    h.Element(u"th"_s, column, {{u"scope"_s, u"col"_s}});
  h.Close();
  h.Close();
  h.Open(u"tbody"_s);
}

void Head(THtml& h, const QString& title) {
  // Leaves html and body open: no page closes them itself, Finish does.
  h.Open(u"html"_s, {{u"lang"_s, u"en"_s}});
  h.Open(u"head"_s);
  h.Void(u"meta"_s, {{u"charset"_s, u"utf-8"_s}});
  h.Void(u"meta"_s,
         {{u"name"_s, u"viewport"_s}, {u"content"_s, u"width=device-width, initial-scale=1"_s}});
  h.Element(u"title"_s, title);
  h.Element(u"style"_s, QString::fromUtf8(Style));
  h.Close();
  h.Open(u"body"_s);
}

// Sign-out is a POST form that carries the session's CSRF token in a hidden field.
void Header(THtml& h, const TPageContext& context, const QString& title) {
  h.Open(u"header"_s);
  h.Open(u"h1"_s);
  h.Element(u"a"_s, u"qvpsync-service"_s, {{u"href"_s, u"/status"_s}});
  h.Text(u" \u00b7 "_s + title);
  h.Close();
  h.Open(u"div"_s, {{u"class"_s, u"who"_s}});
  h.Text(u"Signed in as "_s + context.Admin + u" "_s);
  h.Open(u"form"_s, {{u"method"_s, u"post"_s}, {u"action"_s, u"/status/logout"_s}});
  h.Void(u"input"_s,
         {{u"type"_s, u"hidden"_s}, {u"name"_s, u"csrf"_s}, {u"value"_s, context.Csrf}});
  h.Element(u"button"_s, u"Sign out"_s, {{u"type"_s, u"submit"_s}});
  h.Close();
  h.Close();
  h.Close();
}

// A moment as "5 min ago", its exact time in the tooltip.
void Moment(THtml& h, qint64 at, qint64 now) {
  // A zero time means the event never happened; it shows "never" and gets no time element.
  if (at == 0) {
    h.Element(u"span"_s, u"never"_s, {{u"class"_s, u"muted"_s}});
    return;
  }
  // Anything under a minute, including a moment slightly ahead of now, reads "just now"; 300
  // seconds reads "5 min ago".
  const qint64 ago = now - at;
  h.Element(u"time"_s, ago < 60 ? u"just now"_s : Age(ago) + u" ago"_s,
            {{u"datetime"_s, Iso(at)}, {u"title"_s, Utc(at)}});
}

void Muted(THtml& h, const QString& text) {
  h.Element(u"div"_s, text, {{u"class"_s, u"muted"_s}});
}

// The cells of one database; each opens with the column's name for narrow screens.
struct TCell {
  THtml& H;
  TCell(THtml& h, const QString& label) : H(h) {
    H.Open(u"td"_s, {{u"data-label"_s, label}});
    H.Open(u"div"_s);
  }
  ~TCell() {
    H.Close();
    H.Close();
  }
  TCell(const TCell&) = delete;
  TCell& operator=(const TCell&) = delete;
};

void FileCell(THtml& h, const TFileFact& file, qint64 now, const QString& partnerWord) {
  // A zero time means no such file yet.
  if (file.At == 0) {
    h.Element(u"span"_s, u"none"_s, {{u"class"_s, u"muted"_s}});
    return;
  }
  h.Open(u"div"_s);
  h.FileName(file.Name);
  h.Close();
  h.Open(u"div"_s, {{u"class"_s, u"muted"_s}});
  Moment(h, file.At, now);
  h.Text(u" \u00b7 "_s + Bytes(file.Bytes) + u" \u00b7 "_s + partnerWord + u" "_s);
  // Shows the partner's description when it has one and its raw identity otherwise; the identity
  // is always in the tooltip.
  h.Element(u"span"_s, file.PartnerName.isEmpty() ? file.Partner : file.PartnerName,
            {{u"title"_s, file.Partner}});
  h.Close();
}

void WaitingCell(THtml& h, const TDatabaseStatus& d, const TPageContext& c) {
  if (d.WaitingFiles == 0) {
    h.Element(u"span"_s, u"none"_s, {{u"class"_s, u"muted"_s}});
    return;
  }
  // The oldest waiting file is late once its age passes the stale limit: with StaleAfterSeconds
  // 3600 and an upload 7200 seconds ago, it shows "oldest 2 h" in the late style.
  const qint64 age = c.Now - d.OldestWaiting;
  h.Element(u"div"_s, Files(d.WaitingFiles) + u" \u00b7 "_s + Bytes(d.WaitingBytes),
            {{u"class"_s, u"waiting"_s}});
  h.Element(u"div"_s, u"oldest "_s + Age(age),
            {{u"class"_s, age > c.StaleAfterSeconds ? u"late"_s : u"muted"_s},
             {u"title"_s, u"uploaded "_s + Utc(d.OldestWaiting)}});
}

void UnresolvedCell(THtml& h, const TDatabaseStatus& d, qint64 now) {
  // A database that never reported its unresolved count shows "not reported" rather than zeros.
  if (!d.UnresolvedReported) {
    h.Element(u"span"_s, u"not reported"_s, {{u"class"_s, u"muted"_s}});
    return;
  }
  h.Element(
      u"div"_s,
      u"%1 now \u00b7 %2 new in its last run"_s.arg(d.UnresolvedCurrent).arg(d.UnresolvedNew));
  h.Open(u"div"_s, {{u"class"_s, u"muted"_s}});
  h.Text(u"reported "_s);
  Moment(h, d.UnresolvedAt, now);
  h.Close();
}

void ErrorCell(THtml& h, const TDatabaseStatus& d, qint64 now, qsizetype length) {
  // ErrorAt decides whether there is an error; the length is 160 on the overview and 4000 on a
  // database's own page.
  if (d.ErrorAt == 0) {
    h.Element(u"span"_s, u"none"_s, {{u"class"_s, u"muted"_s}});
    return;
  }
  h.Open(u"div"_s, {{u"class"_s, u"muted"_s}});
  Moment(h, d.ErrorAt, now);
  h.Close();
  h.Element(u"div"_s, Shortened(d.ErrorText, length), {{u"class"_s, u"err"_s}});
}

void ContactCell(THtml& h, const TDatabaseStatus& d, const TPageContext& c) {
  Moment(h, d.LastContact, c.Now);
  // The badge appears only when the database is stale: with a limit of 3600 and a last contact
  // 5400 seconds ago the cell reads "1 h ago" and then "silent for 1 h".
  if (!d.IsStale(c.Now, c.StaleAfterSeconds))
    return;
  h.Open(u"div"_s);
  h.Element(
      u"span"_s,
      d.LastContact == 0 ? u"never heard from"_s : u"silent for "_s + Age(c.Now - d.LastContact),
      {{u"class"_s, u"badge"_s}});
  h.Close();
}

void PrimaryCell(THtml& h, const TDatabaseStatus& d) {
  // A copy shows its primary's description with the identity as tooltip, or the bare identity in
  // the guid style when the primary has no description.
  if (d.IsPrimary)
    h.Text(u"primary"_s);
  else if (d.PrimaryDescription.isEmpty())
    h.Element(u"span"_s, d.PrimaryGuid, {{u"class"_s, u"guid"_s}});
  else
    h.Element(u"span"_s, d.PrimaryDescription, {{u"title"_s, d.PrimaryGuid}});
}

// Waiting files (the last sample of each hour) above the bytes moved per hour, the last
// ChartDays days up to this hour. Hours without a sample (the service did not run) are gaps.
void Chart(THtml& h, const std::vector<THistoryPoint>& points, qint64 now, const QString& label) {
  // 168 hours for 7 days; the plot area spans x 80 to 740 inside a viewBox 750 wide, and the lower
  // panel ends at 192, leaving room for the axis labels at 208.
  constexpr int Hours = ChartDays * 24;
  constexpr double Left = 80, Width = 660, Top1 = 22, Height1 = 70, Top2 = 122, Height2 = 70;
  // last is the start of the current hour and first is 167 hours earlier, so the current hour is
  // the chart's last column: for now 7205, last is 7200.
  const qint64 last = now - now % 3600, first = last - qint64(Hours - 1) * 3600;
  std::map<int, THistoryPoint> at;  // hour index -> point
  qint64 maxFiles = 0, maxBytes = 0;
  for (const THistoryPoint& p : points) {
    if (p.Hour < first || p.Hour > last)
      continue;
    // Points outside the window are skipped above; two points in the same hour index keep the
    // later one in the input.
    at[int((p.Hour - first) / 3600)] = p;
    maxFiles = std::max(maxFiles, p.WaitingFiles);
    maxBytes = std::max(maxBytes, p.BytesUp + p.BytesDown);
  }
  // 660 / 168 gives about 3.93 units per hour.
  const double step = Width / Hours;
  const auto x = [&](int i) { return Left + i * step; };
  const auto n = [](double v) { return QString::number(v, 'f', 1); };

  h.Open(u"div"_s, {{u"class"_s, u"chart"_s}});
  h.OpenSvg(u"svg"_s,
            {{u"viewBox"_s, u"0 0 750 222"_s}, {u"role"_s, u"img"_s}, {u"aria-label"_s, label}});
  h.Element(u"title"_s, label);
  const auto axisText = [&](double tx, double ty, const QString& text, const QString& anchor) {
    h.OpenSvg(u"text"_s, {{u"x"_s, n(tx)},
                          {u"y"_s, n(ty)},
                          {u"font-size"_s, u"11"_s},
                          {u"fill"_s, u"#5b6270"_s},
                          {u"text-anchor"_s, anchor}});
    h.Text(text);
    h.Close();
  };
  const auto frame = [&](double top, double height, const QString& title, const QString& max) {
    axisText(Left, top - 6, title, u"start"_s);
    axisText(Left - 6, top + 9, max, u"end"_s);
    axisText(Left - 6, top + height, u"0"_s, u"end"_s);
    h.SvgVoid(u"rect"_s, {{u"x"_s, n(Left)},
                          {u"y"_s, n(top)},
                          {u"width"_s, n(Width)},
                          {u"height"_s, n(height)},
                          {u"fill"_s, u"#f7f8fa"_s},
                          {u"stroke"_s, u"#d6dae1"_s}});
    // Midnights (UTC) as thin lines.
    for (int i = 0; i < Hours; ++i) {
      // Epoch seconds divisible by 86400 are midnights in UTC.
      if ((first + qint64(i) * 3600) % 86400 == 0)
        h.SvgVoid(u"line"_s, {{u"x1"_s, n(x(i))},
                              {u"x2"_s, n(x(i))},
                              {u"y1"_s, n(top)},
                              {u"y2"_s, n(top + height)},
                              {u"stroke"_s, u"#e3e6eb"_s}});
    }
  };
  // The maximum shown is at least 1, so an empty chart still has a scale, and the scales below
  // never divide by zero.
  frame(Top1, Height1, u"Files waiting"_s, QString::number(std::max<qint64>(maxFiles, 1)));
  frame(Top2, Height2, u"Bytes moved per hour"_s, Bytes(std::max<qint64>(maxBytes, 1)));

  QString path;
  // Higher counts plot higher: y runs down, so the value is subtracted from the bottom edge at 92.
  const double filesScale = Height1 / double(std::max<qint64>(maxFiles, 1));
  // The map iterates in hour order; consecutive hours are joined with L, a gap starts a new
  // subpath with M. For hours 3, 4 and 6: M at 3, L to 4, and 6, standing alone, becomes a 4-unit
  // horizontal stroke.
  for (auto it = at.begin(); it != at.end(); ++it) {
    const double px = x(it->first) + step / 2;
    const double py = Top1 + Height1 - double(it->second.WaitingFiles) * filesScale;
    const bool joined = it != at.begin() && std::prev(it)->first == it->first - 1;
    const bool alone =
        !joined && (std::next(it) == at.end() || std::next(it)->first != it->first + 1);
    if (alone)  // a lone hour still shows, as a short stroke
      path += u"M%1 %2h%3"_s.arg(n(px - 2), n(py), n(4));
    else
      path += (joined ? u"L"_s : u"M"_s) + n(px) + u' ' + n(py);
  }
  // With no points in the window the path is empty and no path element is written.
  if (!path.isEmpty())
    h.SvgVoid(u"path"_s, {{u"d"_s, path},
                          {u"fill"_s, u"none"_s},
                          {u"stroke"_s, u"#b3261e"_s},
                          {u"stroke-width"_s, u"2"_s},
                          {u"class"_s, u"waiting-line"_s}});

  const double bytesScale = Height2 / double(std::max<qint64>(maxBytes, 1));
  // Bars leave a 0.6 gap between hours but never get narrower than 1 unit.
  const double barWidth = std::max(1.0, step - 0.6);
  for (const auto& [i, p] : at) {
    // Bytes sent are stacked on bytes received; each non-zero part is at least 1 unit tall. With
    // maxBytes 1000, up 700 and down 300, the scale is 0.07: up spans 143 to 192 and down 122 to
    // 143.
    const double up = double(p.BytesUp) * bytesScale, down = double(p.BytesDown) * bytesScale;
    const double bottom = Top2 + Height2;
    if (p.BytesUp > 0)
      h.SvgVoid(u"rect"_s, {{u"x"_s, n(x(i))},
                            {u"y"_s, n(bottom - std::max(up, 1.0))},
                            {u"width"_s, n(barWidth)},
                            {u"height"_s, n(std::max(up, 1.0))},
                            {u"fill"_s, u"#2f6fb3"_s},
                            {u"class"_s, u"bar-up"_s}});
    // The down bar starts above the up bar's scaled height, not its 1-unit minimum, so a tiny up
    // bar can overlap the down bar by less than a unit.
    if (p.BytesDown > 0)
      h.SvgVoid(u"rect"_s, {{u"x"_s, n(x(i))},
                            {u"y"_s, n(bottom - up - std::max(down, 1.0))},
                            {u"width"_s, n(barWidth)},
                            {u"height"_s, n(std::max(down, 1.0))},
                            {u"fill"_s, u"#8c5cc4"_s},
                            {u"class"_s, u"bar-down"_s}});
  }
  axisText(Left, Top2 + Height2 + 16, u"%1 days ago"_s.arg(ChartDays), u"start"_s);
  axisText(Left + Width, Top2 + Height2 + 16, u"now"_s, u"end"_s);
  h.Close();  // svg
  // The peaks again as text: on a phone's screen the chart's own labels come out small.
  h.Open(u"div"_s, {{u"class"_s, u"legend"_s}});
  // The legend's keys are empty b elements whose classes color them; the peaks repeat the chart's
  // maxima as plain text.
  for (const auto& [key, text] :
       {std::pair{u"key-wait"_s, u"files waiting (at most %1)"_s.arg(maxFiles)},
        std::pair{u"key-up"_s, u"received from the sites"_s},
        std::pair{u"key-down"_s, u"sent to the sites (busiest hour %1)"_s.arg(Bytes(maxBytes))}}) {
    h.Element(u"b"_s, {}, {{u"class"_s, key}});
    h.Text(text);
  }
  h.Close();
  h.Close();
}

}  // namespace

const QByteArray& PageSecurityPolicy() {
  // Built once: the base64 SHA-256 of the exact Style bytes, so changing Style changes the allowed
  // hash with it; default-src 'none' leaves nothing else, no script and no external style,
  // allowed.
  static const QByteArray policy =
      "default-src 'none'; style-src 'sha256-" +
      QCryptographicHash::hash(Style, QCryptographicHash::Sha256).toBase64() +
      "'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
  return policy;
}

QByteArray OverviewPage(const std::vector<TDatabaseStatus>& databases,
                        const std::vector<THistoryPoint>& history, const TPageContext& context) {
  THtml h;
  Head(h, u"Status \u00b7 qvpsync-service"_s);
  Header(h, context, u"Status"_s);
  h.Open(u"main"_s);

  // Counted with the same rule that marks rows stale below, so the summary and the red rows agree.
  const auto stale = std::count_if(databases.begin(), databases.end(), [&](const auto& d) {
    return d.IsStale(context.Now, context.StaleAfterSeconds);
  });
  // Waiting totals across every database, shown in the summary line.
  qint64 files = 0, bytes = 0;
  for (const auto& d : databases) {
    files += d.WaitingFiles;
    bytes += d.WaitingBytes;
  }
  h.Open(u"p"_s, {{u"class"_s, u"summary"_s}});
  // The count is written as "N databases" even for one.
  h.Text(u"%1 databases \u00b7 "_s.arg(databases.size()));
  if (stale > 0)
    h.Element(u"span"_s,
              u"%1 not heard from for over %2"_s.arg(stale).arg(Age(context.StaleAfterSeconds)),
              {{u"class"_s, u"bad"_s}});
  else
    h.Text(u"all heard from within %1"_s.arg(Age(context.StaleAfterSeconds)));
  h.Text(u" \u00b7 %1 waiting (%2) \u00b7 as of %3"_s.arg(Files(files), Bytes(bytes),
                                                          Utc(context.Now)));
  h.Close();

  const QStringList columns{u"Database"_s,       u"Primary"_s,   u"Last contact"_s,
                            u"Waiting for it"_s, u"Last sent"_s, u"Last fetched"_s,
                            u"Unresolved"_s,     u"Last error"_s};
  // Each row's cells are written in the same order as these columns, and each cell's label is
  // taken from this list by index.
  OpenTable(h, u"sites"_s, columns);
  for (const TDatabaseStatus& d : databases) {
    const bool isStale = d.IsStale(context.Now, context.StaleAfterSeconds);
    // data-guid identifies the row; the stale class paints its cells with the warning background.
    h.Open(u"tr"_s, {{u"data-guid"_s, d.Guid}, {u"class"_s, isStale ? u"stale"_s : u"fresh"_s}});
    {
      TCell cell(h, columns[0]);
      // A database without a description is named by its identity, which links to its own page.
      h.Element(u"a"_s, d.Description.isEmpty() ? d.Guid : d.Description,
                {{u"href"_s, DatabaseLink(d.Guid)}});
      h.Element(u"div"_s, d.Guid, {{u"class"_s, u"guid"_s}});
      if (!d.Logins.isEmpty())
        Muted(h, u"login "_s + d.Logins.join(u", "_s));
    }
    {
      TCell cell(h, columns[1]);
      PrimaryCell(h, d);
    }
    {
      TCell cell(h, columns[2]);
      ContactCell(h, d, context);
    }
    {
      TCell cell(h, columns[3]);
      WaitingCell(h, d, context);
    }
    {
      TCell cell(h, columns[4]);
      FileCell(h, d.Sent, context.Now, u"to"_s);
    }
    {
      TCell cell(h, columns[5]);
      FileCell(h, d.Fetched, context.Now, u"from"_s);
    }
    {
      TCell cell(h, columns[6]);
      UnresolvedCell(h, d, context.Now);
    }
    {
      TCell cell(h, columns[7]);
      ErrorCell(h, d, context.Now, 160);
    }
    // Closes the row; the two closes below end the tbody and the table that OpenTable left open.
    h.Close();
  }
  h.Close();
  h.Close();

  h.Element(u"h2"_s, u"The last %1 days, all databases"_s.arg(ChartDays));
  Chart(h, history, context.Now, u"Files waiting and bytes moved per hour, all databases"_s);
  // Only main is closed here; Finish closes body and html.
  h.Close();  // main
  return h.Finish();
}

QByteArray DatabasePage(const TDatabaseDetail& detail, const TPageContext& context) {
  const TDatabaseStatus& d = detail.Status;
  // The page's title and header fall back to the identity when there is no description.
  const QString name = d.Description.isEmpty() ? d.Guid : d.Description;
  THtml h;
  Head(h, name + u" \u00b7 qvpsync-service"_s);
  Header(h, context, name);
  h.Open(u"main"_s);

  h.Open(u"dl"_s, {{u"data-guid"_s, d.Guid},
                   {u"class"_s,
                    d.IsStale(context.Now, context.StaleAfterSeconds) ? u"stale"_s : u"fresh"_s}});
  // Writes one term and its definition; write fills the dd, so any helper above can serve as a
  // definition.
  const auto fact = [&](const QString& label, const auto& write) {
    h.Element(u"dt"_s, label);
    h.Open(u"dd"_s);
    write();
    h.Close();
  };
  fact(u"Identity"_s, [&] { h.Element(u"span"_s, d.Guid, {{u"class"_s, u"guid"_s}}); });
  fact(u"Logins"_s, [&] { h.Text(d.Logins.isEmpty() ? u"none"_s : d.Logins.join(u", "_s)); });
  fact(u"Primary"_s, [&] { PrimaryCell(h, d); });
  fact(u"Last contact"_s, [&] { ContactCell(h, d, context); });
  fact(u"Waiting for it"_s, [&] { WaitingCell(h, d, context); });
  fact(u"Last sent"_s, [&] { FileCell(h, d.Sent, context.Now, u"to"_s); });
  fact(u"Last fetched"_s, [&] { FileCell(h, d.Fetched, context.Now, u"from"_s); });
  fact(u"Unresolved"_s, [&] { UnresolvedCell(h, d, context.Now); });
  // The full error text, up to 4000 characters, unlike the 160 shown in the overview.
  fact(u"Last error"_s, [&] { ErrorCell(h, d, context.Now, 4000); });
  h.Close();

  h.Element(u"h2"_s, u"The last %1 days"_s.arg(ChartDays));
  Chart(h, detail.History, context.Now, u"Files waiting for it and bytes it moved per hour"_s);

  const auto table = [&](const QString& cls, const QStringList& columns, const auto& rows,
                         const auto& writeRow) {
    // An empty list shows "None." instead of a table with only headings.
    if (rows.empty()) {
      h.Element(u"p"_s, u"None."_s, {{u"class"_s, u"muted"_s}});
      return;
    }
    OpenTable(h, cls, columns);
    for (const auto& row : rows) {
      h.Open(u"tr"_s);
      writeRow(row, columns);
      h.Close();
    }
    h.Close();
    h.Close();
  };
  // With no class the text goes straight into the cell; with one it is wrapped in a span of that
  // class.
  const auto cell = [&](const QString& label, const QString& text, const QString& cls = {}) {
    TCell c(h, label);
    if (cls.isEmpty())
      h.Text(text);
    else
      h.Element(u"span"_s, text, {{u"class"_s, cls}});
  };
  const auto momentCell = [&](const QString& label, qint64 at) {
    TCell c(h, label);
    // An empty time shows a dash here rather than "never".
    if (at == 0)
      h.Text(u"\u2013"_s);
    else
      Moment(h, at, context.Now);
  };
  const auto nameOf = [&](const QString& guid) {
    // Names is keyed by the upper-case identity, so the lookup upper-cases first; an unknown or
    // undescribed partner falls back to the identity as given.
    const QString description = detail.Names.value(guid.toUpper());
    return description.isEmpty() ? guid : description;
  };
  const auto partner = [&](const QString& from, const QString& to) {
    // The case-insensitive comparison decides direction: a transfer from this database was sent,
    // anything else was received.
    return from.compare(d.Guid, Qt::CaseInsensitive) == 0 ? u"sent to "_s + nameOf(to)
                                                          : u"received from "_s + nameOf(from);
  };

  h.Element(u"h2"_s, u"Open requests"_s);
  table(u"requests"_s, {u"Request"_s, u"Kind"_s, u"Asks"_s, u"From number"_s, u"Since"_s},
        detail.Requests, [&](const TRequestRow& r, const QStringList& c) {
          cell(c[0], QString::number(r.RequestNo));
          cell(c[1], r.Initial ? u"initial sync"_s : u"sync"_s);
          // From is asked to send to To, so the requester To is named first.
          cell(c[2], nameOf(r.To) + u" asks "_s + nameOf(r.From));
          cell(c[3], QString::number(r.StartNo));
          momentCell(c[4], r.CreatedAt);
        });

  static const QStringList states{u"uploading"_s, u"waiting"_s, u"being fetched"_s, u"applied"_s,
                                  u"rejected"_s};
  h.Element(u"h2"_s, u"Recent transfers"_s);
  table(u"transfers"_s,
        {u"Download"_s, u"Direction"_s, u"File"_s, u"Size"_s, u"Numbers"_s, u"State"_s,
         u"Started"_s, u"Closed"_s},
        detail.Transfers, [&](const TTransferRow& t, const QStringList& c) {
          cell(c[0], QString::number(t.DownloadNo));
          cell(c[1], partner(t.From, t.To));
          {
            TCell fileCell(h, c[2]);
            h.FileName(t.FileName.isEmpty() ? u"\u2013"_s : t.FileName);
          }
          cell(c[3], Bytes(t.Bytes));
          cell(c[4], u"%1\u2013%2"_s.arg(t.StartNo).arg(t.EndNo));
          // A state outside 0 to 4 shows as its number; rejected transfers (4) get the error
          // style.
          cell(c[5], states.value(t.State, QString::number(t.State)),
               t.State == 4 ? u"err"_s : QString());
          momentCell(c[6], t.CreatedAt);
          momentCell(c[7], t.ClosedAt);
        });

  h.Element(u"h2"_s, u"Service log"_s);
  table(u"service-log"_s, {u"Time"_s, u"Login"_s, u"Kind"_s, u"From"_s, u"To"_s, u"Text"_s},
        detail.Log, [&](const TLogRow& l, const QStringList& c) {
          momentCell(c[0], l.At);
          cell(c[1], l.User);
          // Type "E" reads "error" and is styled as one; every other type is shown as stored.
          cell(c[2], l.LogId + u' ' + (l.Type == u"E" ? u"error"_s : l.Type),
               l.Type == u"E" ? u"err"_s : QString());
          cell(c[3], l.From, u"guid"_s);
          cell(c[4], l.To, u"guid"_s);
          cell(c[5], l.Text, u"log"_s);
        });
  h.Close();  // main
  return h.Finish();
}

// Has no header or sign-out form, since there is no session yet; the message, when given, is
// announced as an alert.
QByteArray LoginPage(const QString& message) {
  THtml h;
  Head(h, u"Sign in \u00b7 qvpsync-service"_s);
  h.Open(u"main"_s);
  h.Open(u"form"_s,
         {{u"class"_s, u"login"_s}, {u"method"_s, u"post"_s}, {u"action"_s, u"/status/login"_s}});
  h.Element(u"h1"_s, u"qvpsync-service status"_s);
  if (!message.isEmpty())
    h.Element(u"p"_s, message, {{u"class"_s, u"err"_s}, {u"role"_s, u"alert"_s}});
  h.Element(u"label"_s, u"Administrator"_s, {{u"for"_s, u"name"_s}});
  h.Void(u"input"_s, {{u"id"_s, u"name"_s},
                      {u"name"_s, u"name"_s},
                      {u"autocomplete"_s, u"username"_s},
                      {u"required"_s, u"required"_s}});
  h.Element(u"label"_s, u"Password"_s, {{u"for"_s, u"password"_s}});
  h.Void(u"input"_s, {{u"id"_s, u"password"_s},
                      {u"name"_s, u"password"_s},
                      {u"type"_s, u"password"_s},
                      {u"autocomplete"_s, u"current-password"_s},
                      {u"required"_s, u"required"_s}});
  h.Element(u"button"_s, u"Sign in"_s, {{u"type"_s, u"submit"_s}});
  h.Close();
  h.Close();
  return h.Finish();
}

// Signed in, but the requested identity matched no registered database.
QByteArray NotFoundPage(const TPageContext& context) {
  THtml h;
  Head(h, u"Not found \u00b7 qvpsync-service"_s);
  Header(h, context, u"Not found"_s);
  h.Open(u"main"_s);
  h.Element(u"p"_s, u"No database is registered under that identity."_s);
  h.Close();
  return h.Finish();
}

}  // namespace qvpsync
