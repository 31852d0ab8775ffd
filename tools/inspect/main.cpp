// qvpsync-inspect: shows what a sync file or a bare sync stream holds.
//
//   qvpsync-inspect [--json] [--stream] FILE
//
// Exit status: 0 shown, 1 the file cannot be read or decoded (the message names the place),
// 2 wrong usage.

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

#include "SyncStreamPrinter.h"
#include "base/Exception.h"
#include "syncfile/SyncFileError.h"
#include "syncfile/SyncStreamReader.h"
#include "syncfile/SyncZipper.h"

using namespace Qt::Literals::StringLiterals;
using namespace qvpsync;

namespace {

// The UTF-8 bytes are written as they are, with no locale conversion and no added newline; callers
// end their text with one themselves.
void Print(FILE* to, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
}

// This is used both for --help and for bad arguments, so --help also exits with status 2.
int Usage() {
  Print(stderr,
        u"usage: qvpsync-inspect [--json] [--stream] FILE\n"
        u"  FILE      a sync file (.tsf), or with --stream a bare sync stream\n"
        u"  --json    print JSON instead of text\n"_s);
  return 2;
}

// A file that cannot be opened is reported by throwing, so main's handlers print it with the path
// and exit 1. The QFile stays open until the whole document has been read, then closes on return.
TSyncStreamDocument ReadStream(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw ESyncFileError(u"Cannot open \"%1\": %2"_s.arg(path, file.errorString()));
  }
  TSyncStreamReader reader(&file, false, 0);
  return TSyncStreamDocument::ReadFrom(reader);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  bool json = false;
  bool bareStream = false;
  QString path;
  // mid(1) drops the program name.
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  // Flags may come in any order. Only the first argument not starting with "--" becomes the path:
  // "a.tsf b.tsf" falls to the last branch and exits 2. Any other single-dash word, such as "-x",
  // is taken as the path.
  for (const QString& argument : arguments) {
    if (argument == u"--json") {
      json = true;
    } else if (argument == u"--stream") {
      bareStream = true;
    } else if (argument == u"--help" || argument == u"-h") {
      return Usage();
    } else if (path.isEmpty() && !argument.startsWith(u"--")) {
      path = argument;
    } else {
      return Usage();
    }
  }
  if (path.isEmpty()) {
    return Usage();
  }
  try {
    // The comment stays empty for a bare stream, since only the zipped sync file has one.
    std::optional<QString> comment;
    TSyncStreamDocument document;
    if (bareStream) {
      document = ReadStream(path);
    } else {
      QTemporaryDir directory;
      if (!directory.isValid()) {
        throw ESyncFileError(
            u"Cannot create a temporary directory: %1"_s.arg(directory.errorString()));
      }
      TSyncZipper zipper;
      comment = zipper.GetZipComment(path);
      document = ReadStream(zipper.ExtractSyncStream(directory.path(), path));
    }
    // The text output is rendered from this same JSON value, so both forms show the same content.
    const TJsonValue description = DescribeSyncStream(document, comment);
    Print(stdout, json ? description.ToJson() + u'\n' : DescribeSyncStreamAsText(description));
    return 0;
  } catch (const ESyncStreamError& error) {
    Print(stderr, u"qvpsync-inspect: %1: %2 (offset %3)\n"_s.arg(path, error.Message(),
                                                                 QString::number(error.Offset())));
  } catch (const Exception& error) {
    Print(stderr, u"qvpsync-inspect: %1: %2\n"_s.arg(path, error.Message()));
  }
  // This is reached only after one of the handlers above has printed its message.
  return 1;
}
