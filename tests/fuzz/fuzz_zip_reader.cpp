// Feeds bytes as a sync file: reads the archive comment and parses it, lists the entries, and
// unpacks the sync stream the way Sync In does, into a private directory with tight size limits.
// Damaged input may only end in ESyncFileError (ESyncZipError included); anything else, a crash,
// a sanitizer report, a hang or a file left behind is a fault.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "syncfile/SyncFileComment.h"
#include "syncfile/SyncFileError.h"
#include "syncfile/SyncZipper.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvpsync;

namespace {

// A directory of its own for the run (on tmpfs when there is one), and inside it the archive and
// the extraction directory, both reused by every input.
struct TScratch {
  QString Root;
  QString ZipPath;
  QString OutDir;
};

// The root as plain bytes, for the exit handler (which runs after static objects are gone).
char ScratchRoot[4096];

const TScratch& Scratch() {
  static const TScratch scratch = [] {
    // QVPSYNC_FUZZ_SCRATCH names a directory to work in (scripts/fuzz.sh removes it afterwards).
    const QByteArray chosen = qgetenv("QVPSYNC_FUZZ_SCRATCH");
    const QByteArray base = !chosen.isEmpty()              ? chosen
                            : QDir(u"/dev/shm"_s).exists() ? QByteArray("/dev/shm")
                                                           : QByteArray("/tmp");
    QByteArray pattern = base + "/qvpsync-fuzz-zip.XXXXXX";
    if (pattern.size() >= static_cast<qsizetype>(sizeof ScratchRoot) ||
        ::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::memcpy(ScratchRoot, pattern.constData(), static_cast<std::size_t>(pattern.size()) + 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchRoot, ignored);
    });
    TScratch made;
    made.Root = QString::fromLocal8Bit(pattern);
    made.ZipPath = made.Root + u"/input.zip"_s;
    made.OutDir = made.Root + u"/out"_s;
    if (!QDir().mkpath(made.OutDir)) {
      std::abort();
    }
    return made;
  }();
  return scratch;
}

// Empties the extraction directory; returns how many entries it held.
int EmptyOutDir(const QString& outDir) {
  const QByteArray path = QFile::encodeName(outDir);
  DIR* dir = ::opendir(path.constData());
  if (dir == nullptr) {
    std::abort();
  }
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..") {
      continue;
    }
    ::unlinkat(::dirfd(dir), name.constData(), 0);
    ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  (void)Scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TScratch& scratch = Scratch();
  {
    QFile zip(scratch.ZipPath);
    if (!zip.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        zip.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
            static_cast<qint64>(size)) {
      std::abort();
    }
  }

  TSyncZipper zipper;
  // Nothing may come out beyond 64 times the archive or 1 MiB, whichever is more.
  zipper.SetExtractLimits(64, qint64(1) << 20);
  try {
    (void)TSyncFileComment::Parse(zipper.GetZipComment(scratch.ZipPath));
  } catch (const ESyncFileError&) {
  }
  try {
    (void)zipper.GetFileNamesInZip(scratch.ZipPath);
  } catch (const ESyncFileError&) {
  }
  bool extracted = false;
  try {
    const QString streamPath = zipper.ExtractSyncStream(scratch.OutDir, scratch.ZipPath);
    if (!QFile::exists(streamPath)) {
      std::fprintf(stderr, "ExtractSyncStream returned %s, which does not exist\n",
                   qPrintable(streamPath));
      std::abort();
    }
    extracted = true;
  } catch (const ESyncFileError&) {
  }
  const int left = EmptyOutDir(scratch.OutDir);
  if (!extracted && left != 0) {
    std::fprintf(stderr, "a failed extraction left %d file(s) behind\n", left);
    std::abort();
  }
  if (extracted && left != 1) {
    std::fprintf(stderr, "a sync file extraction wrote %d files\n", left);
    std::abort();
  }
  return 0;
}
