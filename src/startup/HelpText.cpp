/*
 * Builds the help text from fixed descriptions and from the program's own tables of keys,
 * operations, exit codes and exit statuses, so those parts follow whatever the tables hold. Every
 * block goes through Fill, which wraps words to LineWidth, or through Entry, which sets a name and
 * puts its wrapped description at a fixed column. Entries and ExitCodeText apply Entry to whole
 * tables, and OperationsHelp stands in for the SYNCOP description. IsHelpRequest stands apart: it
 * only scans argv for the two help switches.
 */
#include "startup/HelpText.h"

#include <QStringList>
#include <algorithm>
#include <cstring>

#include "platform/ExitStatus.h"
#include "startup/CmdLineHelpers.h"
#include "startup/ExitCodes.h"
#include "startup/SyncFactories.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

// Maximum line length, indent included; a single word longer than the room left is never broken,
// so its line can run past this width.
constexpr qsizetype LineWidth = 100;

// Words filled into lines of at most LineWidth characters, each starting with indent.
QString Fill(const QStringList& words, const QString& indent) {
  QString text;
  QString line = indent;
  for (const QString& word : words) {
    // Break only when the line already holds a word, so the first word of a line is placed however
    // long it is. With an indent of two, a 5-character line and a 95-character word give 5 + 1 +
    // 95 = 101, over 100, so the line is flushed first.
    if (line.size() > indent.size() && line.size() + 1 + word.size() > LineWidth) {
      text += line + u'\n';
      line = indent;
    }
    if (line.size() > indent.size())
      line += u' ';
    line += word;
  }
  // Flush the last line unless it holds only the indent; an empty word list gives an empty string,
  // not a blank line.
  if (line.size() > indent.size())
    text += line + u'\n';
  return text;
}

// "  name" padded to the column of the description, then the description filled beside it.
QString Entry(const QString& name, const QString& description, qsizetype column) {
  const QString head = u"  "_s + name;
  const QString indent(column, u' ');
  // SkipEmptyParts drops the empty pieces that doubled blanks would otherwise make into extra
  // blanks.
  QString filled = Fill(description.split(u' ', Qt::SkipEmptyParts), indent);
  // A head narrower than the column replaces that many leading spaces of the first filled line, so
  // the description still starts at the column: "  TZ" has 4 characters, and mid(4) keeps 18 of
  // the 22 spaces. A head as wide as the column or wider stands on its own line.
  if (head.size() < column)
    return head + filled.mid(head.size());
  return head + u'\n' + filled;
}

// Takes the list by value and drops every occurrence of each removed name; the caller's list is
// left as it was.
QStringList Without(QStringList list, const QStringList& removed) {
  for (const QString& name : removed)
    list.removeAll(name);
  return list;
}

// The operations the key knows, and which of them this version can run: the others end with 11.
QString OperationsHelp() {
  QStringList available;
  QStringList later;
  // An operation counts as available when some row of OperationClasses has exactly that SyncOp
  // (case-sensitive comparison); both lists keep the order of KnownSyncOps.
  for (const QString& op : KnownSyncOps()) {
    const bool built =
        std::any_of(OperationClasses().begin(), OperationClasses().end(),
                    [&op](const TOperationClasses& row) { return row.SyncOp == op; });
    (built ? available : later).append(op);
  }
  QString text = u"the operation (any case; the first SYNCOP counts): "_s + available.join(u", "_s);
  // The second sentence appears only when some known operation has no class.
  if (!later.isEmpty())
    text += u". Not available in this version (the run ends with 11): "_s + later.join(u", "_s);
  return text;
}

// A name and what it means; a null description stands for the list of operations.
struct TNamedHelp {
  // Plain char16_t pointers let the tables be static constexpr arrays of u"" literals; they become
  // QStrings only while the text is built.
  const char16_t* Name;
  const char16_t* Description;
};

// One entry per item, the descriptions from the given column on.
template <std::size_t N>
QString Entries(const TNamedHelp (&items)[N], qsizetype column) {
  // N is deduced from the array, so every row of the table is printed; each row with a null
  // Description gets a freshly built OperationsHelp().
  QString text;
  for (const TNamedHelp& item : items)
    text +=
        Entry(QString::fromUtf16(item.Name),
              item.Description ? QString::fromUtf16(item.Description) : OperationsHelp(), column);
  return text;
}

