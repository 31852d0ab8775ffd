#pragma once

#include <cerrno>

#include <unistd.h>

namespace qvpsync {

// Owns a POSIX file descriptor (-1: none) and closes it on every path out of its scope.
class TFileDescriptor {
public:
  explicit TFileDescriptor(int fd = -1) : FFd(fd) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor() {
    if (FFd >= 0)
      ::close(FFd);
  }
  int Get() const noexcept { return FFd; }
  // Closes the one held, then holds fd.
  void Reset(int fd) {
    if (FFd >= 0)
      ::close(FFd);
    FFd = fd;
  }
  // Closes now and reports the close's errno (0 when it worked): a write can fail only there.
  int Close() {
    const int result = ::close(FFd);
    FFd = -1;
    return result == 0 ? 0 : errno;
  }

private:
  int FFd;
};

}  // namespace qvpsync
