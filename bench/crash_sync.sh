#!/usr/bin/env bash
# Crash safety of Sync Out and Sync In through a directory: two sites (an activated primary and a
# copy made from it) edit at once while every Sync Out and Sync In is killed with SIGKILL at a
# random moment and then run again until it finishes. Afterwards the sites must be in step
# (qvpsync-audit) and no run may have refused a file as out of sequence (exit 2).
#   bench/crash_sync.sh [BUILD_DIR] [TRIALS] [MAX_KILL_DELAY_SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-test}"
trials="${2:-50}"
max_delay="${3:-1.2}"
qvpsync="$build/src/qvpsync"
audit="$build/tools/audit/qvpsync-audit"
[ -x "$qvpsync" ] && [ -x "$audit" ] || { echo "crash_sync.sh: build qvpsync and qvpsync-audit in $build" >&2; exit 2; }
password="${FB_SYSDBA_PASSWORD:-masterkey}"
agent_password="${FB_AGENT1_PASSWORD:-agent1pw}"
server="${FB_HOST:-127.0.0.1}/${FB_PORT:-3050}"
work="$(mktemp -d "${QVPSYNC_BENCH_DIR:-/var/tmp}/qvpsync-crash.XXXXXX")"
chmod 777 "$work"
trap 'rm -rf "$work"' EXIT
export QVPSYNC_DATA_DIR="$work/data"
mkdir -p "$work/data" "$work/to-copy" "$work/to-primary"

sql_as() {  # USER PASSWORD DATABASE, statements on stdin
  ISC_USER="$1" ISC_PASSWORD="$2" isql-fb -q -bail -sqldialect 1 -r KORDO_USER "$server:$3" >/dev/null
}

"$root/scripts/fixture.sh" create "$work/primary.fdb" activated >/dev/null
sql_as SYSDBA "$password" "$work/primary.fdb" <<<"DELETE FROM SYNCIMPHISTORY; COMMIT;"
cp "$work/primary.fdb" "$work/copy.fdb"
chmod 666 "$work/copy.fdb"
sql_as SYSDBA "$password" "$work/copy.fdb" <<<"SET GENERATOR SYNCDBGUIDNO_PTR TO 2; COMMIT;"

common=(AUTO DBUSERNAME:SYSDBA "DBPASSWORD:$password" SYNCTRANS:FILE CVOFF)
out_args() { echo "SYNCOP:OUT DBPATH:$1 TOGUIDNO:$2 SYNCOUTDIR:$3 SYNCOUTFNGEN:USECHLGNO"; }
in_args() { echo "SYNCOP:IN DBPATH:$1 DIRNAME:$2 AFTERSYNCIN:DELETEFILE"; }

kills=0
refusals=0
# Runs the operation once with a kill at a random moment, then again until it ends by itself.
crash_and_finish() {
  local delay
  delay=$(awk -v m="$max_delay" -v r="$RANDOM" 'BEGIN {printf "%.3f", m * r / 32768}')
  # shellcheck disable=SC2046
  "$qvpsync" "${common[@]}" $("$@") >/dev/null 2>&1 &
  local pid=$!
  sleep "$delay"
  if kill -9 "$pid" 2>/dev/null; then kills=$((kills + 1)); fi
  wait "$pid" 2>/dev/null || true
  local code attempt
  for attempt in 1 2 3 4 5; do
    code=0
    # shellcheck disable=SC2046
    "$qvpsync" "${common[@]}" $("$@") >/dev/null 2>&1 || code=$?
    [ "$code" -eq 2 ] && refusals=$((refusals + 1))
    case "$code" in 0 | 1 | 3 | 6) return 0 ;; esac
  done
  echo "crash_sync.sh: $* did not finish (last exit $code)" >&2
}

next=1000
for ((trial = 1; trial <= trials; trial++)); do
  next=$((next + 1))
  sql_as AGENT1 "$agent_password" "$work/primary.fdb" <<SQL
INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES ($next, 'P$trial'); COMMIT;
UPDATE PROFILE SET FIRSTNAME='p$trial' WHERE PROFILENO=$((next - 1)); COMMIT;
SQL
  sql_as AGENT1 "$agent_password" "$work/copy.fdb" <<SQL
INSERT INTO PROFILE (PROFILENO, LASTNAME) VALUES ($((next + 100000)), 'C$trial'); COMMIT;
SQL
  crash_and_finish out_args "$work/primary.fdb" 2 "$work/to-copy"
  crash_and_finish in_args "$work/copy.fdb" "$work/to-copy"
  crash_and_finish out_args "$work/copy.fdb" 1 "$work/to-primary"
  crash_and_finish in_args "$work/primary.fdb" "$work/to-primary"
done
# Settle: what the primary applied last goes back to the copy.
"$qvpsync" "${common[@]}" $(out_args "$work/primary.fdb" 2 "$work/to-copy") >/dev/null 2>&1 || true
"$qvpsync" "${common[@]}" $(in_args "$work/copy.fdb" "$work/to-copy") >/dev/null 2>&1 || true

result=0
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}"
"$audit" --user SYSDBA --password "$password" "$work/primary.fdb" "$work/copy.fdb" || result=$?
echo "trials=$trials kills=$kills refusals=$refusals audit_exit=$result"
[ "$result" -eq 0 ] && [ "$refusals" -eq 0 ]