QString RunWideKeys() {
  static constexpr TNamedHelp keys[] = {
      {u"AUTO", u"unattended run: the command-line run type"},
      {u"SERVICE", u"service run type (wins over AUTO wherever it stands)"},
      {u"SYNCOP:op", nullptr},  // AvailableOperations()
      {u"DBTYPE:kind", u"IB (default) or ORACLE, exactly so; any other value is refused"},
      {u"SYNCTRANS:method",
       u"transfer of Sync Out: WEBSVC for the web service, any other value "
       u"the directory transfer; SMTP, MAPI and FTP are no longer supported"},
      {u"SYNCINMETH:method",
       u"transfer of Sync In: WEBSVCMETH for the web service, FILEMETH or "
       u"DIRMETH the directory transfer; the first of SYNCTRANS and "
       u"SYNCINMETH decides"},
      {u"MYGUID:guid", u"the expected identity of the database; also names the log files"},
      {u"SHOWPROGRESS",
       u"echo every log entry to standard output (\"Error: ...\", \"Warning: "
       u"...\") and end with the line \"ExitCode: <number>\""},
      {u"DEBUG", u"debugging on: no throttling of status messages, the log cache kept"},
      {u"STATUSMSGINTERVAL:ms",
       u"minimum time between two record-level status messages "
       u"(default 60000)"},
      {u"VERBOSE", u"information entries also go to the log file"},
      {u"LOGSTATUS", u"status entries also go to the log file"},
      {u"LOGERRONLY", u"only errors go to the log file (not together with VERBOSE)"},
      {u"LOGTOFILE[:file]", u"keep the log file after the run, under this name if given"},
      {u"SECRETSFILE:file",
       u"read the passwords from this file (DBPASSWORD=, SERVERPASSWORD=, WSPASSWORD=, "
       u"PROXYPASSWORD= lines) instead of the command line; refused unless only its owner "
       u"may read it (mode 0600). Scheduled tasks use it"},
  };
  // At column 26 every name of this table shares a line with its description: the longest,
  // STATUSMSGINTERVAL:ms, makes a head of 22 characters.
  return Entries(keys, 26);
}

// What each operation does and the keys of its own (besides those of the database).
QString OperationKeys() {
  static constexpr TNamedHelp operations[] = {
      {u"OUT",
       u"Sync Out: TOGUID:<guid> (or \"<<ALL>>\") or TOGUIDNO:n, SYNCTRANS, SYNCOUTDIR, "
       u"SYNCOUTFNGEN, SYNCOUTFNAME, SYNCOUTSTART, PURGESIZE, PURGEDAYS"},
      {u"IN",
       u"Sync In: DIRNAME or FILENAME, AFTERSYNCIN, NEWEXT, NEWDIR, CACHEEOFINDB, "
       u"VPKCACHESIZE"},
      {u"INOUT", u"Sync In, then Sync Out, on one connection: the keys of both"},
      {u"ACTIVATE", u"Sync Activation: DBTITLE"},
      {u"INITSYNCOUT", u"Initial Sync Out of one new copy: DBTITLE, ISOFNAME, EXCLUDECCDATA"},
      {u"INITSYNCOUTRETRY",
       u"sends an initial sync file again whose delivery failed (the copy's identity is active "
       u"again): FILENAME, SYNCTRANS"},
      {u"INITSYNCIN", u"Initial Sync In: FILENAME (the initial sync file)"},
      {u"REMOVEGUID",
       u"takes a copy out of the group, at the primary: REMOVEGUIDNO:n (the copy's identity "
       u"number)"},
      {u"UNRESOLVED",
       u"retries the unresolved log as Sync In does after its files: every active entry, or "
       u"only UNRESLOGNO:n"},
  };
  // At column 20 the longest head, "  INITSYNCOUTRETRY", is 18 characters, so each description
  // starts beside its name.
  return Entries(operations, 20);
}

QString ExitCodeText() {
  QString text;
  // Each code is right-justified to 8 (longer numbers are not cut), which makes a 10-character
  // head with the two blanks. Code 11 thus gives eight blanks, "11" and four more blanks before
  // its meaning at column 14.
  for (const TExitCodeGroup& group : ExitCodeGroups()) {
    text += u"  "_s + group.Area + u":\n"_s;
    for (const TExitCodeInfo& info : group.Codes)
      text += Entry(QString::number(info.Code).rightJustified(8), info.Meaning, 14);
  }
  return text;
}

}  // namespace

// Starts at 1 to skip the program path; the match is exact and case-sensitive, and an argc of 0 or
// 1 gives false.
bool IsHelpRequest(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
      return true;
  return false;
}

