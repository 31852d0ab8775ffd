/*
 * Maps a run's exit code into the 0..255 range that a process exit status can carry.
 */
#include "platform/ExitStatus.h"

namespace qvpsync {

int ProcessExitStatus(int exitCode) {
  // A negative code falls through to the switch and gives 255.
  if (exitCode >= 0 && exitCode <= 255)
    return exitCode;
  switch (exitCode) {
    case 1101:
      return 241;
    case 1102:
      return 242;
    case 1103:
      return 243;
    case 1104:
      return 244;
    case 501:
      return 245;
    case 2002:
      return 246;
    default:
      return 255;
  }
}

}  // namespace qvpsync
