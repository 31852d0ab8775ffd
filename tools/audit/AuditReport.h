#pragma once

#include <QString>

namespace qvpsync {

struct TAuditResult;

// The report for people: per table out of step a heading line, then one line per row only on one
// side ("  only in DB1: <identity>") and per differing column ("  differs: <identity>: <column>:
// DB1 <value> DB2 <value>"); values are quoted, null is null. The last line is "in step", or
// "out of step: N of M tables differ".
QString AuditReportText(const TAuditResult& result);

// The same as one JSON object: inStep, databases [DB1, DB2], tablesCompared, tablesOutOfStep, and
// tables, one object per compared table: table, inStep, rows [DB1, DB2], onlyInFirst and
// onlyInSecond (identities), differing [{identity, columns [{column, first, second}]}] (null
// values as null) and notes.
QString AuditReportJson(const TAuditResult& result);

}  // namespace qvpsync
