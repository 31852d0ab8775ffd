/*
 * Converts between the tab-separated record text of the service's list operations and the record
 * structs. RecordLines cuts a text into lines, the parsers read each line by position through
 * TFields, and the formatters write the same positions back, with Clean keeping text members from
 * adding fields or lines.
 */
#include "webservice/SyncWebServiceClientRecords.h"

#include "base/Exception.h"
#include "webservice/SoapCodec.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// Fields are addressed by position; a position past the end reads as an empty text, so a short
// line leaves its trailing text members empty.
class TFields {
public:
  explicit TFields(const QString& line) : FFields(line.split(u'\t')) {}
  QString Text(int n) const { return n < FFields.size() ? FFields.at(n) : QString(); }
  // The error text quotes the field exactly as read.
  int Number(int n) const {
    const QString text = Text(n);
    const auto value = ParseStrictInt32(text);
    if (!value)
      throw EConvertError(u"'%1' is not a valid integer value"_s.arg(text));
    return *value;
  }

private:
  QStringList FFields;
};

// Only tab, CR and LF become blanks; every other character passes unchanged.
QString Clean(QString text) {
  for (QChar& c : text) {
    if (c == u'\t' || c == u'\r' || c == u'\n')
      c = u' ';
  }
  return text;
}

}  // namespace

// One pass, cutting at each CR or LF, with CR directly followed by LF counted as one break.
// Example: "a\r\nb\n\nc\r" gives "a", "b", "", "c": the double LF keeps its empty line, and the
// final CR leaves start at the end, so nothing more is appended.
QStringList RecordLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != u'\r' && c != u'\n')
      continue;
    lines.append(text.mid(start, i - start));
    if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
      ++i;
    start = i + 1;
  }
  if (start < text.size())
    lines.append(text.mid(start));
  return lines;
}

// Field positions follow the line, not the member order: the four counters sit at fields 3 to 6
// and SyncDBVersion last at 9. One bad numeric field aborts the whole parse, so no partial list is
// returned.
QList<TDownloadRecord> ParseDownloadRecords(const QString& text) {
  QList<TDownloadRecord> records;
  for (const QString& line : RecordLines(text)) {
    const TFields f(line);
    TDownloadRecord r;
    r.FromDBGuid = f.Text(0);
    r.PLXVersion = f.Text(1);
    r.QVPVersion = f.Text(2);
    r.SyncOutFileVersion = f.Number(3);
    r.StartupLogno = f.Number(4);
    r.EndUpLogNo = f.Number(5);
    r.DownloadNo = f.Number(6);
    r.Filename = f.Text(7);
    r.SyncExeFileVersion = f.Text(8);
    r.SyncDBVersion = f.Number(9);
    records.append(r);
  }
  return records;
}

QList<TRequestsRecord> ParseRequestRecords(const QString& text) {
  QList<TRequestsRecord> records;
  for (const QString& line : RecordLines(text)) {
    const TFields f(line);
    TRequestsRecord r;
    r.ToDBGuid = f.Text(0);
    r.StartUpLogNo = f.Number(1);
    r.DownloadNo = f.Number(2);
    r.PLXVersion = f.Text(3);
    r.QVPVersion = f.Text(4);
    r.SyncDBVersion = f.Number(5);
    r.SyncOutFileVersion = f.Number(6);
    r.SyncExeFileVersion = f.Text(7);
    records.append(r);
  }
  return records;
}

// Writes fields in exactly the order ParseDownloadRecords reads them; changing one side alone
// shifts every later field.
QString FormatDownloadLine(const TDownloadRecord& r) {
  return QStringList{Clean(r.FromDBGuid),
                     Clean(r.PLXVersion),
                     Clean(r.QVPVersion),
                     QString::number(r.SyncOutFileVersion),
                     QString::number(r.StartupLogno),
                     QString::number(r.EndUpLogNo),
                     QString::number(r.DownloadNo),
                     Clean(r.Filename),
                     Clean(r.SyncExeFileVersion),
                     QString::number(r.SyncDBVersion)}
      .join(u'\t');
}

QString FormatRequestLine(const TRequestsRecord& r) {
  return QStringList{Clean(r.ToDBGuid),
                     QString::number(r.StartUpLogNo),
                     QString::number(r.DownloadNo),
                     Clean(r.PLXVersion),
                     Clean(r.QVPVersion),
                     QString::number(r.SyncDBVersion),
                     QString::number(r.SyncOutFileVersion),
                     Clean(r.SyncExeFileVersion)}
      .join(u'\t');
}

// Without a trailing break, RecordLines gives back the joined lines, except that a last empty line
// is lost.
QString JoinRecordLines(const QStringList& lines) {
  return lines.join(u"\r\n"_s);
}

}  // namespace qvpsync
