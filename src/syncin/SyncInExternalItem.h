#pragma once

#include <QString>
#include <memory>

#include "framework/BaseExternalItem.h"

namespace qvpsync {

class TBaseLog;
class TSyncStreamReader;

// Header checks of a received file (message numbers as logged).
inline constexpr int SyncInDataFileVerMsgNo = 39;
inline constexpr int SyncInDBVerMsgNo = 30;
inline constexpr int SyncInZNWVerMsgNo = 109;
inline constexpr int SyncInQVVerMsgNo = 108;
inline constexpr int SyncInCipherTestMsgNo = 19;
inline constexpr int SyncInStartLogNoMsgNo = 45;
inline constexpr int SyncInEndLogNoMsgNo = 57;
inline constexpr int SyncInToGUIDMsgNo = 10;
inline constexpr int SyncInFromGUIDMsgNo = 44;
inline constexpr int SyncInIsPrimaryMsgNo = 58;
inline constexpr int SyncInOnlyFromPrimaryMsgNo = 43;

// Whether two CRM version texts are compatible: equal texts, or dot-separated numbers whose first,
// second and fourth parts are equal (the third part is a build of the same release).
bool SyncInVersionsMatch(const QString& mine, const QString& file);

// One received sync file: its stream reader and the result of the header check. The receiving
// side is this database; the sender becomes known when the header names an active identity.
class TSyncInExternalItem : public TBaseExternalItem {
public:
  explicit TSyncInExternalItem(TCustomSync* aParent);
  ~TSyncInExternalItem() override;
  QString GetActionName() const override;

  // The change-log numbers the archive's comment announces; the header must repeat them. Set
  // before the data stream.
  void SetCommentLogNos(int startLogNo, int endLogNo) {
    FCommentStartLogNo = startLogNo;
    FCommentEndLogNo = endLogNo;
  }

  // The reader over the data stream (recreated with each stream). Requires a data stream.
  TSyncStreamReader& StreamReader();
  // Whether every header check passed (run when the data stream is set; each failure logged).
  bool HeaderIsValid() const { return FHeaderIsValid; }
  // The last change-log number already imported from the sender; -1 when none.
  int LastKnownUpLogFromDB() const { return FLastKnownUpLogFromDB; }
  void SetLastKnownUpLogFromDB(int value) { FLastKnownUpLogFromDB = value; }

protected:
  TWhichSyncGUIDIsMyGUID GetWhichSyncGUIDIsMyGUID() const override;
  // Reads the header of the new stream and checks it against this database.
  void BeforeSetDataStream(QIODevice* stream) override;

private:
  bool CheckHeader();
  void Fail(const QString& message, int msgNo);
  QString Detail(const QString& text, const QString& mine, const QString& file) const;

  std::unique_ptr<TSyncStreamReader> FStreamReader;
  bool FHeaderIsValid = false;
  int FLastKnownUpLogFromDB = -1;
  int FCommentStartLogNo = -1;
  int FCommentEndLogNo = -1;
};

}  // namespace qvpsync
