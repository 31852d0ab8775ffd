#!/usr/bin/env bash
# Crash safety of Sync Out and Sync In through a directory. Two sites (an activated primary and a
# copy made from it) edit between runs: the primary adds a batch of rows of every kind the fixture
# makes (profiles, communications, reservation cards, invoices with bookings and payments, ...),
# both sites insert, update and delete profiles, and both change one shared row. In every trial
# each of the four runs (Sync Out at the primary, Sync In at the copy, Sync Out at the copy, Sync
# In at the primary) is killed with SIGKILL at a random moment and then run again until it ends by
# itself. The database server stays up. The kill moment is drawn evenly over the length of that
# run, taken from the runs of its kind that finished by themselves, so kills land from process
# start to the last rename.
#
# Verdict: every run finished on a later attempt, no run refused a file as out of sequence (exit
# 2, or the refusal in its event record), no file failed to apply (91), no run left an unfinished
# delivery behind, and qvpsync-audit finds the two sites in step. Exit 0 when all hold.
#
#   bench/crash_sync.sh [BUILD_DIR] [TRIALS] [SEED]
# BUILD_DIR holds qvpsync and qvpsync-audit (default build-test); TRIALS defaults to 50; SEED
# makes the kill moments repeatable (default: from the clock). CRASH_ROWS (default 120) is the
# number of rows the primary adds per trial. QVPSYNC_BENCH_DIR names the scratch directory
# (default /var/tmp); the Firebird server's user must reach it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-test}"
trials="${2:-50}"
seed="${3:-$(($(date +%s) % 32768))}"
rows="${CRASH_ROWS:-120}"
qvpsync="$build/src/qvpsync"
audit="$build/tools/audit/qvpsync-audit"
[ -x "$qvpsync" ] && [ -x "$audit" ] || { echo "crash_sync.sh: build qvpsync and qvpsync-audit in $build" >&2; exit 2; }
password="${FB_SYSDBA_PASSWORD:-masterkey}"
agent_password="${FB_AGENT1_PASSWORD:-agent1pw}"
server="${FB_HOST:-127.0.0.1}/${FB_PORT:-3050}"
# Without a server there is nothing to try: 77 tells ctest the test was skipped, unless the
# server is required.
if ! (exec 3<>"/dev/tcp/${FB_HOST:-127.0.0.1}/${FB_PORT:-3050}") 2>/dev/null; then
  echo "crash_sync.sh: no Firebird server on $server (scripts/firebird.sh start)" >&2
  [ "${QVPSYNC_REQUIRE_FIREBIRD:-}" = 1 ] && exit 1
  exit 77
fi
work="$(mktemp -d "${QVPSYNC_BENCH_DIR:-/var/tmp}/qvpsync-crash.XXXXXX")"
chmod 777 "$work"
trap 'rm -rf "$work"' EXIT
export QVPSYNC_DATA_DIR="$work/data"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}"
# Killed runs cannot remove their temporary directories; they stay in the scratch directory.
export TMPDIR="$work/tmp"
mkdir -p "$work/data" "$work/tmp" "$work/to-copy" "$work/to-primary"
RANDOM=$seed

# shellcheck source=bench/db_bench_common.sh
source "$root/bench/db_bench_common.sh"
sql_as() { isql_as "$@" -r KORDO_USER >/dev/null; }  # USER PASSWORD DATABASE, statements on stdin

make_group "$work/primary.fdb" "$work/copy.fdb"

# VERBOSE: every run's event record also holds its information lines (cleaned-up deliveries,
# files already applied).
common=(AUTO DBUSERNAME:SYSDBA "DBPASSWORD:$password" SYNCTRANS:FILE CVOFF VERBOSE)
# The four runs of a trial, by kind: database, then the keys of the run.
declare -A run_db=([out-primary]=primary [in-copy]=copy [out-copy]=copy [in-primary]=primary)
declare -A run_keys=(
  [out-primary]="SYNCOP:OUT TOGUIDNO:2 SYNCOUTDIR:$work/to-copy SYNCOUTFNGEN:USECHLGNO"
  [in-copy]="SYNCOP:IN DIRNAME:$work/to-copy AFTERSYNCIN:DELETEFILE"
  [out-copy]="SYNCOP:OUT TOGUIDNO:1 SYNCOUTDIR:$work/to-primary SYNCOUTFNGEN:USECHLGNO"
  [in-primary]="SYNCOP:IN DIRNAME:$work/to-primary AFTERSYNCIN:DELETEFILE")
kinds=(out-primary in-copy out-copy in-primary)
declare -A length       # seconds a run of the kind takes when it runs through
declare -A kills_in     # kills per kind and quarter of the run: "kind/q"
kills=0 missed=0 unfinished=0 refusals=0 failed_files=0 runs=0

now() { date +%s.%N; }
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", b - a}'; }

# run_once KIND: one run to its end; sets code and took (seconds).
run_once() {
  local kind="$1" start
  start=$(now)
  code=0
  # shellcheck disable=SC2086
  QVPSYNC_EVENTLOG="file:$work/events-$kind.log" "$qvpsync" "${common[@]}" \
    "DBPATH:$work/${run_db[$kind]}.fdb" ${run_keys[$kind]} >/dev/null 2>&1 || code=$?
  took=$(seconds_between "$start" "$(now)")
  runs=$((runs + 1))
}

