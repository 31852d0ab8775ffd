/*
 * Reads a run report file as a JSON object and checks it against the report schema by running a
 * Python jsonschema script in a child process. A read or parse failure becomes a gtest failure
 * plus an empty object. The schema check returns its complaints as text, which is empty when the
 * report passes.
 */
#include "support/RunReportCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>

#include <gtest/gtest.h>

#include "support/SourceDir.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync::test {

namespace {

// Checks the schema itself first, so that a broken schema never passes a report.
const QString ValidatorScript = uR"(
import json, sys
import jsonschema
with open(sys.argv[1]) as f:
    schema = json.load(f)
with open(sys.argv[2]) as f:
    report = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
errors = sorted(jsonschema.Draft202012Validator(schema).iter_errors(report), key=str)
for error in errors:
    print(list(error.absolute_path), error.message)
sys.exit(1 if errors else 0)
)"_s;

// Debian's interpreter, whose modules the Debian packages provide; another python3 on the path
// may lack them.
QString Python() {
  // Falls back to whatever python3 is on the search path when /usr/bin/python3 is absent.
  return QFileInfo::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
}

}  // namespace

QJsonObject ReadRunReport(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read the run report " << path.toStdString() << ": "
                  << file.errorString().toStdString();
    return {};
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  // This also catches valid JSON that is not an object, such as an array.
  if (!document.isObject()) {
    ADD_FAILURE() << "the run report " << path.toStdString()
                  << " is not a JSON object: " << error.errorString().toStdString();
    return {};
  }
  return document.object();
}

QString RunReportSchemaProblems(const QString& path) {
  QProcess process;
  process.start(Python(),
                {u"-c"_s, ValidatorScript,
                 testing::SourceDir() + u"/docs/formats/run-report.schema.json"_s, path});
  if (!process.waitForStarted(10000))
    return u"python3 does not start: "_s + process.errorString();
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return u"the schema check did not finish"_s;
  }
  // Only a normal exit with code 0 counts as valid. The script exits 1 after printing errors, and
  // a crash or a Python exception also lands in the failure branch.
  if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
    return QString();
  const QString problems = QString::fromUtf8(process.readAllStandardOutput()) +
                           QString::fromUtf8(process.readAllStandardError());
  return problems.isEmpty() ? u"the schema check failed"_s : problems;
}

}  // namespace qvpsync::test
