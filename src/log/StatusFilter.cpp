#include "log/StatusFilter.h"

#include "platform/Clock.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// The record-level message templates, each cut before its first "%".
QString PrefixOf(const QString& messageTemplate) {
  const qsizetype percent = messageTemplate.indexOf(u'%');
  return percent < 0 ? messageTemplate : messageTemplate.left(percent);
}

const QString ThrottledTemplates[] = {
    u"Loading Record.  TableName=\"%1\" Action=\"%2\" LogNo=\"%3\""_s,
    u"Executing Insert.  TableName=%1 LogNo=%2"_s,
    u"Executing Update.  TableName=%1 LogNo=%2"_s,
    u"Executing Delete.  TableName=%1 LogNo=%2"_s,
    u"Executing Delete (by VPK).  TableName=%1 LogNo=%2"_s,
    u"Processing Log No: %1"_s,
};

}  // namespace

TStatusMessageFilter::TStatusMessageFilter(IClock& clock) : FClock(clock) {
  SetStatusFilter(true);
  FLastShown = FClock.NowUtc();
}

void TStatusMessageFilter::SetStatusFilter(bool throttleRecordMessages) {
  FPrefixes.clear();
  // Deviation: the remembered prefix goes with the list it came from. Kept, it would go on
  // throttling a message that the new list (debugging on) no longer throttles.
  FLastPrefix.clear();
  FPrefixes.append({u"gbak:"_s, true});
  if (throttleRecordMessages) {
    for (const QString& messageTemplate : ThrottledTemplates)
      FPrefixes.append({PrefixOf(messageTemplate), false});
  }
}

bool TStatusMessageFilter::StatusMessageAllowed(const QString& text) {
  const QDateTime now = FClock.NowUtc();
  const qint64 sinceShown = FLastShown.msecsTo(now);
  if (!FLastPrefix.isEmpty() && text.startsWith(FLastPrefix) && sinceShown < FInterval)
    return false;
  for (const TPrefix& prefix : FPrefixes) {
    if (!text.startsWith(prefix.Text))
      continue;
    FLastPrefix = prefix.Text;
    if (prefix.NeverShown)
      return false;
    if (sinceShown >= FInterval) {
      FLastShown = now;
      return true;
    }
    return false;
  }
  return true;
}

}  // namespace qvpsync