# finish KIND: runs the kind until it ends by itself (at most five times); remembers its length.
finish() {
  local kind="$1" attempt
  for attempt in 1 2 3 4 5; do
    run_once "$kind"
    [ "$code" -eq 2 ] && refusals=$((refusals + 1))
    case "$code" in
      6)  # did its work: the length of a full run of this kind
        length[$kind]=$(awk -v old="${length[$kind]:-}" -v new="$took" \
          'BEGIN {if (old == "") print new; else printf "%.3f", 0.7 * old + 0.3 * new}')
        return 0 ;;
      1 | 3) return 0 ;;  # nothing new, or an entry waits unresolved
    esac
  done
  echo "crash_sync.sh: $kind did not finish (last exit $code)" >&2
  unfinished=$((unfinished + 1))
}

# crash_and_finish KIND: starts the run, kills it at a moment drawn evenly over its length, then
# finishes it.
crash_and_finish() {
  local kind="$1" delay quarter pid
  delay=$(awk -v m="${length[$kind]}" -v r="$RANDOM" 'BEGIN {printf "%.3f", m * r / 32768}')
  quarter=$(awk -v d="$delay" -v m="${length[$kind]}" 'BEGIN {q = int(4 * d / m); print (q > 3 ? 3 : q)}')
  # shellcheck disable=SC2086
  QVPSYNC_EVENTLOG="file:$work/events-$kind.log" "$qvpsync" "${common[@]}" \
    "DBPATH:$work/${run_db[$kind]}.fdb" ${run_keys[$kind]} >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  if kill -9 "$pid" 2>/dev/null; then
    kills=$((kills + 1))
    kills_in[$kind/$quarter]=$((${kills_in[$kind/$quarter]:-0} + 1))
  else
    missed=$((missed + 1))  # it ended before the moment came
  fi
  wait "$pid" 2>/dev/null || true
  runs=$((runs + 1))
  finish "$kind"
}

edit() {  # edit TRIAL: the users' work of one trial at both sites
  local t="$1"
  "$root/scripts/fixture.sh" populate "$work/primary.fdb" "$rows" >/dev/null
  sql_as AGENT1 "$agent_password" "$work/primary.fdb" <<SQL
INSERT INTO PROFILE (AGENCY_LINKNO, LASTNAME, FIRSTNAME) VALUES (0, 'P$t', 'new');
UPDATE PROFILE SET FIRSTNAME = 'p$t' WHERE LASTNAME = 'P$((t - 1))';
UPDATE PROFILE SET NOTES = 'primary $t' WHERE LASTNAME = 'SHARED';
COMMIT;
SQL
  sql_as AGENT1 "$agent_password" "$work/copy.fdb" <<SQL
INSERT INTO PROFILE (AGENCY_LINKNO, LASTNAME, FIRSTNAME) VALUES (0, 'C$t', 'new');
UPDATE PROFILE SET VISITCOUNT = $t WHERE LASTNAME = 'P$((t - 2))';
DELETE FROM PROFILE WHERE LASTNAME = 'C$((t - 3))';
UPDATE PROFILE SET NOTES = 'copy $t' WHERE LASTNAME = 'SHARED';
COMMIT;
SQL
}

echo "crash_sync.sh: $trials trials, seed $seed, $rows rows per trial at the primary"
# Trial 0 runs through without kills: it brings the shared row to the copy and measures the runs.
sql_as AGENT1 "$agent_password" "$work/primary.fdb" <<<"INSERT INTO PROFILE (AGENCY_LINKNO, LASTNAME) VALUES (0, 'SHARED'); COMMIT;"
edit 0
for kind in "${kinds[@]}"; do finish "$kind"; done
for kind in "${kinds[@]}"; do
  [ -n "${length[$kind]:-}" ] || { echo "crash_sync.sh: $kind did not run through in trial 0" >&2; exit 1; }
done

for ((trial = 1; trial <= trials; trial++)); do
  edit "$trial"
  for kind in "${kinds[@]}"; do crash_and_finish "$kind"; done
done
# Settle: what the primary applied last goes back to the copy.
finish out-primary
finish in-copy

# What the runs themselves reported.
count_in_events() { cat "$work"/events-*.log 2>/dev/null | grep -c "$1" || true; }
refusals=$((refusals + $(count_in_events 'This data file starts at') + $(count_in_events 'Please request sync out to start at')))
failed_files=$(count_in_events 'Error syncing in file')
recovered=$(count_in_events 'Unfinished delivery')
no_new=$(count_in_events 'has no NEW data')
leftovers=$(find "$work/to-copy" "$work/to-primary" -name '.*.pending' | wc -l)

audit_exit=0
"$audit" --user SYSDBA --password "$password" "$work/primary.fdb" "$work/copy.fdb" >"$work/audit.txt" 2>&1 || audit_exit=$?
tail -n 1 "$work/audit.txt"
[ "$audit_exit" -eq 0 ] || head -n 40 "$work/audit.txt"

printf 'kill moments by quarter of the run (1st 2nd 3rd 4th):\n'
for kind in "${kinds[@]}"; do
  printf '  %-12s %3d %3d %3d %3d   (run length %.2fs)\n' "$kind" "${kills_in[$kind/0]:-0}" \
    "${kills_in[$kind/1]:-0}" "${kills_in[$kind/2]:-0}" "${kills_in[$kind/3]:-0}" "${length[$kind]}"
done
echo "trials=$trials seed=$seed runs=$runs kills=$kills missed=$missed unfinished=$unfinished" \
  "refusals=$refusals failed_files=$failed_files no_new_data=$no_new deliveries_cleaned=$recovered" \
  "pending_left=$leftovers audit_exit=$audit_exit"
[ "$audit_exit" -eq 0 ] && [ "$refusals" -eq 0 ] && [ "$unfinished" -eq 0 ] && [ "$failed_files" -eq 0 ] &&
  [ "$leftovers" -eq 0 ]
