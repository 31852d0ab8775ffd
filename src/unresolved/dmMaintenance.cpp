/*
 * Sets and clears an agency's fail flag through a TKdUpdateFlagSync built for each call on this
 * data module's dataset factory and SQL library.
 */
#include "unresolved/dmMaintenance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include "framework/ProgramVersion.h"
#include "schema/UpdateFlagSync.h"

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

namespace {

QString ExecutablePath() {
  // Without a QCoreApplication instance, the path comes from the /proc/self/exe link, which names
  // the running executable on Linux.
  if (QCoreApplication::instance())
    return QCoreApplication::applicationFilePath();
  return QFileInfo(u"/proc/self/exe"_s).symLinkTarget();
}

}  // namespace

TdmMaintenance::TdmMaintenance(TCustomSync* aParent) : TdmSyncBaseData(aParent) {}

QString TdmMaintenance::GetActionName() const { return u"MAINTENANCE"_s; }

void TdmMaintenance::SetDBErrorFlag(int agencyNo, const QString& errorMsg,
                                    const QString& displayMsg) {
  TKdUpdateFlagSync flag(*DataSetFactory(), *SQLLibrary());
  const QDateTime now = QDateTime::currentDateTime();
  // The stamp uses the default QLocale, so its date and time format follows that locale's
  // settings.
  const QLocale locale;
  const QString stamp = locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                        locale.toString(now.time(), QLocale::LongFormat);
  flag.SetDBUpdateFlagIfClear(ExecutablePath(), ProgramFileVersion(),
                              stamp + u": "_s + errorMsg, displayMsg, agencyNo);
}

void TdmMaintenance::ClearDBErrorFlag(int agencyNo) {
  TKdUpdateFlagSync flag(*DataSetFactory(), *SQLLibrary());
  flag.ClearDBUpdateFlag(agencyNo);
}

}  // namespace qvpsync
