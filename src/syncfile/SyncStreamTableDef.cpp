/*
 * Turns table definitions to and from the field-list text of a sync stream, and derives the facts
 * a reader needs about a table's fields and keys. FieldListText writes Fields as "NAME;TYPE;SIZE"
 * lines and ParseFieldListText reads such text back, but SpecialRuleName is not part of the text,
 * so AssignSpecialRules must be run again after parsing. GuessKeyLayout and
 * TSyncKeyLayout::IntegerCount work out how many Integers a key block holds.
 */
#include "syncfile/SyncStreamTableDef.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

QString TSyncStreamTableDef::FieldListText() const {
  QString text;
  for (const TSyncStreamField& field : Fields) {
    text += field.FieldName + u';' + QString::number(field.FieldType) + u';' +
            QString::number(field.FieldSize) + u"\r\n"_s;
  }
  // Every line ends in CR LF, so chopping two characters removes only the last break; with no
  // fields the text stays empty.
  text.chop(2);
  return text;
}

qsizetype TSyncStreamTableDef::IndexOfField(QStringView name) const {
  for (qsizetype i = 0; i < Fields.size(); ++i) {
    if (Fields[i].FieldName == name) {
      return i;
    }
  }
  return -1;
}

std::optional<QList<TSyncStreamField>> ParseFieldListText(const QString& text, QString& problem) {
  QList<TSyncStreamField> fields;
  if (text.isEmpty()) {
    return fields;
  }
  // CR LF is tried first, so it counts as one break, not two; a trailing break leaves an empty
  // last line, which then fails the check below.
  static const QRegularExpression lineBreak(u"\r\n|\r|\n"_s);
  const QStringList lines = text.split(lineBreak);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QStringList parts = lines[i].split(u';');
    bool typeOk = false;
    bool sizeOk = false;
    TSyncStreamField field;
    if (parts.size() == 3) {
      field.FieldName = parts[0];
      field.FieldType = parts[1].toInt(&typeOk, 10);
      field.FieldSize = parts[2].toInt(&sizeOk, 10);
    }
    // Both flags stay false unless there are exactly three parts, so "A;1" and "A;1;2;3" are
    // rejected; "NAME;1;20" gives type 1 and size 20.
    if (!typeOk || !sizeOk || field.FieldName.isEmpty()) {
      problem = u"field-list line %1 (\"%2\") is not NAME;TYPE;SIZE"_s.arg(QString::number(i + 1),
                                                                           lines[i].left(80));
      return std::nullopt;
    }
    fields.append(field);
  }
  return fields;
}

void AssignSpecialRules(TSyncStreamTableDef& table) {
  // Only the table name ignores case; field names are matched as written, some exactly and some by
  // containing the text.
  const QString name = table.TableName.toUpper();
  for (TSyncStreamField& field : table.Fields) {
    if (name == u"CONTROL") {
      if (field.FieldName.contains(u"NUMERICVALUE")) {
        field.SpecialRuleName = QString::fromUtf16(SpecialRule::ControlNumeric);
      } else if (field.FieldName == u"CONTROLNAME") {
        field.SpecialRuleName = QString::fromUtf16(SpecialRule::ControlName);
      } else if (field.FieldName == u"BLOBVALUE") {
        field.SpecialRuleName = QString::fromUtf16(SpecialRule::ControlBlob);
      }
    } else if (name == u"KORDO_SETTINGS") {
      if (field.FieldName.contains(u"FIELDSTRVALUE")) {
        field.SpecialRuleName = QString::fromUtf16(SpecialRule::KordoSettingsString);
      }
    } else if (name == u"COLUMNFIELD") {
      field.SpecialRuleName = QString::fromUtf16(SpecialRule::ColumnField);
    }
  }
}

qsizetype TSyncKeyLayout::IntegerCount() const noexcept {
  if (UsesGenerator) {
    // Identity keys are CREATE_DBGUIDNO plus one CREATE_RECNO per key field; two key fields give
    // 3.
    return 1 + KeyCount();
  }
  qsizetype count = 0;
  // Links {true, false} give 2 + 1 = 3.
  for (bool linked : KeyLinksToGeneratorTable) {
    count += linked ? 2 : 1;
  }
  return count;
}

std::optional<TSyncKeyLayout> GuessKeyLayout(const TSyncStreamTableDef& table) {
  if (table.IndexOfField(u"CREATE_DBGUIDNO") < 0) {
    return std::nullopt;
  }
  TSyncKeyLayout layout;
  layout.UsesGenerator = true;
  // Links are filled in but not used, because IntegerCount does not look at them when
  // UsesGenerator is set.
  layout.KeyLinksToGeneratorTable = QList<bool>(table.PrimaryKeys.size(), false);
  return layout;
}

}  // namespace qvpsync
