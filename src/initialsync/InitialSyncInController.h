#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "framework/SyncBaseDBController.h"

namespace qvpsync {

class TInitialSyncInParams;
class TSyncExportFileValidator;
class TdmSyncInitialIn;

// Message numbers of Initial Sync In.
inline constexpr int ISITypeNotSupportedMsgNo = 65;
inline constexpr int ISIBackupUtilityMsgNo = 78;
inline constexpr int ISIDatabaseExistsMsgNo = 79;
inline constexpr int ISIEUAPasswordMsgNo = 80;
inline constexpr int ISIFileInvalidMsgNo = 81;
inline constexpr int ISICentralizedMsgNo = 82;
inline constexpr int ISIChecksumMsgNo = 83;
inline constexpr int ISIMetadataWarningMsgNo = 119;
inline constexpr int ISIMetadataErrorMsgNo = 120;

// Initial Sync In: turns an initial sync file into a new copy at this site. The backup it
// carries is restored into a new database at the database object's path (TSyncImportIBDis);
// then the restored copy of the primary is made this copy: the fail flag set while the work
// runs, the reserved identity made the database's own, card data the copy may not hold
// removed, the logs and their generators reset, the initial checksum proven, the primary's last
// change-log number recorded as received, forced writes on again and the fail flag cleared. A
// failure after the restore drops the new database. InterBase/Firebird single-agency only.
//
// PreProcess refuses an unsupported database (65), an unreachable service manager (78), a
// target that exists (79), a file whose settings are invalid (81) or that needs a password it
// does not carry (80).
//
// A metadata cache that serves the restored copy is compared with a full load from its catalogue:
// differences are warning 119. A cache that cannot serve it (or any other failure of getting the
// metadata) is error 120, logged without ending the run, which goes on with metadata read from
// the catalogue; Sync In and Out keep refusing the cache until it is mended.
class TInitialSyncInController : public TSyncBaseDBController {
public:
  explicit TInitialSyncInController(TCustomSync* aParent);
  ~TInitialSyncInController() override;
  QString GetActionName() const override;

  // The reader of the file's settings, created on first use.
  TSyncExportFileValidator& Validator();

protected:
  void PreProcess() override;
  void Process() override;
  void PostProcess() override;
  void AddOverallProgressIndicators(QStringList& list) override;

private:
  TInitialSyncInParams& InParams();
  TdmSyncInitialIn& InitialInDM();
  void Info(const QString& text);
  // Logs the text, runs the work in a transaction of its own and commits; rolls back and
  // re-raises on failure.
  void Step(const QString& text, const std::function<void()>& work);
  void StageA();
  void CheckMetaData();
  void StageB();
  void StageC();
  void StageD();

  std::unique_ptr<TSyncExportFileValidator> FValidator;
};

}  // namespace qvpsync
