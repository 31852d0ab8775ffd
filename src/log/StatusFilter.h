#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace qvpsync {

class IClock;

// Decides which status texts are shown and logged. Texts beginning with "gbak:" are never shown;
// the record-level messages of Sync In and Sync Out ("Loading Record.  TableName=\"...",
// "Executing Insert.  TableName=..." and the like) are throttled: at most one per
// StatusMessageInterval milliseconds. One filter serves the whole run (the command-line status
// handler and the console echo both consult it). Not synchronised.
class TStatusMessageFilter {
public:
  // Sets the filter up with throttling on; the last-shown time is now.
  explicit TStatusMessageFilter(IClock& clock);

  // Rebuilds the prefix list: "gbak:" never shown, and, when throttleRecordMessages, the record
  // messages throttled. Debugging runs pass false.
  void SetStatusFilter(bool throttleRecordMessages);
  // Whether a status text may be shown or logged now. Throttled texts let through update the
  // last-shown time.
  bool StatusMessageAllowed(const QString& text);

  // Milliseconds between two throttled messages; default 60000, a negative value gives 0.
  qint64 StatusMessageInterval() const { return FInterval; }
  void SetStatusMessageInterval(qint64 milliseconds) {
    FInterval = milliseconds < 0 ? 0 : milliseconds;
  }

  static constexpr qint64 DefaultInterval = 60000;

private:
  struct TPrefix {
    QString Text;
    bool NeverShown;
  };

  IClock& FClock;
  QList<TPrefix> FPrefixes;
  QString FLastPrefix;
  QDateTime FLastShown;
  qint64 FInterval = DefaultInterval;
};

}  // namespace qvpsync
