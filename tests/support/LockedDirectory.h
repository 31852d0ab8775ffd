#pragma once

#include <QByteArray>
#include <QString>

namespace qvpsync::test {

// No entry can be added to, removed from or renamed in the directory while this lives: mode 0555
// for an ordinary user; root ignores modes, so it gets the immutable attribute instead (where the
// file system has one).
class TLockedDirectory {
public:
  explicit TLockedDirectory(const QString& path);
  ~TLockedDirectory();
  TLockedDirectory(const TLockedDirectory&) = delete;
  TLockedDirectory& operator=(const TLockedDirectory&) = delete;

  // Whether creating a file in it really fails.
  bool IsLocked() const { return FLocked; }
  // The system's text for the refusal ("Permission denied" for the mode, "Operation not
  // permitted" for the immutable attribute).
  QString DenialText() const;

private:
  bool SetImmutable(bool on);

  QByteArray FPath;
  bool FImmutable = false;
  bool FChmodded = false;
  bool FLocked = false;
};

}  // namespace qvpsync::test
