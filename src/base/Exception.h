#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace qvpsync {

// Base of every exception the system raises itself. The message is meant for people: it ends up
// in the run log, the event-log record and dialogs.
class Exception : public std::exception {
public:
  explicit Exception(QString message);
  const QString& Message() const noexcept { return FMessage; }
  // UTF-8 copy of the message, for gtest and std::terminate.
  const char* what() const noexcept override { return FWhat.constData(); }

private:
  QString FMessage;
  QByteArray FWhat;
};

// Programming misuse: an operation a class does not support, a call out of order.
class EDeveloperException : public Exception {
public:
  using Exception::Exception;
};

// Conversion of a text to a number or date failed.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// A file could not be read or written (the run log's files, among others).
class EInOutError : public Exception {
public:
  using Exception::Exception;
};

// A failure that has already been written to the run log as a numbered error: handlers must not
// log it again. MsgNo() is the message number of that entry (the run's exit code).
class ELogExceptionError : public Exception {
public:
  ELogExceptionError(QString message, int msgNo);
  int MsgNo() const noexcept { return FMsgNo; }

private:
  int FMsgNo;
};

// The text of any exception: the message of the system's own, what() (UTF-8) of others.
QString ExceptionMessage(const std::exception& e);

}  // namespace qvpsync
