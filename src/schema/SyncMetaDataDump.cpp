/*
 * Renders a metadata object as plain text lines. DumpMetaData first writes one line with the
 * source and encoding. It then writes one block per sync table in dependency order, and finally a
 * line for each table of the full list that is not enabled. DumpTable builds each block from the
 * table's keys, columns, links, unique indexes, ignore lists and derived flags, using Line so that
 * an empty list prints its label alone. If the dependency ordering throws, its message is added as
 * an order line, and the blocks follow the list as the call left it.
 */
#include <QStringList>

#include "schema/SyncMetadata.h"
#include "syncfile/SyncStreamConsts.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

QString YesNo(bool value) {
  return value ? u"Y"_s : u"N"_s;
}

// "label:" followed by the items, without a trailing blank when there are none.
QString Line(const QString& label, const QString& items) {
  return items.isEmpty() ? label : label + u' ' + items;
}

// Picks either the plain or the encrypt ignore-record list and joins its numbers with comma and
// blank; the result is empty when the list is.
QString JoinNumbers(const TSyncTableDef& table, bool encrypt) {
  QStringList numbers;
  const qsizetype count = encrypt ? table.IgnoreEncryptRecordCount() : table.IgnoreRecordCount();
  for (qsizetype i = 0; i < count; ++i)
    numbers.append(
        QString::number(encrypt ? table.IgnoreRecordNoEncrypt(i) : table.IgnoreRecordNo(i)));
  return numbers.join(u", "_s);
}

// Columns print as name:type, then (size) and [scale n] only when nonzero, then the notnull and
// notallowed marks. A not-null column of size 40 and scale 0 reads NAME:type(40) notnull.
void DumpTable(const TSyncTableDef& table, QStringList& out) {
  out.append(u"TABLE %1 id=%2 prefix=%3 generator=%4 enabled=%5"_s.arg(
      table.TableName(), QString::number(table.SyncTableIDNo()), table.Prefix(),
      table.GeneratorName().isEmpty() ? u"-"_s : table.GeneratorName(), YesNo(table.Enabled())));
  QStringList keys;
  for (const TSyncField* key : table.PrimaryKeys())
    keys.append(u"%1(pos=%2,index=%3)"_s.arg(key->FieldName(),
                                             QString::number(key->PrimaryKeyPosition()),
                                             QString::number(key->PrimaryKeyIndexPosition())));
  out.append(Line(u"  keys:"_s, keys.join(u", "_s)));
  QStringList columns;
  for (qsizetype i = 0; i < table.Count(); ++i) {
    const TSyncField& f = table.Field(i);
    QString text = u"%1:%2"_s.arg(f.FieldName(), FieldTypeName(f.FieldType()));
    if (f.Size() != 0)
      text += u"(%1)"_s.arg(f.Size());
    if (f.Scale() != 0)
      text += u"[scale %1]"_s.arg(f.Scale());
    if (!f.IsNullable())
      text += u" notnull"_s;
    if (!f.IsAllowed())
      text += u" notallowed"_s;
    columns.append(text);
  }
  out.append(Line(u"  columns:"_s, columns.join(u", "_s)));
  // Only fields with a link table print a link line. One that is not linked to another sync table
  // prints as unresolved, with just its target.
  for (qsizetype i = 0; i < table.Count(); ++i) {
    const TSyncField& f = table.Field(i);
    if (f.LinkToTableName().isEmpty())
      continue;
    if (f.IsLinkedToAnotherSyncTable())
      out.append(u"  link %1 -> %2.%3 prefix=%4 alias=%5 rule=%6 constraint=%7 agency=%8"_s.arg(
          f.FieldName(), f.LinkToTableName(), f.LinkToFieldName(), f.LinkFieldPrefix(),
          f.ForeignAlias(), DeleteRuleName(f.OnDeleteRule()), f.ConstraintName(),
          YesNo(f.ConstraintIncludesAgency_LinkNo())));
    else
      out.append(u"  link %1 -> %2.%3 unresolved"_s.arg(f.FieldName(), f.LinkToTableName(),
                                                        f.LinkToFieldName()));
  }
  for (qsizetype i = 0; i < table.UniqueIndexes().Count(); ++i) {
    const TSyncUniqueIndex& index = table.UniqueIndexes().Item(i);
    QStringList fields;
    for (const TSyncField* f : index.Fields())
      fields.append(f->FieldName());
    out.append(u"  unique %1 (%2) candelete=%3 constraint=%4"_s.arg(
        index.IndexName(), fields.join(u", "_s), YesNo(index.SyncCanDeleteRecords()),
        index.ConstraintName()));
  }
  QStringList ignored;
  for (qsizetype i = 0; i < table.IgnoreFieldCount(); ++i)
    ignored.append(table.IgnoreField(i).FieldName());
  QStringList ignoredEncrypt;
  for (qsizetype i = 0; i < table.IgnoreEncryptFieldCount(); ++i)
    ignoredEncrypt.append(table.IgnoreEncryptField(i).FieldName());
  out.append(Line(u"  ignorefields:"_s, ignored.join(u", "_s)));
  out.append(Line(u"  ignorerecords:"_s, JoinNumbers(table, false)));
  out.append(Line(u"  ignoreencryptfields:"_s, ignoredEncrypt.join(u", "_s)));
  out.append(Line(u"  ignoreencryptrecords:"_s, JoinNumbers(table, true)));
  // Collects, in column order, the fields the table reports as more-field keys.
  QStringList moreFieldKeys;
  for (qsizetype i = 0; i < table.Count(); ++i)
    if (table.IsFieldMoreFieldKey(table.Field(i).FieldName()))
      moreFieldKeys.append(table.Field(i).FieldName());
  out.append(
      u"  flags: uniqueindexallowed=%1 deleterequiresmanualsetnull=%2 vpkhasuniqueindex=%3 extrascljoins=%4 morefieldkeys=%5"_s
          .arg(YesNo(table.IsUniqueIndexAllowedTable()), YesNo(table.DeleteRequiresManualSetNull()),
               YesNo(table.VPKHasUniqueIndex()), YesNo(table.NeedsExtraSCLJoinsForDeletes()),
               moreFieldKeys.join(u", "_s)));
}

}  // namespace

// Each name in the ordered list is looked up again with FindSyncTable and dumped. The result ends
// with a newline after the last line.
QString DumpMetaData(const TSyncMetaData& metaData) {
  QStringList out;
  out.append(u"source=%1 encoding=%2"_s.arg(metaData.SourceType(), metaData.EncodingType()));
  QStringList names;
  for (qsizetype i = 0; i < metaData.SyncTables().Count(); ++i)
    names.append(metaData.SyncTables().Item(i).TableName());
  try {
    metaData.OrderTableListByDependancy(names);
  } catch (const Exception& e) {
    out.append(u"order: "_s + e.Message());
  }
  for (const QString& name : names)
    DumpTable(*metaData.FindSyncTable(name), out);
  // Tables that are not enabled are listed from AllTables by name and identity only, after all the
  // blocks.
  for (qsizetype i = 0; i < metaData.AllTables().Count(); ++i) {
    const TSyncTableDef& table = metaData.AllTables().Item(i);
    if (!table.Enabled())
      out.append(
          u"DISABLED %1 id=%2"_s.arg(table.TableName(), QString::number(table.SyncTableIDNo())));
  }
  return out.join(u'\n') + u'\n';
}

}  // namespace qvpsync
