#!/usr/bin/env bash
# The project's run command: installs what it needs, builds a release binary, starts a Firebird
# server, creates a primary CRM database and builds a group of two from it: activation, then a
# copy seeded by Initial Sync Out and brought up by Initial Sync In.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QVPSYNC_DEMO_BUILD_DIR:-$root/build-release}"
work="${QVPSYNC_DEMO_DIR:-/var/tmp/qvpsync-demo}"

step() { printf '\n== %s\n' "$*"; }

step "Installing packages"
"$root/scripts/install-deps.sh" all

step "Building the release binary"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQVPSYNC_BUILD_TESTS=OFF -DQVPSYNC_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target qvpsync
qvpsync="$build/src/qvpsync"

step "Starting the Firebird server"
"$root/scripts/firebird.sh" start

step "Creating the primary database"
mkdir -p "$work"
chown firebird:firebird "$work" 2>/dev/null || chmod 777 "$work"
primary="$work/primary.fdb"
rm -f "$primary"
"$root/scripts/fixture.sh" create "$primary"
"$root/scripts/fixture.sh" populate "$primary" 200
echo "primary database: $primary"

step "What the program can do today"
"$qvpsync" --help | head -n 20
echo "... (qvpsync --help prints the whole key list and exit-code table)"

step "Sync activation: the database becomes the primary of a new group"
events="$work/events.log"
data="$work/data"   # this machine's data folder (check values, metadata cache, run locks)
rm -rf "$events" "$data"
mkdir -p "$data"
set +e
QVPSYNC_DATA_DIR="$data" QVPSYNC_EVENTLOG="file:$events" "$qvpsync" AUTO SYNCOP:ACTIVATE \
  "DBTITLE: Head Office " "DBPATH:$primary" DBUSERNAME:SYSDBA \
  "DBPASSWORD:${FB_SYSDBA_PASSWORD:-masterkey}" VERBOSE LOGSTATUS
status=$?
set -e
echo "exit status: $status (6: success)"
echo
echo "rows stamped per table (from the run's status lines):"
awk '/Status: Activating / { sub(/.*Status: Activating /, ""); sub(/ @ .*/, ""); table = $0 }
     /row\(s\) activated\./ { sub(/.*Status: /, ""); n = $1; total += n;
                              printf "  %-22s %7d\n", table, n }
     END { printf "  %-22s %7d\n", "total", total }' "$events"
echo
echo "identity row and generators:"
printf '%s\n' "SET LIST ON;" \
  "SELECT SYNCDBGUIDNO, DBTITLE, ISACTIVE, ISPRIMARY, DBGUID FROM SYNCDBGUID;" \
  "SELECT GEN_ID(SYNCDBGUIDNO_PTR, 0) AS MY_NUMBER, GEN_ID(SYNCDBGUIDNO_GEN, 0) AS LAST_NUMBER FROM RDB\$DATABASE;" \
  "SELECT FIELDSTRVALUE AS CHECK_VALUE FROM KORDO_SETTINGS WHERE FIELDNO = 50;" |
  ISC_USER=SYSDBA ISC_PASSWORD="${FB_SYSDBA_PASSWORD:-masterkey}" isql-fb -q \
    "${FB_HOST:-127.0.0.1}/${FB_PORT:-3050}:$primary"
echo "check-value file of this machine:"
ls -1 "$data/KORDO/SYNCCHECKVAL" 2>/dev/null || echo "  none"
echo
echo "errors and warnings of the run:"
grep -A2 -E '\*\*\*\* (ERROR|WARNING)' "$events" || echo "  none"

echo
if [ "$status" -ne 6 ]; then
  echo "demo failed: the activation ended with $status instead of 6" >&2
  exit 1
fi

isql_rows() {  # isql_rows DATABASE STATEMENT...: runs the statements as SYSDBA, list output
  local db="$1"; shift
  printf '%s\n' "SET LIST ON;" "$@" |
    ISC_USER=SYSDBA ISC_PASSWORD="${FB_SYSDBA_PASSWORD:-masterkey}" isql-fb -q \
      "${FB_HOST:-127.0.0.1}/${FB_PORT:-3050}:$db"
}

step "Initial Sync Out: the primary seeds a copy called Branch"
out="$work/out"
rm -rf "$out"
mkdir -p "$out"
set +e
QVPSYNC_DATA_DIR="$data" QVPSYNC_EVENTLOG="file:$work/events-iso.log" "$qvpsync" AUTO \
  SYNCOP:INITSYNCOUT DBTITLE:Branch "ISOFNAME:$out/branch.tis" "DBPATH:$primary" DBUSERNAME:SYSDBA \
  "DBPASSWORD:${FB_SYSDBA_PASSWORD:-masterkey}"
status=$?
set -e
echo "exit status: $status (6: success)"
ls -l "$out"
echo "settings carried in the file's comment:"
unzip -z "$out/branch.tis" | tail -n +2 | sed 's/^/  /'
if [ "$status" -ne 6 ]; then
  echo "demo failed: Initial Sync Out ended with $status instead of 6" >&2
  exit 1
fi

step "Initial Sync In: the other site restores the file as its own copy"
copy="$work/branch.fdb"
site="$work/branch-data"   # the other machine's data folder
rm -rf "$site"
mkdir -p "$site"
if [ -f "$copy" ]; then
  isql_rows "$copy" "DROP DATABASE;" >/dev/null 2>&1 || rm -f "$copy"
fi
set +e
QVPSYNC_DATA_DIR="$site" QVPSYNC_EVENTLOG="file:$work/events-isi.log" "$qvpsync" AUTO \
  SYNCOP:INITSYNCIN "FILENAME:$out/branch.tis" "DBPATH:$copy" DBUSERNAME:SYSDBA \
  "DBPASSWORD:${FB_SYSDBA_PASSWORD:-masterkey}"
status=$?
set -e
echo "exit status: $status (6: success)"
echo "the group as the copy sees it (its own number is SYNCDBGUIDNO_PTR):"
isql_rows "$copy" "SELECT SYNCDBGUIDNO, DBTITLE, ISACTIVE, ISPRIMARY FROM SYNCDBGUID;" \
  "SELECT GEN_ID(SYNCDBGUIDNO_PTR, 0) AS MY_NUMBER FROM RDB\$DATABASE;" \
  "SELECT IMPTYPE, REMOTE_SYNCDBGUID_LINKNO, REMOTE_END_SYNCCHANGELOGNO FROM SYNCIMPHISTORY;"
if [ "$status" -ne 6 ]; then
  echo "demo failed: Initial Sync In ended with $status instead of 6" >&2
  exit 1
fi
echo "demo finished: a group of two, the primary $primary and its copy $copy"
