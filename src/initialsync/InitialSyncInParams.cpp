/*
 * Implements the Initial Sync In settings: the action name, the set-once setters for the two
 * identities and the initial checksum, and a check of the file path added to the base checks.
 */
#include "initialsync/InitialSyncInParams.h"

#include <QFileInfo>

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "base/SyncLists.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TInitialSyncInParams::TInitialSyncInParams(TCustomSync* aParent) : TSyncBaseParams(aParent) {}

TInitialSyncInParams::~TInitialSyncInParams() = default;

QString TInitialSyncInParams::GetActionName() const {
  return u"INITIALSYNCIN"_s;
}

void TInitialSyncInParams::SetMyGUIDInfo(std::unique_ptr<TSyncGuidItem> value) {
  if (FMyGUIDInfo)
    throw Exception(u"My Initial Sync In GUID Info already set"_s);
  FMyGUIDInfo = std::move(value);
}

void TInitialSyncInParams::SetFromGUIDInfo(std::unique_ptr<TSyncGuidItem> value) {
  if (FFromGUIDInfo)
    throw Exception(u"From Initial Sync In GUID Info already set"_s);
  FFromGUIDInfo = std::move(value);
}

void TInitialSyncInParams::SetInitCheckSum(const QString& value) {
  if (FInitCheckSumSet)
    throw Exception(u"Initial Sync In InitCheckSum already set"_s);
  // The checksum is stored trimmed, and a separate flag rather than the value marks it as set, so
  // even an empty value blocks a second call.
  FInitCheckSum = value.trimmed();
  FInitCheckSumSet = true;
}

// Validity is judged only by errors added during this call, so errors already in the list from
// earlier checks do not make this return false.
bool TInitialSyncInParams::SettingsAreValid(QStringList& errors) {
  const qsizetype before = errors.size();
  TSyncBaseParams::SettingsAreValid(errors);
  if (FileNameDir().isEmpty())
    errors.append(u"File Name is blank"_s);
  else if (!QFileInfo(FileNameDir()).isFile())
    errors.append(FormatMsg(u"File \"%1\" does not exist."_s, FileNameDir()));
  return errors.size() == before;
}

}  // namespace qvpsync
