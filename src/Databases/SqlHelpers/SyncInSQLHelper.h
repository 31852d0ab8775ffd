#pragma once

#include "Databases/SqlHelpers/BaseSQLHelper.h"

namespace qvpsync {

// Statements of Sync In: primary communication and passenger flags, end-of-period row. The same
// for every kind.
class TSyncInSQLHelper : public TBaseSQLHelper {
public:
  using TBaseSQLHelper::TBaseSQLHelper;

  // COMMNO, SYNCMODDATETIME of the primary communication of :PROFILE_LINKNO / :COMMTYPE_LINKNO.
  virtual void GetPrimaryCommForProfileSQL(QStringList& sql);
  // The same for :PASSENGER_LINKNO.
  virtual void GetPrimaryCommForPassengerSQL(QStringList& sql);
  // PASSENGER_LINKNO, SYNCMODDATETIME of the primary passenger of :PROFILE_LINKNO.
  virtual void GetPrimaryPassengerSQL(QStringList& sql);
  // Clears ISPRIMARY of the profile's other communications of the type (not :COMMNO).
  virtual void GetUpdateProfileCommToNonPrimSQL(QStringList& sql);
  // The same for a passenger.
  virtual void GetUpdatePassengerCommToNonPrimSQL(QStringList& sql);
  // Clears ISPRIMARY of the profile's other passengers (not :PASSENGER_LINKNO).
  virtual void GetUpdatePrimPassToNonPrimSQL(QStringList& sql);
  // The agency's KORDO_GLOBAL row.
  virtual void GetSelectEOPSQL(QStringList& sql);
};

}  // namespace qvpsync
