#pragma once

#include <QString>

namespace qvpsync {

// The identity text of a new database of a group: guidNo - 1 in decimal, a random number from 1
// to 9999, "-", the local time as yyyyMMddhhmmsszzz, "-", a new GUID in braces (blanks become
// "_"); at most 128 characters. The title does not enter the text.
QString NewDatabaseGUID(int guidNo, const QString& title);

}  // namespace qvpsync
