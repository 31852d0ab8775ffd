#!/usr/bin/env bash
# Builds the Debian packages qvpsync and qvpsync-service (Release, installed under /usr) with CPack.
# Usage: package.sh [BUILD_DIR]   (default build-package; QVPSYNC_PACKAGE_BUILD_DIR also sets it)
# Prints the paths of the two .deb files, one a line.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${QVPSYNC_PACKAGE_BUILD_DIR:-$root/build-package}}"

"$root/scripts/install-deps.sh" package >&2

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DQVPSYNC_WERROR=ON \
  -DQVPSYNC_BUILD_TESTS=OFF \
  -DQVPSYNC_BUILD_BENCH=OFF >&2
cmake --build "$build" -j "$(nproc)" >&2
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >&2)
find "$build/packages" -maxdepth 1 -name '*.deb' | sort
