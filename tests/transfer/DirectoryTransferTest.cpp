/*
 * Drives the directory-based transfer and the after-sync-in file handling through a table of
 * cases, each run in a fresh temporary work directory. SetUp builds a log, a reporter action that
 * writes to it and a TSyncFromFile transfer that has the reporter as its parent. Runs then creates
 * the Before tree and, only for the act itself, installs a failing file system override and a
 * directory lock when the case asks for them. It then performs one of three acts. Afterwards it
 * compares the answer, the whole tree of both roots and the cached log entries with the case,
 * after expanding {W} and {O}, and a trailing '*' acts as a wildcard. Cases that mention "@other"
 * need a second device and are skipped when none is found.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <map>
#include <optional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Exception.h"
#include "framework/BaseExternalItem.h"
#include "framework/SyncBaseParams.h"
#include "log/LogEntry.h"
#include "log/SyncLog.h"
#include "support/FailingFileSystem.h"
#include "support/Fakes.h"
#include "support/LockedDirectory.h"
#include "support/Printers.h"
#include "transfer/AfterSyncInFileHandler.h"
#include "transfer/SyncFromFile.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {
namespace {

// The reporter's CurrentAction shows this text while the handling runs. Handle cases expect it as
// the answer, followed by "|<msgNo> <message>" when the handling raised.
const QString HandlingStatus = u"Performing After Sync In File Handling"_s;

// Stands for the Sync In controller that runs the after-file handling.
class TReporter : public TCustomSync {
public:
  using TCustomSync::TCustomSync;
  // The action name is the third field of the reporter's log entries, so Handle cases expect
  // SYNCIN there.
  QString GetActionName() const override { return u"SYNCIN"_s; }
};

// A minimal concrete params object. List acts only set its FileNameDir before passing it to
// GetDownloadInfo.
class TTestParams : public TSyncBaseParams {
public:
  using TSyncBaseParams::TSyncBaseParams;
  QString GetActionName() const override { return u"TESTPARAMS"_s; }
};

// A minimal concrete item. Send acts use it only to carry the target SyncFileName.
class TTestItem : public TBaseExternalItem {
public:
  using TBaseExternalItem::TBaseExternalItem;
  QString GetActionName() const override { return u"TESTITEM"_s; }
};

// What a case does.
enum class TAct {
  List,    // GetDownloadInfo with FileNameDir Arg1; answer: the items, comma-separated
  Send,    // Send Arg1 to the item's SyncFileName Arg2; answer: "true" or "false"
  Handle,  // PerformAfterSyncInFileHandling of Arg1 with Handler, Arg2 as extension or
           // directory; answer: "<status>" or "<status>|<msgNo> <message>" when it raised
};

// Paths are relative to a fresh work directory; "@other/" starts a path in a directory on
// another file system, "" stays empty. A name ending in '/' is a directory; every file holds its
// own name as it was created. {W} and {O} in the expected texts stand for the two directories.
struct TFileCase {
  // Used both as the gtest parameter name, so it must be unique and made of letters and digits,
  // and as the key looked up in FailingFileSystems.
  const char* Name;
  // Created in the order given. Create makes any missing parents, so "out/x.tsf/y" alone is enough
  // to produce both directories.
  QStringList Before;
  const char* Lock;  // a directory locked during the act ("": none)
  TAct Act;
  // Resolved through Path before use, so "@other/..." and relative names become absolute, while ""
  // stays empty.
  const char* Arg1;
  // Passed unresolved for Handle, as the extension or directory name. It is resolved through Path
  // only for Send's target and for Move's directory.
  const char* Arg2;
  // Read only by Handle acts; the List and Send cases all carry None.
  TSyncInFileHandler Handler;
  // Expanded and then compared with Matches, so it may use {W}, {O} and a trailing '*'.
  QString Answer;
  // Compared exactly with Tree's sorted output, so the entries must be listed in QString sort
  // order, where upper case comes first (in/Z.tsf before in/a.tsf).
  QStringList After;    // every file and directory afterwards, "name:content" for files
  QStringList Entries;  // log entries "<I|E>|msgNo|action|text"; a trailing '*' matches any rest
};

// Short names for the handlers keep the case table readable.
constexpr auto None = TSyncInFileHandler::sifhDoNothing;
constexpr auto Rename = TSyncInFileHandler::sifhRenameFileExt;
constexpr auto Move = TSyncInFileHandler::sifhMoveFile;
constexpr auto Delete = TSyncInFileHandler::sifhDeleteFile;

// Every Send case expects BeforeMove first. In the shown cases AfterMove follows only when the
// send succeeds, and an E|1102 entry follows instead when it fails.
const QString BeforeMove = u"I|0|FROMFILE|Before File is Moved"_s;
const QString AfterMove = u"I|0|FROMFILE|After File is Moved"_s;

// The listing cases require that only non-hidden files with a tsf extension in any case are
// listed, sorted by name. A named file is listed whatever its extension, and a missing or empty
// name lists nothing. A failed Send or handling leaves both the source and any old target
// untouched.
const std::vector<TFileCase> FileCases = {
    // --- Listing
    {"ListsTsfFilesOfADirectorySortedByName",
     {u"in/b.TSF"_s, u"in/a.tsf"_s, u"in/Z.tsf"_s, u"in/c.tsfx"_s, u"in/d.tsf/"_s,
      u"in/.part.tsf"_s, u"in/e.tsf.gz"_s},
     "",
     TAct::List,
     "in",
     "",
     None,
     u"in/Z.tsf,in/a.tsf,in/b.TSF"_s,
     {u"in/"_s, u"in/.part.tsf:in/.part.tsf"_s, u"in/Z.tsf:in/Z.tsf"_s, u"in/a.tsf:in/a.tsf"_s,
      u"in/b.TSF:in/b.TSF"_s, u"in/c.tsfx:in/c.tsfx"_s, u"in/d.tsf/"_s,
      u"in/e.tsf.gz:in/e.tsf.gz"_s},
     {}},
    {"DirectoryWithTrailingSlash",
     {u"in/a.tsf"_s},
     "",
     TAct::List,
     "in/",
     "",
     None,
     u"in/a.tsf"_s,
     {u"in/"_s, u"in/a.tsf:in/a.tsf"_s},
     {}},
    {"ANamedFileWhateverItsExtension",
     {u"in/x.dat"_s, u"in/y.tsf"_s},
     "",
     TAct::List,
     "in/x.dat",
     "",
     None,
     u"in/x.dat"_s,
     {u"in/"_s, u"in/x.dat:in/x.dat"_s, u"in/y.tsf:in/y.tsf"_s},
     {}},
    {"MissingPathListsNothing", {}, "", TAct::List, "nowhere", "", None, u""_s, {}, {}},
    {"EmptyNameListsNothing",
     {u"a.tsf"_s},
     "",
     TAct::List,
     "",
     "",
     None,
     u""_s,
     {u"a.tsf:a.tsf"_s},
     {}},

    // --- Sending
    {"SendReplacesAnOlderFile",
     {u"tmp/x.tmp"_s, u"out/x.tsf"_s},
     "",
     TAct::Send,
     "tmp/x.tmp",
     "out/x.tsf",
     None,
     u"true"_s,
     {u"out/"_s, u"out/x.tsf:tmp/x.tmp"_s, u"tmp/"_s},
     {BeforeMove, AfterMove}},
    {"SendCreatesMissingDirectories",
     {u"tmp/x.tmp"_s},
     "",
     TAct::Send,
     "tmp/x.tmp",
     "out/new/x.tsf",
     None,
     u"true"_s,
     {u"out/"_s, u"out/new/"_s, u"out/new/x.tsf:tmp/x.tmp"_s, u"tmp/"_s},
     {BeforeMove, AfterMove}},
    {"SendAcrossFileSystemsCopiesAndRemoves",
     {u"@other/x.tmp"_s, u"out/x.tsf"_s},
     "",
     TAct::Send,
     "@other/x.tmp",
     "out/x.tsf",
     None,
     u"true"_s,
     {u"out/"_s, u"out/x.tsf:@other/x.tmp"_s},
     {BeforeMove, AfterMove}},
    {"SendFailsWhenTheTargetCannotBeReplaced",
     {u"tmp/x.tmp"_s, u"out/x.tsf"_s},
     "out",
     TAct::Send,
     "tmp/x.tmp",
     "out/x.tsf",
     None,
     u"false"_s,
     {u"out/"_s, u"out/x.tsf:out/x.tsf"_s, u"tmp/"_s, u"tmp/x.tmp:tmp/x.tmp"_s},
     {BeforeMove,
      u"E|1102|FROMFILE|Unable to move file from \"{W}/tmp/x.tmp\" to \"{W}/out/x.tsf\"."
      u"Reason: FileCopy Failed: *"_s}},
    {"SendFailsWhenADirectoryHoldsTheTargetName",
     {u"tmp/x.tmp"_s, u"out/x.tsf/y"_s},
     "",
     TAct::Send,
     "tmp/x.tmp",
     "out/x.tsf",
     None,
     u"false"_s,
     {u"out/"_s, u"out/x.tsf/"_s, u"out/x.tsf/y:out/x.tsf/y"_s, u"tmp/"_s,
      u"tmp/x.tmp:tmp/x.tmp"_s},
     {BeforeMove,
      u"E|1102|FROMFILE|Unable to move file from \"{W}/tmp/x.tmp\" to \"{W}/out/x.tsf\"."
      u"Reason: FileCopy Failed: 21"_s}},
    {"SendFailsWithoutTheFile",
     {},
     "",
     TAct::Send,
     "tmp/gone.tmp",
     "out/x.tsf",
     None,
     u"false"_s,
     {},
     {BeforeMove,
      u"E|1102|FROMFILE|Unable to move file from \"{W}/tmp/gone.tmp\" to \"{W}/out/x.tsf\"."
      u"Reason: File Not Found: {W}/tmp/gone.tmp"_s}},

    // --- After Sync In
    {"RenameChangesTheExtension",
     {u"in/x.tsf"_s},
     "",
     TAct::Handle,
     "in/x.tsf",
     "done",
     Rename,
     HandlingStatus,
     {u"in/"_s, u"in/x.done:in/x.tsf"_s},
     {}},
    {"RenameDoesNotReplaceAnExistingFile",
     {u"in/x.tsf"_s, u"in/x.done"_s},
     "",
     TAct::Handle,
     "in/x.tsf",
     "done",
     Rename,
     HandlingStatus + u"|1101 Unable to rename file \"{W}/in/x.tsf\" to \"{W}/in/x.done\""_s,
     {u"in/"_s, u"in/x.done:in/x.done"_s, u"in/x.tsf:in/x.tsf"_s},
     {u"E|1101|SYNCIN|Unable to rename file \"{W}/in/x.tsf\" to \"{W}/in/x.done\""_s}},
    {"MoveIntoADirectory",
     {u"in/x.tsf"_s, u"done/"_s},
     "",
     TAct::Handle,
     "in/x.tsf",
     "done",
     Move,
     HandlingStatus,
     {u"done/"_s, u"done/x.tsf:in/x.tsf"_s, u"in/"_s},
     {}},
    {"MoveDoesNotReplaceAnExistingFile",
     {u"in/x.tsf"_s, u"done/x.tsf"_s},
     "",
     TAct::Handle,
     "in/x.tsf",
     "done/",
     Move,
     HandlingStatus + u"|1102 Unable to move file from \"{W}/in/x.tsf\" to \"{W}/done/x.tsf\"."
                      u"\r\nReason: CopyFile failed."_s,
     {u"done/"_s, u"done/x.tsf:done/x.tsf"_s, u"in/"_s, u"in/x.tsf:in/x.tsf"_s},
     {u"E|1102|SYNCIN|CopyFile failed."_s,
      u"E|1102|SYNCIN|Unable to move file from \"{W}/in/x.tsf\" to \"{W}/done/x.tsf\"."
      u"Reason: CopyFile failed."_s}},
    {"MoveAcrossFileSystems",
     {u"in/x.tsf"_s},
     "",
     TAct::Handle,
     "in/x.tsf",
     "@other",
     Move,
     HandlingStatus,
     {u"@other/x.tsf:in/x.tsf"_s, u"in/"_s},
     {}},
    {"MoveTakesTheCopyBackWhenTheFileCannotBeRemoved",
     {u"in/x.tsf"_s, u"done/"_s},
     "in",
     TAct::Handle,
     "in/x.tsf",
     "done",
     Move,
     HandlingStatus + u"|1102 Unable to move file from \"{W}/in/x.tsf\" to \"{W}/done/x.tsf\"."
                      u"\r\nReason: *"_s,
     {u"done/"_s, u"in/"_s, u"in/x.tsf:in/x.tsf"_s},
     {u"E|1102|SYNCIN|Unable to move file from \"{W}/in/x.tsf\" to \"{W}/done/x.tsf\"."
      u"Reason: *"_s}},
    {"DeleteRemovesTheFile",
     {u"in/x.tsf"_s},
     "",
     TAct::Handle,
     "in/x.tsf",
     "",
     Delete,
     HandlingStatus,
     {u"in/"_s},
     {}},
    {"DeleteFailure",
     {u"in/x.tsf"_s},
     "in",
     TAct::Handle,
     "in/x.tsf",
     "",
     Delete,
     HandlingStatus + u"|1103 Unable to delete file \"{W}/in/x.tsf\""_s,
     {u"in/"_s, u"in/x.tsf:in/x.tsf"_s},
     {u"E|1103|SYNCIN|Unable to delete file \"{W}/in/x.tsf\""_s}},
    {"DoNothingLeavesTheFile",
     {u"in/x.tsf"_s},
     "",
     TAct::Handle,
     "in/x.tsf",
     "",
     None,
     HandlingStatus,
     {u"in/"_s, u"in/x.tsf:in/x.tsf"_s},
     {}},
    {"AFileThatIsGoneIsLeftAlone", {}, "", TAct::Handle, "in/x.tsf", "", Delete, u""_s, {}, {}},

    // --- A file system that fails underneath (see FailingFileSystems)
    {"SendOnAFullDiskLeavesNoPartOfTheFile",
     {u"tmp/x.tmp"_s, u"out/x.tsf"_s},
     "",
     TAct::Send,
     "tmp/x.tmp",
     "out/x.tsf",
     None,
     u"false"_s,
     {u"out/"_s, u"out/x.tsf:out/x.tsf"_s, u"tmp/"_s, u"tmp/x.tmp:tmp/x.tmp"_s},
     {BeforeMove,
      u"E|1102|FROMFILE|Unable to move file from \"{W}/tmp/x.tmp\" to \"{W}/out/x.tsf\"."
      u"Reason: FileCopy Failed: 28"_s}},
    {"SendWhenTheRenameIsRefused",
     {u"tmp/x.tmp"_s, u"out/x.tsf"_s},
     "",
     TAct::Send,
     "tmp/x.tmp",
     "out/x.tsf",
     None,
     u"false"_s,
     {u"out/"_s, u"out/x.tsf:out/x.tsf"_s, u"tmp/"_s, u"tmp/x.tmp:tmp/x.tmp"_s},
     {BeforeMove,
      u"E|1102|FROMFILE|Unable to move file from \"{W}/tmp/x.tmp\" to \"{W}/out/x.tsf\"."
      u"Reason: FileCopy Failed: 13"_s}},
    {"RenameRefusedByTheFileSystem",
     {u"in/x.tsf"_s},
     "",
     TAct::Handle,
     "in/x.tsf",
     "done",
     Rename,
     HandlingStatus + u"|1101 Unable to rename file \"{W}/in/x.tsf\" to \"{W}/in/x.done\""_s,
     {u"in/"_s, u"in/x.tsf:in/x.tsf"_s},
     {u"E|1101|SYNCIN|Unable to rename file \"{W}/in/x.tsf\" to \"{W}/in/x.done\""_s}},
    {"MoveOnAFullDiskLeavesTheFileWhereItWas",
     {u"in/x.tsf"_s, u"done/"_s},
     "",
     TAct::Handle,
     "in/x.tsf",
     "done",
     Move,
     HandlingStatus + u"|1102 Unable to move file from \"{W}/in/x.tsf\" to \"{W}/done/x.tsf\"."
                      u"\r\nReason: CopyFile failed."_s,
     {u"done/"_s, u"in/"_s, u"in/x.tsf:in/x.tsf"_s},
     {u"E|1102|SYNCIN|CopyFile failed."_s,
      u"E|1102|SYNCIN|Unable to move file from \"{W}/in/x.tsf\" to \"{W}/done/x.tsf\"."
      u"Reason: CopyFile failed."_s}},
};

// The cases above that run on a failing file system, by name: a disk with 4 bytes of room whose
// renames answer "another file system" (so moves copy), and renames refused outright.
struct TFileSystemFailure {
  // Every case listed in FailingFileSystems sets a value; the full-disk cases use 4, and the
  // others keep the default of -1.
  qint64 Room = -1;
  // The errno that the failing file system gives for renames; the default is 0.
  int RenameError = 0;
};
// Looked up by case name in Runs. A case that is not listed here runs on the real file system.
const std::map<std::string, TFileSystemFailure> FailingFileSystems = {
    {"SendOnAFullDiskLeavesNoPartOfTheFile", {4, EXDEV}},
    {"SendWhenTheRenameIsRefused", {-1, EACCES}},
    {"RenameRefusedByTheFileSystem", {-1, EACCES}},
    {"MoveOnAFullDiskLeavesTheFileWhereItWas", {4, EXDEV}},
};

// Lets gtest print a failing parameter by its case name.
void PrintTo(const TFileCase& c, std::ostream* os) {
  *os << c.Name;
}

// True when text occurs in any path of the case: Before, After, Arg1 or Arg2, but not Lock, Answer
// or Entries. Runs uses it to decide whether a second file system is needed.
bool Mentions(const TFileCase& c, const QString& text) {
  const auto has = [&](const QString& s) { return s.contains(text); };
  return std::any_of(c.Before.begin(), c.Before.end(), has) ||
         std::any_of(c.After.begin(), c.After.end(), has) ||
         QString::fromUtf8(c.Arg1).contains(text) || QString::fromUtf8(c.Arg2).contains(text);
}

// A '*' at the end of expected matches any rest.
bool Matches(const QString& actual, const QString& expected) {
  // Example: "Reason: *" matches any actual text that starts with "Reason: ", including "Reason: "
  // itself. Without a trailing '*', only equal texts match.
  if (expected.endsWith(u'*'))
    return actual.startsWith(expected.chopped(1));
  return actual == expected;
}

// Each test instance gets its own work directory, log and reporter, so no case sees another's
// files or log entries.
class TFileCaseTest : public ::testing::TestWithParam<TFileCase> {
protected:
  // Because the reporter writes to FLog and the transfer hangs below the reporter, Entries reads
  // the entries of both from one cache file.
  void SetUp() override {
    // Without a work directory no path would be meaningful, so the case stops here.
    ASSERT_TRUE(FWork.isValid());
    FLog = FEnv.MakeLog();
    FReporter = CreateSync<TReporter>(nullptr);
    FReporter->SetLog(FLog.get());
    FTransfer = CreateSync<TSyncFromFile>(FReporter.get());
  }

  // The directory on another file system, when the case needs one; skips the case otherwise.
  bool PrepareOtherFileSystem() {
    // QTemporaryDir replaces the XXXXXX in the template with a unique suffix.
    FOther.emplace(u"/dev/shm/qvpsync-transfer-XXXXXX"_s);
    struct stat work {
    }, other{};
    // Comparing st_dev tells whether both directories lie on one device. Only a different device
    // gives the cross-file-system cases a real second file system, so a failed stat or a shared
    // device counts as no second file system.
    if (!FOther->isValid() || ::stat(QFile::encodeName(FWork.path()).constData(), &work) != 0 ||
        ::stat(QFile::encodeName(FOther->path()).constData(), &other) != 0 ||
        work.st_dev == other.st_dev) {
      // Resetting removes the temporary directory, so Path, Expand and Tree no longer see a second
      // root.
      FOther.reset();
      return false;
    }
    return true;
  }

  // Example: "@other/x.tmp" drops the six characters of "@other" and becomes FOther's path plus
  // "/x.tmp", and "in/a.tsf" becomes the work path plus "/in/a.tsf". "@other" paths require FOther
  // to be set, which Runs ensures through Mentions.
  QString Path(const QString& relative) const {
    if (relative.isEmpty())
      return relative;
    if (relative == u"@other"_s || relative.startsWith(u"@other/"_s))
      return FOther->path() + relative.mid(6);
    return FWork.path() + u'/' + relative;
  }
  // {O} is replaced only when the second directory exists; otherwise it stays as written.
  QString Expand(QString text) const {
    text.replace(u"{W}"_s, FWork.path());
    if (FOther)
      text.replace(u"{O}"_s, FOther->path());
    return text;
  }

  // Each file holds its relative name as spelled in the case, for example "tmp/x.tmp". This lets
  // After show where a file's bytes came from, as in "out/x.tsf:tmp/x.tmp".
  void Create(const QString& relative) {
    const QString path = Path(relative);
    if (relative.endsWith(u'/')) {
      ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
      return;
    }
    // The parent directories of a file are made first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(relative.toUtf8());
  }

  // Every file and directory below both roots, hidden ones too, as the cases write them.
  QStringList Tree() const {
    QStringList result;
    const auto walk = [&](const QString& root, const QString& prefix) {
      // Hidden and System are included so that dot files such as .part.tsf appear, and
      // NoDotAndDotDot drops "." and "..".
      QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString path = it.next();
        // Names are relative to the root and get the prefix "@other/" for the second root,
        // matching how the cases spell them.
        const QString name = prefix + QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
          result.append(name + u'/');
        } else {
          QFile file(path);
          // EXPECT rather than ASSERT, so a file that cannot be read is still listed, with empty
          // content.
          EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
          result.append(name + u':' + QString::fromUtf8(file.readAll()));
        }
      }
    };
    walk(FWork.path(), QString());
    if (FOther)
      walk(FOther->path(), u"@other/"_s);
    // Sorting makes the result independent of the directory walk's order.
    result.sort();
    return result;
  }

  // Reads the log's cache file back and renders each entry as "level|msgNo|action|text". Every
  // level other than alError is shown as I.
  QStringList Entries() const {
    QStringList result;
    for (const QString& line : test::ReadLines(FLog->CacheFileName())) {
      const TLogEntry entry = TLogEntry::FromLine(line);
      const QChar level = entry.EventLevel() == TEventLevel::alError ? u'E' : u'I';
      result.append(QString(level) + u'|' + QString::number(entry.MsgNo()) + u'|' +
                    entry.ActionText() + u'|' + entry.MessageText());
    }
    return result;
  }

  QString Act(const TFileCase& c) {
    const QString arg1 = Path(QString::fromUtf8(c.Arg1));
    const QString arg2 = QString::fromUtf8(c.Arg2);
    switch (c.Act) {
      // The size is taken before the list is drained and is compared with the number of items
      // drained. The list must be empty afterwards, which shows that GetNextDownloadItem consumes
      // it.
      case TAct::List: {
        auto params = CreateSync<TTestParams>(FReporter.get());
        params->SetFileNameDir(arg1);
        FTransfer->GetDownloadInfo(nullptr, params.get());
        const int size = FTransfer->DownloadListSize();
        QStringList names;
        // Items are pulled until a null pointer comes back. Their names are made relative to the
        // work directory for the comma-separated answer.
        while (std::unique_ptr<TDownloadItem> item = FTransfer->GetNextDownloadItem(nullptr))
          names.append(QDir(FWork.path()).relativeFilePath(item->SyncFileName));
        EXPECT_EQ(size, names.size());
        EXPECT_EQ(FTransfer->DownloadListSize(), 0);
        return names.join(u',');
      }
      case TAct::Send: {
        // The target comes from Arg2 through Path; the source arg1 was already resolved above.
        auto item = CreateSync<TTestItem>(FReporter.get());
        item->SetSyncFileName(Path(arg2));
        return FTransfer->Send(nullptr, *item, arg1) ? u"true"_s : u"false"_s;
      }
      case TAct::Handle: {
        // Only Move gets a resolved directory. Arg2 is still passed unresolved as the extension,
        // and the directory stays empty for the other handlers.
        const QString directory = c.Handler == Move ? Path(arg2) : QString();
        try {
          PerformAfterSyncInFileHandling(*FReporter, arg1, c.Handler, arg2, directory);
        } catch (const ELogExceptionError& e) {
          return FReporter->CurrentAction() + u'|' + QString::number(e.MsgNo()) + u' ' +
                 e.Message();
        }
        return FReporter->CurrentAction();
      }
    }
    // Reached only when Act holds a value outside the enum.
    return {};
  }

  // Member order sets the order of destruction, which runs in reverse. The transfer goes before
  // its parent reporter, the reporter before the log it writes to, and the log before FEnv, which
  // made it.
  test::TLogTestEnvironment FEnv;
  QTemporaryDir FWork;
  // Set only by PrepareOtherFileSystem, when a case needs a second device.
  std::optional<QTemporaryDir> FOther;
  std::unique_ptr<TSyncLog> FLog;
  std::unique_ptr<TReporter> FReporter;
  std::unique_ptr<TSyncFromFile> FTransfer;
};

TEST_P(TFileCaseTest, Runs) {
  const TFileCase& c = GetParam();
  // A case that touches "@other" is skipped rather than failed when no second device is available.
  if (Mentions(c, u"@other"_s) && !PrepareOtherFileSystem())
    GTEST_SKIP() << "no second file system: /dev/shm is missing or on the same device as "
                 << FWork.path().toStdString();
  // Create uses ASSERT, which only returns from Create, so this wrapper stops the test as well.
  for (const QString& name : c.Before)
    ASSERT_NO_FATAL_FAILURE(Create(name));

  QString answer;
  {
    // The override and the lock live only inside this block. The tree and the log are therefore
    // read afterwards on the real file system, with the lock released.
    test::TFailingFileSystem files;
    std::optional<TFileSystemOverride> failing;
    if (const auto failure = FailingFileSystems.find(c.Name); failure != FailingFileSystems.end()) {
      files.Room = failure->second.Room;
      files.RenameError = failure->second.RenameError;
      // The override is installed only for cases listed in FailingFileSystems; otherwise files is
      // never used.
      failing.emplace(files);
    }
    std::optional<test::TLockedDirectory> lock;
    // An empty Lock string has a zero first character, so no lock is taken.
    if (*c.Lock) {
      lock.emplace(Path(QString::fromUtf8(c.Lock)));
      // If the lock does not take effect, the case's expected failure cannot happen, so the case
      // is skipped.
      if (!lock->IsLocked())
        GTEST_SKIP() << "cannot lock a directory against changes here";
    }
    answer = Act(c);
  }

  EXPECT_TRUE(Matches(answer, Expand(c.Answer))) << answer.toStdString();
  EXPECT_EQ(Tree(), c.After);
  const QStringList entries = Entries();
  // The count is asserted first so that the index loop below stays within c.Entries. On a mismatch
  // the message dumps all the actual entries.
  ASSERT_EQ(entries.size(), c.Entries.size()) << entries.join(u'\n').toStdString();
  for (qsizetype i = 0; i < entries.size(); ++i)
    EXPECT_TRUE(Matches(entries[i], Expand(c.Entries[i]))) << entries[i].toStdString();
}

// Each case becomes a test named Files/TFileCaseTest.Runs/<Name>.
INSTANTIATE_TEST_SUITE_P(Files, TFileCaseTest, ::testing::ValuesIn(FileCases),
                         [](const ::testing::TestParamInfo<TFileCase>& param) {
                           return std::string(param.param.Name);
                         });

}  // namespace
}  // namespace qvpsync
