/*
 * Encodes the four fail-flag fields into one stored text and decodes them back. Reading and
 * writing that text go through storage hooks that a subclass supplies. Each public operation first
 * asks IsFlagStorageMissing: when storage is missing, a read reports the database as usable and a
 * write does nothing. After each real read or write, the parsed fields are copied into the
 * members, so the accessors show what the database holds rather than what the caller passed.
 * TKdUpdateFlagSimple reports storage as missing, so it only parses values handed to it.
 */
#include "base/UpdateFlag.h"

#include <QStringList>

#include "base/Exception.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

// Deviation: a ";" inside a field would start the next field when read back (an error text with
// a ";" became the display message). It is escaped as "\;"; backslashes that stand before a ";"
// or before the separator are doubled, so every other text stays byte for byte as it was.
QString EscapeField(const QString& text, bool separatorFollows) {
  QString out;
  // Counts a pending run of backslashes, because only the next character shows whether the run
  // stands before a ";".
  qsizetype backslashes = 0;
  for (QChar c : text) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Example: the field a\;b becomes a\\\;b. Its one backslash is doubled and one more escapes
    // the ";", and ParseValue turns a run of three before ";" back into one backslash plus a
    // literal ";".
    if (c == u';')
      out += QString(2 * backslashes + 1, u'\\') + c;
    else
      out += QString(backslashes, u'\\') + c;
    backslashes = 0;
  }
  // A trailing run is doubled only when a separator follows, so an even run before that ";" reads
  // back as a field end. The last field keeps its backslashes as they are.
  out += QString(separatorFollows ? 2 * backslashes : backslashes, u'\\');
  return out;
}

}  // namespace

QString TKdUpdateFlag::ComposeValue(const QString& appName, const QString& appVersion,
                                    const QString& errorMsg, const QString& displayMsg) {
  const QString parts[] = {appName.trimmed(), appVersion.trimmed(), errorMsg.trimmed(),
                           displayMsg.trimmed()};
  bool any = false;
  for (const QString& part : parts)
    any = any || !part.isEmpty();
  // All four fields empty gives an empty value, which is what ClearDBUpdateFlag stores.
  if (!any)
    return {};
  QString value;
  for (int i = 0; i < 4; ++i) {
    if (i > 0)
      value += u';';
    value += EscapeField(parts[i], i < 3);
  }
  if (value.size() > UpdateFlagMaxLength) {
    qsizetype cut = UpdateFlagMaxLength;
    // Example: if index 2047 holds the first half of a surrogate pair, the value is cut to 2047
    // characters instead of 2048.
    if (value.at(cut - 1).isHighSurrogate())
      --cut;  // never keep half a character
    value.truncate(cut);
  }
  return value;
}

TKdUpdateFlagFields TKdUpdateFlag::ParseValue(const QString& value) {
  const QString text = value.trimmed();
  QStringList fields;
  QString current;
  qsizetype i = 0;
  const qsizetype n = text.size();
  // The loop stops once four fields are complete, so any text after the fourth separator is never
  // read.
  while (i < n && fields.size() < 4) {
    const QChar c = text.at(i);
    if (c == u'\\') {
      qsizetype run = 0;
      while (i + run < n && text.at(i + run) == u'\\')
        ++run;
      i += run;
      if (i < n && text.at(i) == u';') {
        current += QString(run / 2, u'\\');
        ++i;
        // An odd run means the last backslash escaped the ";". An even run means the ";" is a real
        // separator and all the backslashes before it were doubled.
        if (run % 2 == 1) {
          current += u';';
        } else {
          fields.append(current);
          current.clear();
        }
      } else {
        // Backslashes not followed by ";" were never doubled, so they are copied as they stand.
        current += QString(run, u'\\');
      }
    } else if (c == u';') {
      fields.append(current);
      current.clear();
      ++i;
    } else {
      current += c;
      ++i;
    }
  }
  // The text after the last separator is the final field; e.g. "A;B" gives A, B and two empty
  // fields.
  if (fields.size() < 4)
    fields.append(current);
  while (fields.size() < 4)
    fields.append(QString());
  return {fields[0], fields[1], fields[2], fields[3]};
}

void TKdUpdateFlag::AssignFields(const TKdUpdateFlagFields& fields) {
  FAppName = fields.AppName;
  FAppVersion = fields.AppVersion;
  FErrorMsg = fields.ErrorMsg;
  FDisplayMsg = fields.DisplayMsg;
}

bool TKdUpdateFlag::DatabaseOkToUse(int agencyNo) {
  if (IsFlagStorageMissing())
    return true;
  // An empty stored value parses to four empty fields, so the database counts as usable.
  const TKdUpdateFlagFields fields = ParseValue(GetUpdateFlagFromDB(agencyNo));
  AssignFields(fields);
  return fields.IsEmpty();
}

void TKdUpdateFlag::SetDBUpdateFlag(const QString& currAppName, const QString& currAppVer,
                                    const QString& errMsg, const QString& displayMsg,
                                    int agencyNo) {
  if (IsFlagStorageMissing())
    return;
  const QString value = ComposeValue(currAppName, currAppVer, errMsg, displayMsg);
  SetUpdateFlagToDB(value, agencyNo);
  // Parsing the composed value again makes the accessors show what was actually stored: the
  // trimmed fields, decoded again and possibly cut short.
  AssignFields(ParseValue(value));
}

bool TKdUpdateFlag::SetDBUpdateFlagIfClear(const QString& currAppName, const QString& currAppVer,
                                           const QString& errMsg, const QString& displayMsg,
                                           int agencyNo) {
  if (!DatabaseOkToUse(agencyNo))
    return false;
  SetDBUpdateFlag(currAppName, currAppVer, errMsg, displayMsg, agencyNo);
  // When storage is missing, the check above passed but nothing was written, so this reports
  // false.
  return !IsFlagStorageMissing();
}

void TKdUpdateFlag::ClearDBUpdateFlag(int agencyNo) {
  SetDBUpdateFlag(QString(), QString(), QString(), QString(), agencyNo);
}

void TKdUpdateFlagSimple::SetUpdateFlagToDB(const QString&, int) {
  throw EDeveloperException(ClassName() + u" does not support SetUpdateFlagToDB."_s);
}

QString TKdUpdateFlagSimple::GetUpdateFlagFromDB(int) {
  throw EDeveloperException(ClassName() + u" does not support GetUpdateFlagFromDB."_s);
}

bool TKdUpdateFlagSimple::ValueIndicatesSafeDatabase(const QString& value) {
  const TKdUpdateFlagFields fields = ParseValue(value);
  AssignFields(fields);
  return fields.IsEmpty();
}

QString TKdUpdateFlagSimple::ClassName() const {
  return u"TKdUpdateFlagSimple"_s;
}

}  // namespace qvpsync
