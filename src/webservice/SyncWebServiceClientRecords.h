#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qvpsync {

// One waiting file of a download list (RetrieveDownloadList). The members are declared in this
// order; the line carries them in the order of docs/webservice/soap-contract.md.
struct TDownloadRecord {
  QString FromDBGuid;
  QString PLXVersion;
  QString QVPVersion;
  QString Filename;
  QString SyncExeFileVersion;
  int SyncDBVersion = 0;
  int SyncOutFileVersion = 0;
  int StartupLogno = 0;
  int EndUpLogNo = 0;
  int DownloadNo = 0;

  bool operator==(const TDownloadRecord&) const = default;
};

// One open request (RetrieveSyncRequests, RetrieveInitialSyncOutRequests).
struct TRequestsRecord {
  QString ToDBGuid;
  int StartUpLogNo = 0;
  int DownloadNo = 0;
  QString PLXVersion;
  QString QVPVersion;
  int SyncDBVersion = 0;
  int SyncOutFileVersion = 0;
  QString SyncExeFileVersion;

  bool operator==(const TRequestsRecord&) const = default;
};

// The lines of a record text: split at CR LF, LF or CR; a final line break ends the last line
// and adds no empty one; an empty text has no lines.
QStringList RecordLines(const QString& text);

// One record per line. Fields are TAB-separated; a missing text field is empty; a numeric field
// that is missing or not a decimal 32-bit integer raises EConvertError.
QList<TDownloadRecord> ParseDownloadRecords(const QString& text);
QList<TRequestsRecord> ParseRequestRecords(const QString& text);

// The line of one record, without a line break. Tabs and line breaks inside text members would
// shift or split the fields, so they are replaced by blanks.
QString FormatDownloadLine(const TDownloadRecord& record);
QString FormatRequestLine(const TRequestsRecord& record);

// Lines joined with CR LF, with no break after the last one.
QString JoinRecordLines(const QStringList& lines);

}  // namespace qvpsync
