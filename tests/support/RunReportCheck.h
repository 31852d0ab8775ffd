#pragma once

#include <QJsonObject>
#include <QString>

namespace qvpsync::test {

// The run report in the file, parsed; an empty object (and a test failure) when the file cannot be
// read or is not one JSON object.
QJsonObject ReadRunReport(const QString& path);

// What docs/formats/run-report.schema.json finds wrong with the report file, one line per
// problem ("[path] message"); empty when the report is valid. Runs Debian's python3 with its
// python3-jsonschema (scripts/install-deps.sh installs both); a validator that cannot run is a
// problem too.
QString RunReportSchemaProblems(const QString& path);

}  // namespace qvpsync::test
