/*
 * Each key settings struct gets a PrintTo overload, which gtest calls to print a value when an
 * EXPECT_EQ on that struct fails. Qt and std members are printed through the stream operators
 * declared first, so strings appear in quotes, empty optionals as (none) and invalid dates as
 * (null). The operation structs share PrintBase for their common base fields, and the Sync In/Out
 * printer nests the two single-operation printers.
 */
#pragma once

// Readable gtest output for the key settings structs: a failing comparison shows the fields.

#include <ostream>

#include "startup/CmdKeySettings.h"
#include "support/Printers.h"

namespace qvpsync {

// Quotes make an empty string visible as "" and show any leading or trailing spaces in a value.
inline std::ostream& operator<<(std::ostream& os, const QString& s) {
  return os << '"' << s.toStdString() << '"';
}
// Prints the held value with whatever operator<< its type has, so optional QString and QDate
// members reuse the overloads in this file.
template <typename T>
std::ostream& operator<<(std::ostream& os, const std::optional<T>& v) {
  if (!v)
    return os << "(none)";
  return os << *v;
}
inline std::ostream& operator<<(std::ostream& os, const QDate& d) {
  return os << (d.isValid() ? d.toString(Qt::ISODate).toStdString() : std::string("(null)"));
}

// Takes the base struct by reference so each operation struct derived from it can pass itself; the
// Sync Out, Sync In and Sync In/Out printers all start with it.
inline void PrintBase(const TSyncBaseParamsKeySettings& s, std::ostream* os) {
  *os << "FileNameDir=" << s.FileNameDir << " SyncCheckValEnabled=" << s.SyncCheckValEnabled
      << " StreamBufferSize=" << s.StreamBufferSize;
}

// Enum fields are cast to int here and below, so a failure shows the enumerator's number, not its
// name.
inline void PrintTo(const TDatabaseKeySettings& s, std::ostream* os) {
  *os << "{Kind=" << static_cast<int>(s.Kind) << " UserName=" << s.UserName
      << " Password=" << s.Password << " ServerPassword=" << s.ServerPassword
      << " DBPath=" << s.DBPath << " Alias=" << s.Alias << " DBPathFromAlias=" << s.DBPathFromAlias
      << " MyGUID=" << s.MyGUID << " UseCacheFile=" << s.UseCacheFile
      << " RefreshCache=" << s.RefreshCache << " CustomCache=" << s.CustomCache
      << " SyncCheckValEnabled=" << s.SyncCheckValEnabled << "}";
}

inline void PrintTo(const TSyncOutKeySettings& s, std::ostream* os) {
  *os << "{";
  PrintBase(s, os);
  *os << " ToGUID=" << s.ToGUID << " ToGUIDNo=" << s.ToGUIDNo
      << " StartAt=" << static_cast<int>(s.StartAt) << " ChangeLogNo=" << s.ChangeLogNo
      << " ChangeLogDate=" << s.ChangeLogDate
      << " FileNameGenMethod=" << static_cast<int>(s.FileNameGenMethod)
      << " SyncOutDirectory=" << s.SyncOutDirectory << " SyncOutFileName=" << s.SyncOutFileName
      << " MaxPurgeCount=" << s.MaxPurgeCount << " PurgeDaysPrior=" << s.PurgeDaysPrior << "}";
}

inline void PrintTo(const TSyncInKeySettings& s, std::ostream* os) {
  *os << "{";
  PrintBase(s, os);
  *os << " VPKCacheSize=" << s.VPKCacheSize
      << " AfterSyncInFileHandler=" << static_cast<int>(s.AfterSyncInFileHandler)
      << " RenameFileExtension=" << s.RenameFileExtension
      << " MoveToDirectory=" << s.MoveToDirectory
      << " StoreEofRecordsInDatabase=" << s.StoreEofRecordsInDatabase << "}";
}

inline void PrintTo(const TSyncInOutKeySettings& s, std::ostream* os) {
  *os << "{";
  PrintBase(s, os);
  *os << " SyncIn=";
  // The nested structs go through their own PrintTo, so their copies of the base fields appear
  // again inside SyncIn and SyncOut.
  PrintTo(s.SyncIn, os);
  *os << " SyncOut=";
  PrintTo(s.SyncOut, os);
  *os << "}";
}

inline void PrintTo(const TWebServiceKeySettings& s, std::ostream* os) {
  *os << "{WSDL=" << s.WSDL << " URL=" << s.URL << " WebServiceName=" << s.WebServiceName
      << " Port=" << s.Port << " UserName=" << s.UserName << " Password=" << s.Password
      << " LogWSAccessMessages=" << s.LogWSAccessMessages << " ProxyHost=" << s.ProxyHost
      << " ProxyUserName=" << s.ProxyUserName << " ProxyPassword=" << s.ProxyPassword
      << " ProxyPort=" << s.ProxyPort << "}";
}

inline void PrintTo(const TLogKeySettings& s, std::ostream* os) {
  *os << "{CommandLine=" << s.CommandLine << " IgnoreInformation=" << s.IgnoreInformation
      << " IgnoreStatus=" << s.IgnoreStatus << " IgnoreWarnings=" << s.IgnoreWarnings
      << " IgnoreErrors=" << s.IgnoreErrors << " LogToFile=" << s.LogToFile
      << " LogFileName=" << s.LogFileName << " SaveCacheFileOnError=" << s.SaveCacheFileOnError
      << " CommitCacheInterval=" << s.CommitCacheInterval
      << " SaveCacheFileOnAllLevels=" << s.SaveCacheFileOnAllLevels << "}";
}

}  // namespace qvpsync
