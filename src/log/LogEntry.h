#pragma once

#include <QDateTime>
#include <QString>

#include "log/EventLevel.h"

namespace qvpsync {

// One entry of the run log. Its line form has five fields separated by one tab: level (0-4),
// message number, time stamp (local time, "MM/dd/yy HH:mm:ss", the date alone at exactly
// midnight), action text and message text, the last two with tabs and line breaks removed.
class TLogEntry {
public:
  TLogEntry() = default;
  TLogEntry(TEventLevel eventLevel, int msgNo, QDateTime timeStamp, QString actionText,
            QString messageText);

  int MsgNo() const { return FMsgNo; }
  const QString& ActionText() const { return FActionText; }
  const QString& MessageText() const { return FMessageText; }
  const QDateTime& TimeStamp() const { return FTimeStamp; }
  TEventLevel EventLevel() const { return FEventLevel; }

  // The entry as one log line (without a line end).
  QString ToLine() const;
  // Reads a line back: split at the first four tabs, the rest is the message. An unreadable level
  // gives alUnknown, an unreadable number 0 and an unreadable time stamp a null QDateTime.
  static TLogEntry FromLine(const QString& line);

  // The time stamp as written in log lines and event records.
  static QString FormatTimeStamp(const QDateTime& timeStamp);
  // Reads FormatTimeStamp's form back; a null QDateTime when it cannot.
  static QDateTime ParseTimeStamp(const QString& text);
  // Removes tab, carriage return and line feed characters.
  static QString StripLineBreaks(QString text);

private:
  int FMsgNo = 0;
  QString FActionText;
  QString FMessageText;
  QDateTime FTimeStamp;
  TEventLevel FEventLevel = TEventLevel::alUnknown;
};

}  // namespace qvpsync
