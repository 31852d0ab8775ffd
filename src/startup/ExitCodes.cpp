/*
 * Holds the fixed, human-readable table of numbered outcomes a run can log, grouped by the part of
 * the program that logs them, with each code paired with a one-line English description. It also
 * holds a short list that pairs the largest of those codes with what ProcessExitStatus returns for
 * them. Both are built once, on the first call, into function-local statics and handed out by
 * const reference, so every caller shares the same list. The same number can mean different things
 * in different groups (1, 10, 30 and 110, for example), so a code identifies a description only
 * together with its group.
 */
#include "startup/ExitCodes.h"

#include "platform/ExitStatus.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

// The groups come in a fixed order, starting with "Whole run", whose entries use the named
// constants DefaultExitCode, MsgNoUnexpectedFailure and MsgNoInvalidSettings instead of literal
// numbers. In every later group the entries are kept in ascending code order, and a new entry
// should be put in its place to keep that order. A group may give several codes the same text: in
// "Initial sync and GUID removal", 74 to 77 and 103 share one description, and so do 65, 78 and
// 125.
const QList<TExitCodeGroup>& ExitCodeGroups() {
  // A function-local static is built on the first call only, and C++11 makes that first build
  // thread-safe, so concurrent first callers still see one complete list. The _s suffix from
  // Qt::Literals::StringLiterals yields a QString. Adjacent u"..." pieces are joined into one
  // literal before the suffix applies, so a description split over several source lines, such as
  // code 30 under "Database checks", stays a single string.
  static const QList<TExitCodeGroup> groups = {
      {u"Whole run"_s,
       {
           {DefaultExitCode, u"no numbered entry logged: the normal outcome of a successful run"_s},
           {MsgNoUnexpectedFailure,
            u"an unexpected failure, logged under the class name of the failing object; also a "
            u"database kind this version cannot open (Oracle)"_s},
           {MsgNoInvalidSettings,
            u"invalid settings: command-line settings or log keys rejected, no operation or "
            u"run type without a controller, an operation or transfer method not available in "
            u"this version, a Sync Out file name with a path while a Sync Out directory is set, "
            u"two Sync Out receivers given one file name, Sync Out addressed to the own "
            u"database"_s},
       }},
      {u"Database checks"_s,
       {
           {17, u"database not sync enabled"_s},
           {18, u"database not sync activated"_s},
           {20, u"database fail flag set"_s},
           {26, u"own identity does not match MYGUID"_s},
           {27, u"database cannot be identified"_s},
           {28, u"cannot connect as the given user"_s},
           {29, u"invalid agency number, or a record links to another agency's record"_s},
           {30,
            u"synchronization version of program, database, file or request does not "
            u"match"_s},
           {108, u"the CRM product's table version is not compatible"_s},
           {109, u"the back-office product's table version is not compatible"_s},
           {111, u"SYNCCHECKVAL mismatch between the local value and the database"_s},
           {117, u"SYNCDBGUID lacks required fields"_s},
       }},
      {u"Sync Out"_s,
       {
           {1,
            u"(information) nothing to send: all remote copies up to date, or no change-log "
            u"records from the requested number on"_s},
           {10,
            u"current change-log number cannot be read, the Sync Out directory does not "
            u"exist, or the parameters cannot be applied to a receiver"_s},
           {31, u"file not sent successfully"_s},
           {32, u"a field of unknown type cannot be written or read"_s},
           {33, u"Sync Out to all databases from a database that is not the primary"_s},
           {34, u"target identity not found"_s},
           {35, u"target identity number not found"_s},
           {36, u"no target identity or number given"_s},
           {37, u"the interface-identifier default would create duplicates"_s},
           {38, u"a table's encrypted fields may not be exported from this database"_s},
           {71, u"invalid CREATE_DBGUIDNO values"_s},
           {113,
            u"requested start number above the current change-log number (probable "
            u"restore)"_s},
           {121,
            u"requested start number below the known next start number (possible "
            u"restore)"_s},
           {124, u"invalid SYNCCHANGELOG record"_s},
           {1102, u"file cannot be moved"_s},
           {1104, u"output file exists and is open in another process"_s},
       }},
      {u"Sync In"_s,
       {
           {1, u"(information) the file holds no new data"_s},
           {2, u"(error) the file starts after the expected change-log number"_s},
           {3, u"(information) an unresolved entry was added"_s},
           {10, u"file addressed to another database, or created by this database"_s},
           {19, u"file fails the cipher test"_s},
           {24, u"a field exists in the database but not in the file (the record continues)"_s},
           {30, u"file's synchronization database version invalid"_s},
           {39, u"file's data-file version invalid"_s},
           {43, u"files are accepted only from the primary"_s},
           {44, u"sending identity not among the active identities"_s},
           {45, u"start number does not match the file comment"_s},
           {57, u"end number does not match the file comment"_s},
           {58, u"the file's \"is primary\" value does not match"_s},
           {60, u"an update or delete changed several records"_s},
           {61, u"key field count or local record-number list does not match"_s},
           {63, u"a multi-link constraint cannot be cleared before a delete"_s},
           {90, u"invalid data-file terminator"_s},
           {91, u"error while applying a file"_s},
           {92, u"record operation not supported"_s},
           {95, u"control-table record cannot be read"_s},
           {96, u"settings-table record cannot be read"_s},
           {97, u"end-of-file record cannot be stored in the local cache"_s},
           {98, u"an unresolved entry cannot be added"_s},
           {99, u"key field name mismatch"_s},
           {100, u"unexpected file structure"_s},
           {101, u"an unresolved insert from the end-of-file cache failed"_s},
           {102, u"an unresolved entry cannot be updated"_s},
           {108, u"CRM product version in the file invalid"_s},
           {109, u"back-office product version in the file invalid"_s},
           {110, u"data cannot be decompressed"_s},
           {122, u"a numeric value has a precision above 15 (Oracle)"_s},
           {123, u"(warning) precision and scale reduced to fit (Oracle)"_s},
           {1101, u"file name cannot be changed"_s},
           {1102, u"file cannot be moved or copied"_s},
           {1103, u"file cannot be deleted"_s},
       }},
      {u"Unresolved items"_s,
       {
           {112, u"error while processing an unresolved log entry"_s},
       }},
      {u"Web-service transfer"_s,
       {
           {5, u"(information) no request to fulfil"_s},
           {14, u"a request to fulfil is not valid"_s},
           {30, u"the request's versions are invalid"_s},
           {39, u"the request's data-file version is invalid"_s},
           {41, u"the request comes from the own identity"_s},
           {42, u"both sides are primary"_s},
           {43, u"neither side is primary"_s},
           {44, u"sending identity not known"_s},
           {45, u"invalid start number"_s},
           {46, u"download list not available"_s},
           {47, u"request cannot be posted"_s},
           {49, u"file cannot be downloaded"_s},
           {50, u"not connected"_s},
           {51, u"request list cannot be retrieved"_s},
           {52, u"a request cannot be rejected"_s},
           {53, u"a future request cannot be posted"_s},
           {54, u"a download cannot be marked as processed"_s},
           {55, u"the unresolved report cannot be posted"_s},
           {56, u"the initial sync out file cannot be uploaded"_s},
           {108, u"the request's CRM product version is invalid"_s},
           {109, u"the request's back-office product version is invalid"_s},
           {204, u"a file cannot be uploaded"_s},
           {2002, u"the service cannot be reached"_s},
       }},
      {u"Sync activation"_s,
       {
           {21, u"already sync activated"_s},
           {22, u"activating a centralized database is not allowed"_s},
           {37, u"the interface-identifier default would create duplicates"_s},
           {84, u"the primary identity record cannot be created"_s},
           {85, u"invalid database name"_s},
       }},
      {u"Initial sync and GUID removal"_s,
       {
           {38, u"card data cannot be excluded when the database is not encrypted"_s},
           {64, u"no new databases to seed"_s},
           {65, u"database kind not supported for initial sync"_s},
           {66, u"the server password is missing"_s},
           {67, u"database is not the primary, or GUID removal settings invalid"_s},
           {68, u"unresolved items exist"_s},
           {71, u"invalid CREATE_DBGUIDNO values"_s},
           {72, u"backup failed"_s},
           {73, u"backup or initial sync file not found"_s},
           {74,
            u"transfer or initial sync out failed; the identity or identities were deactivated"_s},
           {75,
            u"transfer or initial sync out failed; the identity or identities were deactivated"_s},
           {76,
            u"transfer or initial sync out failed; the identity or identities were deactivated"_s},
           {77,
            u"transfer or initial sync out failed; the identity or identities were deactivated"_s},
           {78, u"database kind not supported for initial sync"_s},
           {79, u"database already exists"_s},
           {80, u"the database needs a password that was not supplied"_s},
           {81, u"the initial sync file's description is invalid"_s},
           {82, u"initial sync in on a centralized database is not allowed"_s},
           {83, u"restored database checksum mismatch"_s},
           {86, u"backup or initial sync file not found"_s},
           {87, u"the database cannot be dropped after a failed restore"_s},
           {88, u"a required value is missing from the initial sync file"_s},
           {89, u"a required value is missing from the initial sync file"_s},
           {103,
            u"transfer or initial sync out failed; the identity or identities were deactivated"_s},
           {110, u"settings file of the initial sync not found"_s},
           {114, u"the identity flags cannot be updated"_s},
           {115, u"no active identity with the given number"_s},
           {116, u"database is not the primary, or GUID removal settings invalid"_s},
           {118,
            u"not every active copy has confirmed that synchronization to the online "
            u"edition is off"_s},
           {119, u"(warning) metadata cache differs"_s},
           {120, u"metadata cache differs severely"_s},
           {125, u"database kind not supported for initial sync"_s},
           {501, u"initial sync data cannot be decompressed, or the restore failed"_s},
           {1103, u"file cannot be deleted"_s},
           {1104, u"output file exists and is open in another process"_s},
       }},
  };
  // The reference points at the static, which lives until the program ends, so callers can keep it
  // without copying the whole table on each call.
  return groups;
}

// The six codes in the loop are exactly the literal codes in the table that are above 255: 1101 to
// 1104, 501 and 2002. A code that appears in several groups, such as 1102 or 1104, appears here
// once, because the pairing depends only on the number and not on the group. A new literal code
// above 255 added to the table has no pair here unless it is also added to the loop.
const QList<TExitStatusMapping>& LargeExitCodeMappings() {
  // The immediately invoked lambda lets a loop fill the list while the static stays const and is
  // built only once, on the first call.
  static const QList<TExitStatusMapping> mappings = [] {
    QList<TExitStatusMapping> list;
    // Entries are appended in the order the loop lists them, not sorted, so 501 follows 1104; a
    // caller looking up a code must search the list rather than assume ascending order.
    for (const int code : {1101, 1102, 1103, 1104, 501, 2002})
      list.append({code, ProcessExitStatus(code)});
    return list;
  }();
  // As with ExitCodeGroups, the reference to the static stays valid for the rest of the program.
  return mappings;
}

}  // namespace qvpsync
