/*
 * Holds the list of new copies that Initial Sync Out seeds and checks it before a run.
 * AddNewISODatabase appends an owned entry and returns it, so the caller can change it further.
 */
#include "initialsync/InitialSyncOutParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

TNewISODatabase::TNewISODatabase(const QString& databaseName, const QString& isoFileName,
                                 bool excludeCCData) {
  SetDatabaseName(databaseName);
  SetISOFileName(isoFileName);
  SetExcludeCCData(excludeCCData);
}

QString TInitialSyncOutParams::GetActionName() const {
  return u"INITIALSYNCOUT"_s;
}

TNewISODatabase& TInitialSyncOutParams::AddNewISODatabase(const QString& databaseName,
                                                          const QString& isoFileName,
                                                          bool excludeCCData) {
  // The returned reference stays valid while the entry is in the list, because growing the vector
  // moves only the owning pointers.
  FNewISODatabases.push_back(
      std::make_unique<TNewISODatabase>(databaseName, isoFileName, excludeCCData));
  return *FNewISODatabases.back();
}

bool TInitialSyncOutParams::SettingsAreValid(QStringList& errors) {
  const qsizetype before = errors.size();
  TSyncBaseParams::SettingsAreValid(errors);
  if (FNewISODatabases.empty()) {
    errors.append(u"No New Initial Sync Out databases have been added."_s);
    return false;
  }
  for (std::size_t i = 0; i < FNewISODatabases.size(); ++i) {
    const TNewISODatabase& db = *FNewISODatabases[i];
    if (db.DatabaseName().isEmpty()) {
      errors.append(u"Destination Database Name Cannot Be Blank"_s);
      // A blank entry skips its duplicate checks, so later entries are still examined.
      continue;
    }
    if (db.ISOFileName().isEmpty()) {
      errors.append(u"Destination Database Filename Cannot Be Blank"_s);
      continue;
    }
    for (std::size_t j = i + 1; j < FNewISODatabases.size(); ++j) {
      const TNewISODatabase& later = *FNewISODatabases[j];
      // Names are compared exactly, but the setter trims and upper-cases them, so "north" and "
      // North " clash as "NORTH".
      if (later.DatabaseName() == db.DatabaseName()) {
        errors.append(u"Destination Database Name must be unique."_s);
        return false;
      }
      if (later.ISOFileName().compare(db.ISOFileName(), Qt::CaseInsensitive) == 0) {
        errors.append(u"Destination Database Filename must be unique."_s);
        return false;
      }
    }
  }
  return errors.size() == before;
}

}  // namespace qvpsync
