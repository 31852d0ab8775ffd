/*
 * Reads the header of a received sync file and checks it against this database before any record
 * is applied. Setting a data stream drops the old reader, builds a new one over the stream, reads
 * the header into the item and runs every check. Each failed check logs an error with its message
 * number and clears the validity flag, so one file reports all its mismatches at once. The sender
 * is looked up among the active identities and assigned to the item. The comment log numbers must
 * be set before the stream, because the header check compares against them.
 */
#include "syncin/SyncInExternalItem.h"

#include <QStringList>

#include "Databases/SyncBaseDB.h"
#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/SyncLists.h"
#include "log/BaseLog.h"
#include "syncfile/SyncHeaderInfo.h"
#include "syncfile/SyncStreamConsts.h"
#include "syncfile/SyncStreamReader.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

bool SyncInVersionsMatch(const QString& mine, const QString& file) {
  if (mine == file)
    return true;
  const QStringList a = mine.split(u'.');
  const QStringList b = file.split(u'.');
  // A part past the end of the list, or one that does not parse as a number, comes back empty, and
  // two empty parts count as equal.
  const auto part = [](const QStringList& parts, int i) -> std::optional<long long> {
    if (i >= parts.size())
      return std::nullopt;
    bool ok = false;
    const long long value = parts.at(i).trimmed().toLongLong(&ok);
    return ok ? std::optional<long long>(value) : std::nullopt;
  };
  for (const int i : {0, 1, 3}) {
    const auto x = part(a, i);
    const auto y = part(b, i);
    if (x != y)
      return false;
  }
  return true;
}

TSyncInExternalItem::TSyncInExternalItem(TCustomSync* aParent) : TBaseExternalItem(aParent) {}

TSyncInExternalItem::~TSyncInExternalItem() = default;

QString TSyncInExternalItem::GetActionName() const {
  return u"SYNCINITEM"_s;
}

// The file's To identity is the one this database must match.
TWhichSyncGUIDIsMyGUID TSyncInExternalItem::GetWhichSyncGUIDIsMyGUID() const {
  return TWhichSyncGUIDIsMyGUID::wsgTo;
}

TSyncStreamReader& TSyncInExternalItem::StreamReader() {
  // Only a set data stream creates a reader, so any read before that is a programming error.
  if (!FStreamReader)
    throw EDeveloperException(u"TSyncInExternalItem has no data stream"_s);
  return *FStreamReader;
}

void TSyncInExternalItem::BeforeSetDataStream(QIODevice* stream) {
  // Resetting first means a null stream leaves no reader and an invalid header, rather than the
  // previous file's.
  FStreamReader.reset();
  FHeaderIsValid = false;
  if (!stream)
    return;
  FStreamReader = std::make_unique<TSyncStreamReader>(stream, false, StreamBufferSize());
  FStreamReader->ReadHeader(Header());
  FHeaderIsValid = CheckHeader();
}

void TSyncInExternalItem::Fail(const QString& message, int msgNo) {
  if (Log())
    Log()->AddError(ActionName(), message, msgNo);
}

QString TSyncInExternalItem::Detail(const QString& text, const QString& mine,
                                    const QString& file) const {
  return FormatMsg(u"%1 (My Database=\"%2\";  File=\"%3\") from GUID %4"_s, text, mine, file,
                   Header().FromGuid);
}

