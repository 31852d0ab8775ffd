#pragma once

#include <QString>

namespace qvpsync {

// The parsed fields of a database fail-flag value.
struct TKdUpdateFlagFields {
  QString AppName;
  QString AppVersion;
  QString ErrorMsg;
  QString DisplayMsg;
  bool IsEmpty() const {
    return AppName.isEmpty() && AppVersion.isEmpty() && ErrorMsg.isEmpty() && DisplayMsg.isEmpty();
  }
  bool operator==(const TKdUpdateFlagFields&) const = default;
};

// The database fail flag: a settings value per agency that marks a database as unsafe to
// synchronize. Its value is "application;version;error message;display message", at most
// UpdateFlagMaxLength characters; empty when the database is safe.
//
// Inside a field, a ";" is written as "\;" and the backslashes directly before a ";" (or ending a
// field that a separator follows) are doubled. A value whose fields hold no such characters is
// written and read exactly as the plain joined text.
class TKdUpdateFlag {
public:
  static constexpr qsizetype UpdateFlagMaxLength = 2048;

  TKdUpdateFlag() = default;
  TKdUpdateFlag(const TKdUpdateFlag&) = delete;
  TKdUpdateFlag& operator=(const TKdUpdateFlag&) = delete;
  virtual ~TKdUpdateFlag() = default;

  // The fields of the last value read or written.
  const QString& AppName() const { return FAppName; }
  const QString& AppVersion() const { return FAppVersion; }
  const QString& ErrorMsg() const { return FErrorMsg; }
  const QString& DisplayMsg() const { return FDisplayMsg; }

  // True when the flag cannot be stored, or the agency's value has four empty fields.
  bool DatabaseOkToUse(int agencyNo);
  // Stores the four trimmed texts (an empty value when all are empty), cut to
  // UpdateFlagMaxLength; nothing when the flag cannot be stored.
  void SetDBUpdateFlag(const QString& currAppName, const QString& currAppVer, const QString& errMsg,
                       const QString& displayMsg, int agencyNo);
  // Sets the flag only when the agency's flag is clear, so the first reason stays. Returns true
  // when it stored the new reason.
  bool SetDBUpdateFlagIfClear(const QString& currAppName, const QString& currAppVer,
                              const QString& errMsg, const QString& displayMsg, int agencyNo);
  // Removes the agency's flag.
  void ClearDBUpdateFlag(int agencyNo);

  // The stored value of four fields (empty when all four are empty after trimming), cut to
  // UpdateFlagMaxLength.
  static QString ComposeValue(const QString& appName, const QString& appVersion,
                              const QString& errorMsg, const QString& displayMsg);
  // Parses a value (trimmed): missing fields are empty, text after a fourth separator is dropped.
  static TKdUpdateFlagFields ParseValue(const QString& value);

  // --- virtual slots, in order
  virtual void SetUpdateFlagToDB(const QString& value, int agencyNo) = 0;
  virtual QString GetUpdateFlagFromDB(int agencyNo) = 0;
  virtual bool IsFlagStorageMissing() = 0;

protected:
  void AssignFields(const TKdUpdateFlagFields& fields);
  virtual QString ClassName() const = 0;

private:
  QString FErrorMsg;
  QString FAppVersion;
  QString FAppName;
  QString FDisplayMsg;
};

// Interprets a value read elsewhere (with the database information); stores nothing.
class TKdUpdateFlagSimple : public TKdUpdateFlag {
public:
  // Throw EDeveloperException: class name + " does not support SetUpdateFlagToDB." /
  // " does not support GetUpdateFlagFromDB.".
  void SetUpdateFlagToDB(const QString& value, int agencyNo) override;
  QString GetUpdateFlagFromDB(int agencyNo) override;
  bool IsFlagStorageMissing() override { return true; }

  // Parses the value into the fields; true when all four are empty.
  bool ValueIndicatesSafeDatabase(const QString& value);

protected:
  QString ClassName() const override;
};

}  // namespace qvpsync
