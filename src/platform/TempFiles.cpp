#include "platform/TempFiles.h"

#include <QDir>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace qvpsync {

using namespace Qt::Literals::StringLiterals;

QString TempFolder() {
  QString path = QDir::tempPath();
  // Qt answers an empty path when TMPDIR names a folder that does not exist; files would then
  // land in the working directory. Keep the named folder, so writing fails and is reported.
  if (path.isEmpty())
    path = qEnvironmentVariable("TMPDIR", u"/tmp"_s);
  while (path.size() > 1 && path.endsWith(u'/'))
    path.chop(1);
  return path;
}

TCreateFileResult CreatePrivateFile(const QString& path, QString* error) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int code = errno;
    if (code == EEXIST)
      return TCreateFileResult::AlreadyExists;
    if (error)
      *error = QString::fromLocal8Bit(std::strerror(code));
    return TCreateFileResult::Failed;
  }
  ::close(fd);
  return TCreateFileResult::Created;
}

QString SafeFileNamePart(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (const QChar c : text) {
    const bool asciiLetterOrDigit =
        (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (asciiLetterOrDigit || c == u'-' || c == u'_' || c == u'.' || c == u'{' || c == u'}')
      result.append(c);
  }
  return result;
}

}  // namespace qvpsync
