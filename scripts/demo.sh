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
cmake --build "$build" -j "$(nproc)" --target qvpsync qvpsync-audit
qvpsync="$build/src/qvpsync"
audit="$build/tools/audit/qvpsync-audit"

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

password="${FB_SYSDBA_PASSWORD:-masterkey}"
agent() {  # agent DATABASE: statements on stdin, run as the CRM user, like a user's own work
  ISC_USER=AGENT1 ISC_PASSWORD="${FB_AGENT1_PASSWORD:-agent1pw}" isql-fb -q -bail -sqldialect 1 \
    -r KORDO_USER "${FB_HOST:-127.0.0.1}/${FB_PORT:-3050}:$1"
}
# run_op NAME DATA_DIR KEYS...: one unattended run at one site; stops the demo unless it succeeds.
run_op() {
  local name="$1" dir="$2" status
  shift 2
  set +e
  QVPSYNC_DATA_DIR="$dir" QVPSYNC_EVENTLOG="file:$work/events-sync.log" "$qvpsync" AUTO \
    DBUSERNAME:SYSDBA "DBPASSWORD:$password" SYNCTRANS:FILE "$@"
  status=$?
  set -e
  echo "$name: exit status $status (6: success)"
  if [ "$status" -ne 6 ]; then
    echo "demo failed: $name ended with $status instead of 6" >&2
    grep -A2 -E '\*\*\*\* (ERROR|WARNING)' "$work/events-sync.log" | tail -n 20 >&2 || true
    exit 1
  fi
}
show_profiles() {  # show_profiles DATABASE: the rows the demo edits
  printf '%s\n' "SELECT CAST(LASTNAME AS VARCHAR(18)) AS LASTNAME, CAST(FIRSTNAME AS VARCHAR(22)) AS FIRSTNAME,
    VISITCOUNT, CAST(CREATE_DBGUIDNO || '/' || CREATE_RECNO1 AS VARCHAR(12)) AS IDENTITY FROM PROFILE
    WHERE LASTNAME STARTING WITH 'DEMO' OR FIRSTNAME STARTING WITH 'Edited' ORDER BY LASTNAME;" |
    ISC_USER=SYSDBA ISC_PASSWORD="$password" isql-fb -q -ch UTF8 \
      "${FB_HOST:-127.0.0.1}/${FB_PORT:-3050}:$1" | awk 'NF' | sed 's/^/  /'
}

# Each site numbers its own invoices: Initial Sync In clears the branch's invoice counters on
# purpose, so they are no difference to report.
audit_args=(--user SYSDBA --password "$password"
  --ignore BRANCH.QVPINVOICENEXTNO,BRANCH.QVPREFUNDINVOICENEXTNO,BRANCH.VOUCHERINVOICENEXTNO)

step "Users edit at both sites"
primary_no=$(isql_rows "$primary" "SELECT GEN_ID(SYNCDBGUIDNO_PTR, 0) AS N FROM RDB\$DATABASE;" | awk '/^N / {print $2}')
copy_no=$(isql_rows "$copy" "SELECT GEN_ID(SYNCDBGUIDNO_PTR, 0) AS N FROM RDB\$DATABASE;" | awk '/^N / {print $2}')
picked=$(isql_rows "$primary" "SELECT FIRST 2 SKIP 10 PROFILENO FROM PROFILE ORDER BY PROFILENO;" |
  awk '/^PROFILENO / {print $2}' | tr '\n' ' ')
read -r edited visited <<<"$picked"
# A profile that no reservation, invoice, payment or travel companion needs: its communications and
# other own rows go with it.
deleted=$(isql_rows "$primary" "SELECT FIRST 1 SKIP 20 P.PROFILENO FROM PROFILE P
  WHERE NOT EXISTS (SELECT 1 FROM RESCARD R WHERE R.PROFILE_LINKNO = P.PROFILENO)
    AND NOT EXISTS (SELECT 1 FROM INVOICE I WHERE I.PROFILE_LINKNO = P.PROFILENO)
    AND NOT EXISTS (SELECT 1 FROM PAYMENT Y WHERE Y.PROFILE_LINKNO = P.PROFILENO)
    AND NOT EXISTS (SELECT 1 FROM AGENTBKG A WHERE A.PROFILE_LINKNO = P.PROFILENO)
    AND NOT EXISTS (SELECT 1 FROM PROFILEPASSENGER C WHERE C.PASSENGER_LINKNO = P.PROFILENO)
  ORDER BY P.PROFILENO;" | awk '/^PROFILENO / {print $2}')
agent "$primary" <<SQL
INSERT INTO PROFILE (AGENCY_LINKNO, LASTNAME, FIRSTNAME, NOTES) VALUES (0, 'DEMO HEAD OFFICE', 'Hanna', 'Booked at the head office');
UPDATE PROFILE SET FIRSTNAME = 'Edited at head office' WHERE PROFILENO = $edited;
DELETE FROM PROFILE WHERE PROFILENO = $deleted;
COMMIT;
SQL
agent "$copy" <<SQL
INSERT INTO PROFILE (AGENCY_LINKNO, LASTNAME, FIRSTNAME, VISITCOUNT) VALUES (0, 'DEMO BRANCH', 'Bruno', 3);
UPDATE PROFILE SET FIRSTNAME = 'Edited at branch', VISITCOUNT = 42 WHERE PROFILENO = $visited;
COMMIT;
SQL
echo "head office: a new profile, profile $edited renamed, profile $deleted deleted"
echo "branch:      a new profile, profile $visited renamed and visited 42 times"
echo "before the exchange, qvpsync-audit sees:"
"$audit" "${audit_args[@]}" "$primary" "$copy" | tail -n 1 || true

step "Sync Out at each site, Sync In at the other, through two shared directories"
to_branch="$work/to-branch"
to_head="$work/to-head-office"
rm -rf "$to_branch" "$to_head"
mkdir -p "$to_branch" "$to_head"
chmod 777 "$to_branch" "$to_head"
run_op "Sync Out at the head office" "$data" SYNCOP:OUT "DBPATH:$primary" "TOGUIDNO:$copy_no" \
  "SYNCOUTDIR:$to_branch"
run_op "Sync Out at the branch" "$site" SYNCOP:OUT "DBPATH:$copy" "TOGUIDNO:$primary_no" \
  "SYNCOUTDIR:$to_head"
ls -1 "$to_branch" "$to_head"
run_op "Sync In at the branch" "$site" SYNCOP:IN "DBPATH:$copy" "DIRNAME:$to_branch" \
  AFTERSYNCIN:DELETEFILE
run_op "Sync In at the head office" "$data" SYNCOP:IN "DBPATH:$primary" "DIRNAME:$to_head" \
  AFTERSYNCIN:DELETEFILE
echo "the edited profiles at the head office:"
show_profiles "$primary"
echo "and at the branch:"
show_profiles "$copy"

step "Is the group in step?"
set +e
"$audit" "${audit_args[@]}" "$primary" "$copy"
status=$?
set -e
if [ "$status" -ne 0 ]; then
  echo "demo failed: qvpsync-audit found the sites out of step (exit $status)" >&2
  exit 1
fi
echo "demo finished: the primary $primary and its copy $copy, kept in step through $work"
