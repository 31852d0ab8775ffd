#!/usr/bin/env bash
# The desktop's responsiveness during a long run: a Sync In of ROWS changed rows run from the Sync
# In wizard (qvpsync_bench_wizard, offscreen, with a 10 ms timer on the GUI thread) beside the same
# Sync In from the command line (qvpsync AUTO SYNCOP:IN), each round on fresh copies of one copy
# database, in alternating order. Prints per round both times and the wizard's longest gap between
# two ticks of the timer, then the median ratio wizard / command line and the longest gap seen.
# After each round qvpsync-audit must find the two copies in step (both applied the same file).
# Goals: the longest gap under 50 ms; the wizard at most 1.05 times as long as the command line.
#   bench/wizard_syncin.sh [BUILD_DIR] [ROUNDS] [ROWS]
# BUILD_DIR holds a Release build with qvpsync, qvpsync_bench_wizard and qvpsync-audit (default
# build-wizard-rel beside the tree); ROUNDS defaults to 3, ROWS to 100000. QVPSYNC_BENCH_DIR names
# the scratch directory (default /var/tmp); the Firebird server's user must reach it.
set -euo pipefail

# shellcheck source=bench/db_bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/db_bench_common.sh"
bench_init wizard 100000 "${1:-}" "${2:-3}" "${3:-}"
wizard="$build/bench/qvpsync_bench_wizard"
audit="$build/tools/audit/qvpsync-audit"
[ -x "$wizard" ] && [ -x "$audit" ] ||
  { echo "wizard_syncin.sh: build qvpsync_bench_wizard and qvpsync-audit in $build" >&2; exit 2; }
export QVPSYNC_EVENTLOG=none
export QVPSYNC_DATA_DIR="$work/data"
export QVPSYNC_CONFIG_DIR="$work/config"
mkdir -p "$work/data" "$work/config" "$work/files"
chmod 777 "$work/files"

echo "creating a primary and its copy, $rows rows changed at the primary, one Sync Out ..."
make_group "$source_db" "$work/copy.fdb"
"$root/scripts/fixture.sh" populate "$source_db" "$rows" >/dev/null
status=0
"$qvpsync" AUTO SYNCOP:OUT TOGUIDNO:2 CVOFF "SYNCOUTDIR:$work/files" "DBPATH:$source_db" \
  DBUSERNAME:SYSDBA "DBPASSWORD:$password" >"$work/out.txt" 2>&1 || status=$?
[ "$status" -eq 6 ] || { echo "wizard_syncin.sh: Sync Out exited $status" >&2; tail -5 "$work/out.txt" >&2; exit 1; }
ls -l "$work/files"
# The rounds start from the copy, before its Sync In.
source_db="$work/copy.fdb"

wizard_in() {  # wizard_in COPY ROUND: prints the run's seconds, keeps the longest tick gap
  local result
  result=$("$wizard" "$1" "$work/files" 2>"$work/wizard-$2.err") ||
    { echo "wizard_syncin.sh: the wizard's run failed" >&2; cat "$work/wizard-$2.err" >&2; exit 1; }
  case "$result" in *" exit=6") ;; *) echo "wizard_syncin.sh: $result" >&2; exit 1 ;; esac
  echo "$result" >>"$work/wizard.txt"
  result="${result#wizard_seconds=}"
  echo "${result%% *}"
}

cmdline_in() {  # cmdline_in COPY ROUND: prints wall seconds
  local start end code=0
  start=$(date +%s.%N)
  "$qvpsync" AUTO SYNCOP:IN CVOFF "DIRNAME:$work/files" "DBPATH:$1" DBUSERNAME:SYSDBA \
    "DBPASSWORD:$password" >"$work/in-$2.txt" 2>&1 || code=$?
  end=$(date +%s.%N)
  [ "$code" -eq 6 ] || { echo "wizard_syncin.sh: Sync In exited $code" >&2; tail -5 "$work/in-$2.txt" >&2; exit 1; }
  elapsed "$start" "$end"
}

in_step() {  # CHECK of run_rounds
  "$audit" --user SYSDBA --password "$password" "$1" "$2" >"$work/audit.txt" 2>&1 ||
    { echo "wizard_syncin.sh: the two copies differ after the round" >&2; tail -20 "$work/audit.txt" >&2; exit 1; }
}

run_rounds wizard wizard_in cmdline cmdline_in in_step
cat "$work/wizard.txt"
awk '{ for (i = 1; i <= NF; ++i) { split($i, kv, "=");
         if (kv[1] == "longest_tick_gap_ms" && kv[2] > run) run = kv[2];
         if (kv[1] == "idle_longest_tick_gap_ms" && kv[2] > idle) idle = kv[2] } }
     END { printf "longest gap between two ticks of the 10 ms timer: %d ms during the runs, %d ms with nothing running\n", run, idle }' "$work/wizard.txt"
