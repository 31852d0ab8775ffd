#!/usr/bin/env bash
# Builds the source database of the Sync In record benchmark (an activated copy, number 2, that
# receives from the primary) and runs qvpsync_bench_syncin (or $QVPSYNC_SYNCIN_BENCH_PROGRAM) on
# fresh copies of it, ROUNDS times (default 3; the side that goes first alternates) for the
# medians.
#   bench/syncin_bench.sh [BUILD_DIR] [RECORDS] [ROUNDS]
# BUILD_DIR holds a Release build with QVPSYNC_BUILD_BENCH=ON (default build-syncin-rel beside the
# tree). QVPSYNC_BENCH_DIR names the scratch directory (default /var/tmp); it must be reachable by
# the Firebird server's user.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/../build-syncin-rel}"
records="${2:-100000}"
export QVPSYNC_SYNCIN_ROUNDS="${3:-3}"
program="${QVPSYNC_SYNCIN_BENCH_PROGRAM:-qvpsync_bench_syncin}"
bench="$build/bench/$program"
[ -x "$bench" ] || { echo "syncin_bench.sh: build $program in $build first" >&2; exit 2; }
password="${FB_SYSDBA_PASSWORD:-masterkey}"
server="${FB_HOST:-127.0.0.1}/${FB_PORT:-3050}"
work="$(mktemp -d "${QVPSYNC_BENCH_DIR:-/var/tmp}/qvpsync-syncin.XXXXXX")"
chmod 777 "$work"
trap 'rm -rf "$work"' EXIT
"$root/scripts/fixture.sh" create "$work/source.fdb" activated,syncuser >/dev/null
chmod 666 "$work/source.fdb"
ISC_USER=SYSDBA ISC_PASSWORD="$password" isql-fb -q -bail "$server:$work/source.fdb" <<'SQL'
SET GENERATOR SYNCDBGUIDNO_PTR TO 2;
COMMIT;
SQL
"$bench" "$work" "$work/source.fdb" "$records"
