#!/usr/bin/env bash
# The project's test command: installs what it needs, starts a Firebird server, builds with
# warnings as errors and the address/undefined-behaviour sanitizers, runs every test.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QVPSYNC_TEST_BUILD_DIR:-$root/build-test}"
jobs="$(nproc)"

"$root/scripts/install-deps.sh" test

started_server=0
if ! "$root/scripts/firebird.sh" status >/dev/null 2>&1; then
  "$root/scripts/firebird.sh" start
  started_server=1
fi
# The web-service tests' PostgreSQL: a private cluster on its own port, gone at exit.
pg_dir="/tmp/qvpsync-pg.$$"
QVPSYNC_TEST_POSTGRES_URL="$("$root/scripts/postgres-test.sh" start "$pg_dir" "${QVPSYNC_PG_PORT:-55432}")"
export QVPSYNC_TEST_POSTGRES_URL
cleanup() {
  "$root/scripts/postgres-test.sh" stop "$pg_dir" || true
  if [ "$started_server" = 1 ]; then "$root/scripts/firebird.sh" stop || true; fi
}
trap cleanup EXIT

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DQVPSYNC_WERROR=ON \
  -DQVPSYNC_SANITIZE=ON \
  -DQVPSYNC_BUILD_TESTS=ON \
  -DQVPSYNC_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"

"$root/scripts/check-layering.sh"

export QVPSYNC_REQUIRE_FIREBIRD=1
export QVPSYNC_REQUIRE_POSTGRES=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The Debian packages, built in Release and installed into a clean Debian root, where both
# programs run (QVPSYNC_CHECK_PACKAGES=0 skips).
if [ "${QVPSYNC_CHECK_PACKAGES:-1}" != 0 ]; then
  "$root/scripts/check-packages.sh"
fi

# The stream and sync file readers under libFuzzer (a clang build of their own), each target for
# QVPSYNC_FUZZ_SECONDS (default 60; 0 skips).
fuzz_seconds="${QVPSYNC_FUZZ_SECONDS:-60}"
if [ "$fuzz_seconds" != 0 ]; then
  QVPSYNC_FUZZ_BUILD_DIR="${QVPSYNC_FUZZ_BUILD_DIR:-$root/build-fuzz}" "$root/scripts/fuzz.sh" "$fuzz_seconds"
fi