bool TSyncInExternalItem::CheckHeader() {
  TSyncBaseDB& db = DBInfo();
  const TSyncHeaderInfo header = Header();  // the checks below change the identity fields
  bool valid = true;
  // A failed check logs and marks the header invalid but does not stop the remaining checks.
  const auto check = [&](bool ok, const QString& text, const QString& mine, const QString& file,
                         int msgNo) {
    if (ok)
      return;
    Fail(Detail(text, mine, file), msgNo);
    valid = false;
  };
  const auto number = [](int value) { return QString::number(value); };
  check(header.SyncDataFileVerNo == SyncDataFileVersion,
        u"Invalid Sync file. Sync Data File Version Invalid"_s, number(SyncDataFileVersion),
        number(header.SyncDataFileVerNo), SyncInDataFileVerMsgNo);
  check(header.SyncDBVerNo == db.SyncVerNo(), u"Invalid Sync file. Sync DB Version Invalid"_s,
        number(db.SyncVerNo()), number(header.SyncDBVerNo), SyncInDBVerMsgNo);
  check(header.PLXVer == db.ZNWVersion(), u"Invalid Sync file. ZNW version Invalid"_s,
        db.ZNWVersion(), header.PLXVer, SyncInZNWVerMsgNo);
  check(SyncInVersionsMatch(db.QVPVersionNo(), header.QVPVer),
        u"Invalid Sync file. QV version Invalid"_s, db.QVPVersionNo(), header.QVPVer,
        SyncInQVVerMsgNo);
  check(header.KordoCipherTest == db.KordoCipherTest(),
        u"Invalid Sync file. Kordo Cipher Test Invalid"_s, db.KordoCipherTest(),
        header.KordoCipherTest, SyncInCipherTestMsgNo);
  // The header's numbers are compared with those of the archive comment the file travelled with:
  // a header that disagrees with its own comment was not written for this file.
  check(header.StartLogNo == FCommentStartLogNo,
        u"Invalid Sync file. Start Log No does not match comment."_s, number(FCommentStartLogNo),
        number(header.StartLogNo), SyncInStartLogNoMsgNo);
  check(header.EndLogNo == FCommentEndLogNo,
        u"Invalid Sync file. End Log No does not match comment."_s, number(FCommentEndLogNo),
        number(header.EndLogNo), SyncInEndLogNoMsgNo);

  // Identities are compared trimmed and without regard to case: databases may hold them in
  // either case while the header reader upper-cases them.
  const auto sameGuid = [](const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
  };
  const TSyncGuidItem* mine = db.MyGUIDInfo();
  // Falls back to the database's own identity text when there is no identity item for it.
  const QString myGuid = mine ? mine->Guid() : db.MyGUID();
  // The self check comes first. A file from this database is not checked again for its To
  // identity, and both cases log message 10.
  if (sameGuid(header.FromGuid, myGuid)) {
    Fail(Detail(u"Cannot Sync In File Created From Self"_s, myGuid, header.FromGuid),
         SyncInToGUIDMsgNo);
    valid = false;
  } else if (!sameGuid(header.ToGuid, myGuid)) {
    Fail(Detail(u"Invalid Sync file. To GUID is not this database."_s, myGuid, header.ToGuid),
         SyncInToGUIDMsgNo);
    valid = false;
  }
  TSyncGuidItem* sender = nullptr;
  // Keeps the last active identity whose text matches, skipping this database's own number when
  // that is known.
  for (TSyncGuidItem* item : db.ActiveGUIDList())
    if (sameGuid(item->Guid(), header.FromGuid) && (!mine || item->GuidNo() != mine->GuidNo()))
      sender = item;
  if (!sender) {
    Fail(FormatMsg(
             u"Invalid Sync file. From GUID does not exist with Active Sync GUIDs.  From GUID=%1"_s,
             header.FromGuid),
         SyncInFromGUIDMsgNo);
    valid = false;
  } else {
    SetFromGUIDInfo(sender);
    // A header that never loaded its primary flag fails this check as well.
    if (!header.IsPrimaryLoaded || header.IsPrimary != sender->IsPrimary()) {
      Fail(
          FormatMsg(
              u"Invalid Sync file. File's From GUID \"is primary\" value does not match.  From GUID=%1"_s,
              header.FromGuid),
          SyncInIsPrimaryMsgNo);
      valid = false;
    }
    // A non-primary receiver takes files only from a primary sender. When this database has no
    // identity item, the rule is not applied.
    if (mine && !mine->IsPrimary() && !sender->IsPrimary()) {
      Fail(FormatMsg(
               u"Invalid Sync file. Can only sync in from the primary database.  From GUID=%1"_s,
               header.FromGuid),
           SyncInOnlyFromPrimaryMsgNo);
      valid = false;
    }
  }
  // Keep what the file said next to the identities now assigned.
  Header().StartLogNo = header.StartLogNo;
  Header().EndLogNo = header.EndLogNo;
  Header().EncodingType = header.EncodingType;
  return valid;
}

}  // namespace qvpsync
