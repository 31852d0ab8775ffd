/*
 * Writes and reads the owner-only file that carries the passwords of an unattended run, and
 * splices them into the command line. One table pairs each key name with its TRunSecrets member,
 * so writing, parsing and splicing all walk the same four keys in the same order. Reading goes
 * through ReadOwnerOnlyFile, which refuses a file others may use, before any line is parsed.
 */
#include "startup/SecretsFile.h"

#include <array>
#include <utility>

#include "base/Exception.h"
#include "platform/PrivateFile.h"
#include "startup/SyncCmdParams.h"

using namespace Qt::Literals::StringLiterals;

namespace qvpsync {

namespace {

const QString SecretsFileKey = u"SECRETSFILE"_s;

// The keys of the file, each with its member; the same names as the command-line keys.
using TSecretMember = QString TRunSecrets::*;
const std::array<std::pair<QString, TSecretMember>, 4>& SecretKeys() {
  static const std::array<std::pair<QString, TSecretMember>, 4> keys{{
      {u"DBPASSWORD"_s, &TRunSecrets::DBPassword},
      {u"SERVERPASSWORD"_s, &TRunSecrets::ServerPassword},
      {u"WSPASSWORD"_s, &TRunSecrets::WSPassword},
      {u"PROXYPASSWORD"_s, &TRunSecrets::ProxyPassword},
  }};
  return keys;
}

}  // namespace

QString SecretsFileOpenToOthersMessage() {
  return u"The secrets file \"%1\" may be read or changed by other users; allow only its owner "
         u"to use it (chmod 600)."_s;
}

QByteArray SecretsFileText(const TRunSecrets& secrets) {
  QByteArray text;
  for (const auto& [key, member] : SecretKeys()) {
    const QString& value = secrets.*member;
    // An unset password gets no line, so reading the file back leaves that member empty.
    if (value.isEmpty())
      continue;
    if (value.contains(u'\n') || value.contains(u'\r') || value.contains(QChar(0)))
      throw Exception(
          u"The value of %1 contains a line break and cannot be kept in a secrets file."_s.arg(key));
    text += key.toUtf8() + '=' + value.toUtf8() + '\n';
  }
  return text;
}

void WriteSecretsFile(const QString& path, const TRunSecrets& secrets) {
  WritePrivateFile(path, SecretsFileText(secrets));
}

TRunSecrets ReadSecretsFile(const QString& path) {
  const QByteArray content = ReadOwnerOnlyFile(path, SecretsFileOpenToOthersMessage());
  TRunSecrets secrets;
  const QList<QByteArray> lines = content.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    // A file edited with CR LF line ends; a password never ends with CR (see SecretsFileText).
    if (line.endsWith('\r'))
      line.chop(1);
    if (line.trimmed().isEmpty() || line.trimmed().startsWith('#'))
      continue;
    const qsizetype equals = line.indexOf('=');
    // A line without '=' gets an empty key, which matches no name and is reported as unknown. The
    // key is trimmed and matched case-insensitively, while the value after the first '=' is kept
    // exactly, blanks included.
    const QString key =
        equals < 0 ? QString() : QString::fromUtf8(line.left(equals)).trimmed().toUpper();
    bool known = false;
    for (const auto& [name, member] : SecretKeys()) {
      // A repeated key is not refused: the later line overwrites the earlier value.
      if (key == name) {
        secrets.*member = QString::fromUtf8(line.mid(equals + 1));
        known = true;
      }
    }
    // The line itself is not shown: it may hold a password.
    if (!known)
      throw Exception(u"Line %1 of the secrets file \"%2\" is not KEY=value with one of the keys "
                      u"DBPASSWORD, SERVERPASSWORD, WSPASSWORD and PROXYPASSWORD."_s.arg(
                          QString::number(i + 1), path));
  }
  return secrets;
}

void ReadSecretsFilesIntoCmdLine(TSyncCmdParams& params) {
  if (!params.HasParam(SecretsFileKey))
    return;
  TSyncCmdParams expanded;
  // Each SECRETSFILE key keeps its place and is followed at once by its file's passwords, so a
  // password key given later on the command line overrides the file's, and one given earlier is
  // overridden by it.
  for (const TSyncCmdParam& param : params) {
    expanded.Add(param);
    if (param.ParamName() != SecretsFileKey)
      continue;
    if (!param.HasValue())
      throw Exception(u"SECRETSFILE needs the path of a secrets file (SECRETSFILE:<path>)."_s);
    const TRunSecrets secrets = ReadSecretsFile(param.ParamValue());
    for (const auto& [key, member] : SecretKeys()) {
      if (!(secrets.*member).isEmpty())
        expanded.Add(TSyncCmdParam(key, secrets.*member));
    }
  }
  params = std::move(expanded);
}

}  // namespace qvpsync
