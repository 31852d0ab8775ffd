#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include <sys/stat.h>

#include "tasks/TaskScheduler.h"

namespace qvpsync::test {

// Sets an environment variable for its lifetime, then puts the earlier value back.
class TScopedEnv {
public:
  TScopedEnv(const char* name, const QString& value)
      : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
    qputenv(name, value.toUtf8());
  }
  ~TScopedEnv() {
    if (FHad)
      qputenv(FName, FOld);
    else
      qunsetenv(FName);
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  const char* FName;
  bool FHad;
  QByteArray FOld;
};

// Stands in for programs no machine here runs (systemctl --user needs a user's service manager):
// records every call and answers from a script; other programs run for real.
class TRecordingRunner : public IProgramRunner {
public:
  struct TCall {
    QString Program;
    QStringList Arguments;
  };
  // Answer for a call of `program`; unset: exit 0 with no output.
  std::function<TProgramResult(const QStringList& arguments)> Answer;
  QString Program = QStringLiteral("systemctl");

  TProgramResult Run(const QString& program, const QStringList& arguments,
                     const QByteArray& input) override {
    if (program != Program)
      return SystemProgramRunner().Run(program, arguments, input);
    Calls.push_back({program, arguments});
    if (Answer)
      return Answer(arguments);
    return TProgramResult{true, 0, {}, {}};
  }
  std::optional<qint64> StartDetached(const QString& program,
                                      const QStringList& arguments) override {
    Calls.push_back({program, arguments});
    return std::nullopt;
  }
  // The calls' arguments joined by blanks, without "--user".
  QStringList CallTexts() const {
    QStringList texts;
    for (const TCall& call : Calls) {
      QStringList arguments = call.Arguments;
      arguments.removeAll(QStringLiteral("--user"));
      texts.append(arguments.join(u' '));
    }
    return texts;
  }

  std::vector<TCall> Calls;
};

// Every day from `start` (ISO date and time) every 15 minutes without end, each run stopped after
// an hour.
inline TTaskSchedule EveryQuarterHour(const char* start, qint64 randomDelay, bool enabled = true) {
  TTaskSchedule schedule;
  schedule.Kind = TScheduleKind::Daily;
  schedule.Start = QDateTime::fromString(QString::fromLatin1(start), Qt::ISODate);
  schedule.RepeatEvery = 900;
  schedule.TimeLimit = 3600;
  schedule.RandomDelay = randomDelay;
  schedule.Enabled = enabled;
  return schedule;
}

inline mode_t FileMode(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0)
    return 0;
  return info.st_mode & 07777;
}

}  // namespace qvpsync::test
