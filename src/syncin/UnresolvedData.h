#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace qvpsync {

// The content of UNRESOLVEDDATA: the input encoding of the file, the table definition of the
// file (inserts and updates) and the record block as it stood in the file.
struct TUnresolvedData {
  std::int32_t Version = 33;
  QString InputEncoding;
  bool HasDefinition = false;
  QByteArray Definition;  // Integer key count, key Strings, field-list String
  QStringList KeyNames;
  QString FieldList;
  QByteArray Block;
};

inline constexpr std::int32_t UnresolvedDataVersion = 33;

// The blob for a record: with definition for inserts and updates.
QByteArray WriteUnresolvedData(const QString& inputEncoding, const QByteArray* definition,
                               const QByteArray& block);
// Reads a blob of the current version. Throws Exception with a reason for anything that does not
// fit: another tag or version, lengths beyond the data, bytes left over.
TUnresolvedData ReadUnresolvedData(const QByteArray& blob, bool withDefinition);

}  // namespace qvpsync
