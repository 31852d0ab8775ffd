#include "syncout/SyncOutFieldList.h"

#include <algorithm>
#include <array>

#include "base/Exception.h"
#include "schema/SyncMetadata.h"
#include "schema/TableStatements.h"
#include "syncfile/SyncStreamConsts.h"
#include "syncfile/SyncStreamTableDef.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

bool NamesIdentity(const QString& column) {
  return column.contains(u"CREATE_DBGUIDNO"_s) || column.contains(u"CREATE_RECNO"_s);
}

qsizetype IndexOfName(const QList<TSyncOutField>& fields, QStringView name) {
  for (qsizetype i = 0; i < fields.size(); ++i)
    if (fields[i].FFieldName == name)
      return i;
  return -1;
}

// CONTROLNAME, CONTROLID, NUMERICVALUE and BLOBVALUE take the places the four hold, in this order,
// so that a reader has the control's name and identifier before the values that depend on them.
void OrderControlFields(QList<TSyncOutField>& fields) {
  static const std::array<QString, 4> order{u"CONTROLNAME"_s, u"CONTROLID"_s, u"NUMERICVALUE"_s,
                                            u"BLOBVALUE"_s};
  std::array<qsizetype, 4> places{};
  std::array<TSyncOutField, 4> entries;
  for (std::size_t i = 0; i < order.size(); ++i) {
    places[i] = IndexOfName(fields, order[i]);
    if (places[i] < 0)
      throw EDeveloperException(
          u"Table CONTROL has no field %1 in its change query."_s.arg(order[i]));
    entries[i] = fields[places[i]];
  }
  std::sort(places.begin(), places.end());
  for (std::size_t i = 0; i < order.size(); ++i)
    fields[places[i]] = entries[i];
}

void RuleForNamesContaining(QList<TSyncOutField>& fields, const QString& part,
                            const QString& rule) {
  for (TSyncOutField& field : fields)
    if (field.FFieldName.contains(part))
      field.FSpecialRuleName = rule;
}

}  // namespace

QList<TSyncOutField> BuildSyncOutFieldList(const TSyncTableDef& table,
                                           const QStringList& columnNames) {
  QList<TSyncOutField> fields;
  for (qsizetype i = 0; i < columnNames.size(); ++i) {
    const QString& column = columnNames[i];
    TSyncOutField entry;
    entry.FFieldName = column;
    entry.FDataSetIndex = static_cast<int>(i);
    if (column.startsWith(u"SCL_"_s) || !NamesIdentity(column)) {
      const TSyncField* field = table.FindFieldByAlias(column);
      // A column linked to a table without generator keeps its own name in the query (only links
      // to tables with a generator are replaced by the linked identity): find it by name.
      if (!field) {
        field = table.FindField(column);
        if (field && LinkedGeneratorTable(*field))
          field = nullptr;
      }
      if (!field)
        continue;
      entry.FFieldType = field->FieldType();
      // The stream carries a size for strings only; other columns get 0 whatever the catalogue
      // gives as their storage length.
      entry.FFieldSize = entry.FFieldType == FieldType::ftString ? field->Size() : 0;
    } else {
      entry.FFieldType = FieldType::ftInteger;
      entry.FFieldSize = 0;
    }
    fields.append(entry);
  }

  const QString& name = table.TableName();
  if (name == u"CONTROL"_s) {
    OrderControlFields(fields);
    RuleForNamesContaining(fields, u"NUMERICVALUE"_s,
                           QString::fromUtf16(SpecialRule::ControlNumeric));
    fields[IndexOfName(fields, u"CONTROLNAME")].FSpecialRuleName =
        QString::fromUtf16(SpecialRule::ControlName);
    fields[IndexOfName(fields, u"BLOBVALUE")].FSpecialRuleName =
        QString::fromUtf16(SpecialRule::ControlBlob);
  } else if (name == u"KORDO_SETTINGS"_s) {
    RuleForNamesContaining(fields, u"FIELDSTRVALUE"_s,
                           QString::fromUtf16(SpecialRule::KordoSettingsString));
  } else if (name == u"COLUMNFIELD"_s) {
    for (TSyncOutField& field : fields)
      field.FSpecialRuleName = QString::fromUtf16(SpecialRule::ColumnField);
  } else if (!table.UsesGenerator() && IsMoreFieldCatTable(table)) {
    if (table.PrimaryKeyCount() != 1)
      throw Exception(name + u"'s primary key count is not 1."_s);
    const QString& key = table.PrimaryKey(0).FieldName();
    RuleForNamesContaining(fields, key, key);
  }

  for (qsizetype i = 0; i < table.FieldsWithForeignLinksCount(); ++i) {
    const TSyncField& link = table.FieldWithForeignLink(i);
    const TSyncTableDef& target = link.LinkField()->Parent();
    if (target.UsesGenerator() || !IsMoreFieldCatTable(target))
      continue;
    RuleForNamesContaining(fields, link.FieldName(), link.LinkField()->FieldName());
  }
  return fields;
}

}  // namespace qvpsync
