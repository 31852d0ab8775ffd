#include "transfer/SyncFromFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "base/Exception.h"
#include "base/FormatMsg.h"
#include "framework/BaseExternalItem.h"
#include "framework/SyncBaseParams.h"
#include "log/BaseLog.h"
#include "transfer/FileRoutines.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {
constexpr int MoveFailedMsgNo = 1102;
}

QString TSyncFromFile::GetActionName() const {
  return u"FROMFILE"_s;
}

QString TSyncFromFile::GetDeliveryCaption() const {
  return u"File"_s;
}

bool TSyncFromFile::GetDeleteFileAfterSuccessfulSend() const {
  return false;
}

void TSyncFromFile::DoSetDeleteFileAfterSuccessfulSend(bool /*value*/) {
  TBaseSyncTransfer::DoSetDeleteFileAfterSuccessfulSend(false);
}

bool TSyncFromFile::Send(TSyncBaseDB* /*dbInfo*/, TBaseExternalItem& param,
                         const QString& syncFile) {
  const QString target = param.SyncFileName();
  if (Log())
    Log()->AddInformation(ActionName(), u"Before File is Moved"_s);
  // The move replaces an older file of the target name in one step, so there is no separate
  // delete that could fail on its own.
  // Deviation: a file that could not be put in place answers false (the caller then records no
  // export history) and the reason is logged, instead of answering true and leaving the caller
  // to find out.
  try {
    MoveFileReplacing(syncFile, target, TFileOperation::Move);
  } catch (const Exception& e) {
    if (Log())
      Log()->AddError(ActionName(),
                      FormatMsg(u"Unable to move file from \"%1\" to \"%2\".\r\nReason: %3"_s,
                                syncFile, target, e.Message()),
                      MoveFailedMsgNo);
    return false;
  }
  if (Log())
    Log()->AddInformation(ActionName(), u"After File is Moved"_s);
  return true;
}

bool TSyncFromFile::SendExport(TSyncBaseDB* /*dbInfo*/, TBaseExternalItem& /*param*/) {
  return true;
}

void TSyncFromFile::GetDownloadInfo(TSyncBaseDB* dbInfo, TSyncBaseParams* params) {
  TBaseSyncTransfer::GetDownloadInfo(dbInfo, params);
  const QString path = params ? params->FileNameDir() : QString();
  if (path.isEmpty())
    return;
  const QFileInfo info(path);
  if (info.isFile()) {
    DownloadList().Add(std::make_unique<TDownloadItem>(path));
    return;
  }
  if (!info.isDir())
    return;
  for (const QString& file : SyncFilesInDirectory(path))
    DownloadList().Add(std::make_unique<TDownloadItem>(file));
}

QStringList SyncFilesInDirectory(const QString& directory) {
  // Hidden (dot) files are left out: tools that copy files in write them under such names first.
  QStringList names = QDir(directory).entryList(QDir::Files, QDir::Unsorted);
  names.removeIf(
      [](const QString& name) { return !name.endsWith(u".tsf"_s, Qt::CaseInsensitive); });
  // Deviation: read in a fixed order, by the bytes of the names, instead of the order the
  // directory happens to list them in.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return QFile::encodeName(a) < QFile::encodeName(b);
  });
  const QString prefix = directory.endsWith(u'/') ? directory : directory + u'/';
  QStringList paths;
  for (const QString& name : names)
    paths.append(prefix + name);
  return paths;
}

}  // namespace qvpsync
