#!/usr/bin/env bash
# A full round trip of ROWS changed rows through a directory, side by side with its floor: Sync
# Out at an activated primary to its copy plus Sync In at the copy (two runs of qvpsync, timed
# from the start of the first to the exit of the second), against qvpsync_bench_roundtrip copying
# the same rows with a plain select per table at the primary and prepared inserts at the copy
# (only its copying is timed, not its start or planning). The rows are what fixture.sh populate
# adds as a CRM user: profiles with memos and blobs, communications, reservation cards, invoices
# with bookings and payments, link tables. Each round works on fresh copies of one primary and
# copy pair, the two ways in alternating order; after each round qvpsync-audit must find the
# synced pair in step. Prints every time and the median ratio qvpsync / raw.
#   bench/roundtrip_sync.sh [BUILD_DIR] [ROUNDS] [ROWS]
# BUILD_DIR holds a Release build with QVPSYNC_BUILD_BENCH=ON (default build-roundtrip-rel beside
# the tree); ROUNDS defaults to 5, ROWS to 100000. QVPSYNC_BENCH_DIR names the scratch directory
# (default /var/tmp); the Firebird server's user must reach it. QVPSYNC_BENCH_SYNCIN_KEYS adds
# keys to the Sync In command line (e.g. "VPKCACHESIZE:1000000"). Each round's Sync Out and Sync In
# times are printed at the end.
set -euo pipefail

# shellcheck source=bench/db_bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/db_bench_common.sh"
bench_init roundtrip 100000 "$@"
raw="$build/bench/qvpsync_bench_roundtrip"
audit="$build/tools/audit/qvpsync-audit"
[ -x "$raw" ] && [ -x "$audit" ] ||
  { echo "roundtrip_sync.sh: build qvpsync_bench_roundtrip and qvpsync-audit in $build" >&2; exit 2; }
export QVPSYNC_EVENTLOG=none
export QVPSYNC_DATA_DIR="$work/data"
mkdir -p "$work/data"

echo "creating a primary and its copy, $rows rows changed at the primary ..."
make_group "$source_db" "$work/source-copy.fdb"
"$root/scripts/fixture.sh" populate "$source_db" "$rows" >/dev/null
isql_as SYSDBA "$password" "$source_db" <<<"SELECT COUNT(*) AS CHANGE_LOG_ROWS FROM SYNCCHANGELOG;"

receiver_of() { echo "${1%.fdb}-copy.fdb"; }

sync_trip() {  # sync_trip PRIMARY ROUND: prints wall seconds
  local primary="$1" copy dir start middle end code
  copy=$(receiver_of "$primary")
  cp "$work/source-copy.fdb" "$copy"
  chmod 666 "$copy"
  dir="$work/files-$2"
  mkdir -p "$dir"
  start=$(date +%s.%N)
  code=0
  "$qvpsync" AUTO SYNCOP:OUT TOGUIDNO:2 CVOFF "SYNCOUTDIR:$dir" "DBPATH:$primary" DBUSERNAME:SYSDBA \
    "DBPASSWORD:$password" >"$work/out-$2.txt" 2>&1 || code=$?
  [ "$code" -eq 6 ] || { echo "roundtrip_sync.sh: Sync Out exited $code" >&2; tail -5 "$work/out-$2.txt" >&2; exit 1; }
  middle=$(date +%s.%N)
  # shellcheck disable=SC2086 # the extra keys are words of their own
  "$qvpsync" AUTO SYNCOP:IN CVOFF "DIRNAME:$dir" AFTERSYNCIN:DELETEFILE "DBPATH:$copy" DBUSERNAME:SYSDBA \
    "DBPASSWORD:$password" ${QVPSYNC_BENCH_SYNCIN_KEYS:-} >"$work/in-$2.txt" 2>&1 || code=$?
  end=$(date +%s.%N)
  [ "$code" -eq 6 ] || { echo "roundtrip_sync.sh: Sync In exited $code" >&2; tail -5 "$work/in-$2.txt" >&2; exit 1; }
  echo "round $2: Sync Out $(elapsed "$start" "$middle") s, Sync In $(elapsed "$middle" "$end") s" >"$work/split-$2.txt"
  elapsed "$start" "$end"
}

raw_trip() {  # raw_trip PRIMARY ROUND: prints the copying's seconds
  local primary="$1" copy result
  copy=$(receiver_of "$primary")
  cp "$work/source-copy.fdb" "$copy"
  chmod 666 "$copy"
  result=$("$raw" "$primary" "$copy" 0)
  echo "$result" >"$work/raw-$2.txt"
  echo "${result##*seconds=}"
}

synced_in_step() {  # CHECK of run_rounds: a.fdb went through qvpsync
  "$audit" --user SYSDBA --password "$password" "$1" "$(receiver_of "$1")" >"$work/audit.txt" 2>&1 ||
    { echo "roundtrip_sync.sh: the sites are not in step after the round trip" >&2; tail -20 "$work/audit.txt" >&2; exit 1; }
  rm -f "$(receiver_of "$1")" "$(receiver_of "$2")"
}

run_rounds qvpsync sync_trip raw raw_trip synced_in_step
cat "$work"/split-*.txt
cat "$work"/raw-1.txt
