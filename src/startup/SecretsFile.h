#pragma once

#include <QString>

namespace qvpsync {

class TSyncCmdParams;

// The passwords of one unattended run, kept out of its command line: a command line is visible
// to every user of the machine (/proc/<pid>/cmdline), a file of mode 0600 is not. A scheduled
// task names its secrets file with SECRETSFILE:<path>. Format: docs/formats/scheduled-tasks.md.
struct TRunSecrets {
  QString DBPassword;      // DBPASSWORD
  QString ServerPassword;  // SERVERPASSWORD
  QString WSPassword;      // WSPASSWORD
  QString ProxyPassword;   // PROXYPASSWORD

  bool IsEmpty() const {
    return DBPassword.isEmpty() && ServerPassword.isEmpty() && WSPassword.isEmpty() &&
           ProxyPassword.isEmpty();
  }
  friend bool operator==(const TRunSecrets&, const TRunSecrets&) = default;
};

// The message of a secrets file that group or others may read or change ("%1": its path).
QString SecretsFileOpenToOthersMessage();

// The file's text: one "KEY=value" line per password that is set, in the order of the struct.
// Throws Exception for a password holding a line break or a NUL character, which no line can
// carry.
QByteArray SecretsFileText(const TRunSecrets& secrets);
// Writes the secrets to `path`, mode 0600, replacing the file atomically (WritePrivateFile).
// Throws what SecretsFileText and WritePrivateFile throw.
void WriteSecretsFile(const QString& path, const TRunSecrets& secrets);
// Reads a secrets file. Throws Exception SecretsFileOpenToOthersMessage() when group or others
// have any permission on it, Exception for a line that is not "KEY=value" with one of the four
// keys (the message names the line number, never its value), EInOutError when it cannot be read.
TRunSecrets ReadSecretsFile(const QString& path);

// The run's command line with its secrets file read in: every SECRETSFILE key is followed by the
// password keys of its file (DBPASSWORD, SERVERPASSWORD, WSPASSWORD, PROXYPASSWORD), so keys
// after it override them and the log masks them like keys given on the command line. A
// SECRETSFILE without a value is refused. Throws what ReadSecretsFile throws; Exception names
// the file.
void ReadSecretsFilesIntoCmdLine(TSyncCmdParams& params);

}  // namespace qvpsync
