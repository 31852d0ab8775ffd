/*
 * Stores the Sync Out settings through setters that keep paired values exclusive: the receiver
 * GUID or its number, the start number or the start date, and a given file name or a generated
 * one. A directory cannot be set alongside a file name that carries its own path. The getters work
 * out where the files go and what they are called. SettingsAreValid adds one message for each
 * missing setting to whatever the base class reports.
 */
#include "syncout/SyncOutParams.h"

#include <QDir>
#include <QFileInfo>

#include "base/Exception.h"
#include "platform/TempFiles.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Both separators count, so a name such as "out\a.tsf" has a directory part on any platform.
bool HasDirectoryPart(const QString& fileName) {
  return fileName.contains(u'/') || fileName.contains(u'\\');
}

QString WithTrailingSlash(const QString& directory) {
  return directory.endsWith(u'/') ? directory : directory + u'/';
}

}  // namespace

QString TSyncOutParams::GetActionName() const {
  return u"SYNCOUT"_s;
}

void TSyncOutParams::SetToGUID(const QString& value) {
  FToGUID = value.trimmed();
  // An empty or blank value leaves the number in place, so clearing the GUID never clears both.
  if (!FToGUID.isEmpty())
    FToGUIDNo.reset();
}

void TSyncOutParams::SetToGUIDNo(std::optional<int> value) {
  FToGUIDNo = value;
  if (value)
    FToGUID.clear();
}

void TSyncOutParams::SetStartAt(TSyncOutStartAt value) {
  FStartAt = value;
  if (value == TSyncOutStartAt::sosChangeLogDate)
    FChangeLogNo.reset();
  else
    FChangeLogDate = QDateTime();
}

void TSyncOutParams::SetChangeLogNo(std::optional<int> value) {
  // Set the start method first: a number given while the start is sosChangeLogDate is dropped, and
  // a date given under any other start becomes an invalid date.
  FChangeLogNo = FStartAt == TSyncOutStartAt::sosChangeLogDate ? std::nullopt : value;
}

void TSyncOutParams::SetChangeLogDate(const QDateTime& value) {
  FChangeLogDate = FStartAt == TSyncOutStartAt::sosChangeLogDate ? value : QDateTime();
}

void TSyncOutParams::SetFileNameGenMethod(TSyncOutFileNameGen value) {
  FFileNameGenMethod = value;
  if (value != TSyncOutFileNameGen::sofnFileName)
    FSyncOutFileName.clear();
}

void TSyncOutParams::SetSyncOutDirectory(const QString& value) {
  const QString directory = value.trimmed();
  // Checks against the stored file name, and SetSyncOutFileName checks against the stored
  // directory, so whichever of the two setters comes second throws, in either order.
  if (!directory.isEmpty() && HasDirectoryPart(FSyncOutFileName))
    throw Exception(u"SyncOut FileName cannot contain a path if SyncOut Directory is not blank."_s);
  FSyncOutDirectory = directory;
}

void TSyncOutParams::SetSyncOutFileName(const QString& value) {
  const QString name = value.trimmed();
  if (!FSyncOutDirectory.isEmpty() && HasDirectoryPart(name))
    throw Exception(u"SyncOut FileName cannot contain a path if SyncOut Directory is not blank."_s);
  FSyncOutFileName = name;
}

QString TSyncOutParams::SyncOutDirectory() const {
  if (!FSyncOutDirectory.isEmpty())
    return WithTrailingSlash(FSyncOutDirectory);
  // Example: with no directory set, method sofnFileName and the name "out/a.tsf", QFileInfo gives
  // "out", and the files go to "out/".
  if (FFileNameGenMethod == TSyncOutFileNameGen::sofnFileName &&
      HasDirectoryPart(FSyncOutFileName)) {
    const QString directory = QFileInfo(FSyncOutFileName).path();
    if (!directory.trimmed().isEmpty())
      return WithTrailingSlash(directory);
  }
  return WithTrailingSlash(TempFolder());
}

QString TSyncOutParams::SyncOutFileName() const {
  if (FFileNameGenMethod == TSyncOutFileNameGen::sofnFileName)
    return QFileInfo(FSyncOutFileName).fileName();
  return FSyncOutFileName;
}

bool TSyncOutParams::SettingsAreValid(QStringList& errors) {
  // Counts the entries on arrival, so the result is true only when neither the base class nor this
  // method added an error, whatever the list already held.
  const qsizetype before = errors.size();
  TSyncBaseParams::SettingsAreValid(errors);
  if (FToGUID.isEmpty() && !FToGUIDNo)
    errors.append(u"To GUID/GUID No not defined."_s);
  if (FStartAt == TSyncOutStartAt::sosChangeLogNo && !FChangeLogNo)
    errors.append(u"Sync Out Start At Change Log No not defined."_s);
  if (FStartAt == TSyncOutStartAt::sosChangeLogDate && !FChangeLogDate.isValid())
    errors.append(u"Sync Out Start At Change Log Date not defined."_s);
  if (FFileNameGenMethod == TSyncOutFileNameGen::sofnFileName && FSyncOutFileName.isEmpty())
    errors.append(u"Sync Out Filename not defined."_s);
  return errors.size() == before;
}

}  // namespace qvpsync
