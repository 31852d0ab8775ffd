#!/usr/bin/env bash
# Screenshots of qvpsync-service's status page for the documentation. Runs the browser test of the
# status page, which starts the service on a fresh store with two sites exchanging files through
# it (and a week of history behind them), signs in with headless Chromium and photographs the
# overview at a desktop's width (1280 px) and a phone's (390 px), and one database's page.
# Usage: scripts/screenshot-status.sh [OUTPUT-DIR]   (default: docs/images; needs a built
# build-test, or QVPSYNC_TEST_BUILD_DIR, and Chromium: scripts/install-deps.sh test)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QVPSYNC_TEST_BUILD_DIR:-$root/build-test}"
out="$(mkdir -p "${1:-$root/docs/images}" && cd "${1:-$root/docs/images}" && pwd)"
tests="$build/tests/qvpsync_tests_service"
if [ ! -x "$tests" ]; then
  echo "screenshot-status.sh: $tests is missing; build first (cmake --build $build)" >&2
  exit 1
fi

QVPSYNC_STATUS_SCREENSHOTS="$out" ASAN_OPTIONS=detect_leaks=0 TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8 \
  "$tests" --gtest_filter=TStatusPageTest.BrowserSignsInAndReadsTheRows
ls -l "$out"/status-desktop.png "$out"/status-phone.png "$out"/status-database.png
