/*
 * Builds the numbered key column names and converts the one-letter status and action codes to and
 * from text. Each enum's underlying char is the stored letter itself, so ToText only widens it to
 * a QChar. The FromText functions normalize the input with SingleLetter and compare it against
 * each listed value.
 */
#include "base/SyncSchema.h"

#include "base/Exception.h"

namespace qvpsync::SyncSchema {

using namespace Qt::Literals::StringLiterals;

namespace {

QString KeyColumn(const QString& prefix, int n) {
  // Example: n = 4 throws with the text "Key column 4 of CREATE_RECNO is outside 1..3."
  if (n < 1 || n > MaxKeyColumns) {
    throw EDeveloperException(
        u"Key column %1 of %2 is outside 1..3."_s.arg(QString::number(n), prefix));
  }
  return prefix + QString::number(n);
}

std::optional<QChar> SingleLetter(const QString& text) {
  const QString letter = text.trimmed().toUpper();
  // Anything that is not exactly one character after trimming, such as "" or "AD", is refused
  // before any comparison.
  if (letter.size() != 1)
    return std::nullopt;
  return letter.front();
}

}  // namespace

QString CreateRecNo(int n) {
  return KeyColumn(u"CREATE_RECNO"_s, n);
}

QString LocalRecNo(int n) {
  return KeyColumn(u"LOCAL_RECNO"_s, n);
}

QStringList RequiredSyncDbGuidColumns() {
  return {SyncDbGuidNo, DbGuid, IsActive};
}

QStringList OptionalSyncDbGuidColumns() {
  return {DbTitle, IsPrimary, AllowSyncCc, ContactName, ContactEmail, IsQvo};
}

QString ToText(TUnresolvedStatus status) {
  return QString(QChar::fromLatin1(static_cast<char>(status)));
}

QString ToText(TLogAction action) {
  return QString(QChar::fromLatin1(static_cast<char>(action)));
}

std::optional<TUnresolvedStatus> UnresolvedStatusFromText(const QString& text) {
  const auto letter = SingleLetter(text);
  if (!letter)
    return std::nullopt;
  // Example: " d" trims and upper-cases to "D" and matches Deleted, while "X" falls through to
  // nullopt.
  for (TUnresolvedStatus status :
       {TUnresolvedStatus::Active, TUnresolvedStatus::Deleted, TUnresolvedStatus::Removed}) {
    if (*letter == QChar::fromLatin1(static_cast<char>(status)))
      return status;
  }
  return std::nullopt;
}

std::optional<TLogAction> LogActionFromText(const QString& text) {
  const auto letter = SingleLetter(text);
  if (!letter)
    return std::nullopt;
  for (TLogAction action : {TLogAction::Insert, TLogAction::Update, TLogAction::Delete,
                            TLogAction::DeleteF, TLogAction::EndOfFile}) {
    if (*letter == QChar::fromLatin1(static_cast<char>(action)))
      return action;
  }
  return std::nullopt;
}

}  // namespace qvpsync::SyncSchema