QString HelpText() {
  const QStringList common = CommonCmdKeys();
  // The interactive list drops the common keys, but the command-line list drops the whole
  // interactive list, not this reduced one.
  const QStringList interactive = Without(InteractiveCmdKeys(), common);
  const QStringList commandLine = Without(CommandLineCmdKeys(), InteractiveCmdKeys());

  QString text;
  text += u"qvpsync keeps the copies of a CRM database in step.\n\n"_s;
  text += u"Usage:\n"_s;
  // Column 46 clears the longest usage head, 42 characters, so the three descriptions line up.
  text += Entry(u"qvpsync AUTO SYNCOP:op [KEY[:value] ...]"_s,
                u"unattended run of one operation (cron, scripts)"_s, 46);
  text += Entry(u"qvpsync [KEY[:value] ...]"_s, u"desktop run: login, then the main window"_s, 46);
  text += Entry(u"qvpsync --help | -h"_s, u"this text"_s, 46);
  text += u"\n"_s;
  // An empty indent starts the paragraph at column 0.
  text += Fill(
      u"A key is written KEY, KEY:value or KEY:\"value with blanks\". Names may be in any "
      u"case and may start with '-'. Keys that the run type does not accept are dropped "
      u"without a message; passwords are shown as <xxxx> in the log."_s.split(u' '),
      QString());
  text += u"\nRun types:\n"_s;
  // Column 20 fits every run-type head; the longest, "  2 command line", is 16 characters.
  text += Entry(u"1 interactive"_s,
                u"without AUTO: the desktop program (DBALIAS, DBPATH, DBUSERNAME and the other "
                u"login keys fill in the login). It needs a display (DISPLAY or "
                u"WAYLAND_DISPLAY; QT_QPA_PLATFORM=offscreen for tests): without one the run "
                u"ends at once with 11 and one line on standard error. Once the window closes, "
                u"the exit code follows the rule below."_s,
                20);
  text +=
      Entry(u"2 command line"_s, u"with AUTO: one operation, driven entirely by the keys."_s, 20);
  text += Entry(u"3 service"_s,
                u"with SERVICE: recognised, but it has no controller: the run ends with 11."_s, 20);
  text += u"\nRun-wide keys:\n"_s;
  text += RunWideKeys();
  text += u"\nOperations (SYNCOP) and their own keys:\n"_s;
  text += OperationKeys();
  text += u"\nKeys every run type accepts (the whole list of the service run type):\n"_s;
  text += Fill(common, u"  "_s);
  text += u"The interactive run type also accepts:\n"_s;
  text += Fill(interactive, u"  "_s);
  text += u"The command-line run type (AUTO) accepts all of these and:\n"_s;
  text += Fill(commandLine, u"  "_s);
  text += u"\n"_s;
  text += Fill(
      u"Exit codes. The exit code is a message number: the last numbered error of the "
      u"run, else its last numbered notice, else 6, the normal end of a successful run. "
      u"Codes below 10 are informational, except 2. With SHOWPROGRESS the last line on "
      u"standard output is \"ExitCode: \" and the full number."_s.split(u' '),
      QString());
  text += ExitCodeText();
  text += u"\nExit status of the message numbers above 255 (0 to 255 pass unchanged):\n"_s;
  // Each code above 255 is right-justified to 4 and followed by its status, in the order of
  // LargeExitCodeMappings.
  for (const TExitStatusMapping& mapping : LargeExitCodeMappings())
    text += u"  "_s + QString::number(mapping.Code).rightJustified(4) + u" -> "_s +
            QString::number(mapping.Status) + u'\n';
  text += u"\nEnvironment:\n"_s;
  // At column 22 only QVPSYNC_LOCK_WAIT_SECONDS, with a 27-character head, puts its description on
  // the next line; every other name shares its line.
  text += Entry(u"QVPSYNC_EVENTLOG"_s,
                u"where the end-of-run record goes: journal (default), syslog, file:PATH or "
                u"none"_s,
                22);
  text += Entry(u"QVPSYNC_CONFIG_DIR"_s,
                u"folder of SYNC.ini (the desktop's settings) and the alias files KORDOALIAS.INI, "
                u"KORDOORACLEALIAS.INI "
                u"(searched first; then $XDG_CONFIG_HOME/KORDO, then /etc/kordo)"_s,
                22);
  text += Entry(u"QVPSYNC_DATA_DIR"_s,
                u"common data folder: metadata cache, check-value and lock files (default "
                u"/var/lib/kordo)"_s,
                22);
  text += Entry(u"QVPSYNC_LOCK_WAIT_SECONDS"_s,
                u"how long a run waits for another run on the same database to finish before "
                u"it gives up with error 10 (default 60)"_s,
                22);
  text += Entry(u"QVPSYNC_RUN_REPORT"_s,
                u"write a JSON report of the run (operation, database, exit code, the sync files "
                u"sent and applied with their record counts, unresolved entries, warnings and "
                u"errors) to this file, or into this folder (an existing one, or a name ending "
                u"in /) as one file per run; mode 0600 (default: no report)"_s,
                22);
  text += Entry(u"TMPDIR"_s, u"folder of the run's log and cache files (default /tmp)"_s, 22);
  text += Entry(u"TZ"_s, u"time zone of local modification times (default: the system's)"_s, 22);
  return text;
}

}  // namespace qvpsync
