#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "syncfile/SyncStreamDocument.h"

namespace qvpsync {

// A JSON value that keeps the order of object members (the stream's order).
class TJsonValue {
public:
  enum class TKind { Null, Bool, Number, String, Array, Object };

  TJsonValue() = default;  // null
  static TJsonValue Bool(bool value);
  static TJsonValue Number(QString text);  // a JSON number as text
  static TJsonValue Integer(qint64 value);
  static TJsonValue Double(double value);
  static TJsonValue String(QString value);
  static TJsonValue Array();
  static TJsonValue Object();
  static TJsonValue OptionalString(const std::optional<QString>& value);
  static TJsonValue OptionalInteger(std::optional<qint64> value);

  TJsonValue& Append(TJsonValue value);                   // arrays
  TJsonValue& Set(const QString& key, TJsonValue value);  // objects

  // Indented JSON (indent >= 0) or one line (indent < 0).
  QString ToJson(int indent = 2) const;

  TKind Kind() const noexcept { return FKind; }
  const QList<TJsonValue>& Items() const noexcept { return FItems; }
  const QList<QString>& Keys() const noexcept { return FKeys; }
  // The member of an object, or null.
  const TJsonValue& Member(const QString& key) const;
  // The text of a string, bool or number.
  const QString& Text() const noexcept { return FText; }

private:
  void Write(QString& out, int indent, int depth) const;

  TKind FKind = TKind::Null;
  QString FText;
  QList<TJsonValue> FItems;
  QList<QString> FKeys;
};

// What the inspector shows of a sync stream (and of its archive comment), as one JSON object:
// "comment", "header", "tables", "records", "refresh", "terminator".
TJsonValue DescribeSyncStream(const TSyncStreamDocument& document,
                              const std::optional<QString>& archiveComment);

// The same as readable text.
QString DescribeSyncStreamAsText(const TJsonValue& description);

}  // namespace qvpsync
