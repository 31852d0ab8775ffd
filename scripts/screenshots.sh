#!/usr/bin/env bash
# Pictures of the desktop's screens: makes three databases on the running Firebird server (a
# prepared one, an activated primary with a copy and changes waiting, and the copy with three
# unresolved entries), then runs qvpsync-screenshots under Xvfb, which walks the login, the main
# window in three states, every page of the Sync Out, Sync In, Sync Activate, Initial Sync Out (and
# retry) and Initial Sync In wizards (running Sync Out, Sync In, an Initial Sync Out to a file and
# the Initial Sync In of that file), the Initial Sync Out wizard's task offer, the sibling
# edition's seeding page, the unresolved-log viewer, the task wizard and the task list, once at
# scale 1 and once at scale 2 (QT_SCALE_FACTOR=2, as on a high-DPI screen).
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
# BUILD_DIR holds a build with qvpsync, qvpsync-screenshots and the tools (default build-test);
# OUT_DIR receives OUT_DIR/scale1/*.png and OUT_DIR/scale2/*.png (default /tmp/qvpsync-screens).
# Installs Debian's xvfb with apt-get when xvfb-run is missing (not a CI dependency).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-test}"
out="${2:-/tmp/qvpsync-screens}"
qvpsync="$build/src/qvpsync"
walker="$build/tools/screenshots/qvpsync-screenshots"
[ -x "$qvpsync" ] && [ -x "$walker" ] ||
  { echo "screenshots.sh: build qvpsync and qvpsync-screenshots in $build first" >&2; exit 2; }
if ! command -v xvfb-run >/dev/null; then
  apt-get install -y xvfb >/dev/null
fi
"$root/scripts/firebird.sh" status >/dev/null || { echo "screenshots.sh: start Firebird first (scripts/firebird.sh start)" >&2; exit 2; }

# The group is made as the database benches make theirs: an activated primary with a partner
# (copy 2) and a file copy of it as that copy.
# shellcheck source=bench/db_bench_common.sh
source "$root/bench/db_bench_common.sh"
password="${FB_SYSDBA_PASSWORD:-masterkey}"
server="${FB_HOST:-127.0.0.1}/${FB_PORT:-3050}"
work="$(mktemp -d "${QVPSYNC_SCREENS_DIR:-/var/tmp}/qvpsync-screens.XXXXXX")"
chmod 777 "$work"
trap 'rm -rf "$work"' EXIT
export QVPSYNC_DATA_DIR="$work/data" QVPSYNC_EVENTLOG=none QVPSYNC_CONFIG_DIR="$work/config"
mkdir -p "$work/data" "$work/config"
# The sanitizers of a test build would report the Firebird client's own leftovers at exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

"$root/scripts/fixture.sh" create "$work/prepared.fdb" >/dev/null
chmod 666 "$work/prepared.fdb"
make_group "$work/primary.fdb" "$work/copy.fdb"
# The group's second identity was written without its record identity, which Initial Sync Out
# refuses: it gets the one activation would have given it (as the program, so nothing is logged).
for db in "$work/primary.fdb" "$work/copy.fdb"; do
  isql_as SYSDBA "$password" "$db" >/dev/null <<'SQL'
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE VARIABLE IGNORED INTEGER;
BEGIN
  IGNORED = RDB$SET_CONTEXT('USER_TRANSACTION', 'AGENTLOGINNAME', 'SYNCUSER');
  UPDATE SYNCDBGUID SET CREATE_DBGUIDNO = 1, CREATE_RECNO1 = SYNCDBGUIDNO
    WHERE CREATE_DBGUIDNO IS NULL;
END^
SET TERM ; ^
COMMIT;
SQL
done
# The primary numbers the next copy after the two identities it has.
isql_as SYSDBA "$password" "$work/primary.fdb" <<<"SET GENERATOR SYNCDBGUIDNO_GEN TO 2; COMMIT;"
# Changes at both sites, so that their Sync Outs have something to send.
"$root/scripts/fixture.sh" populate "$work/primary.fdb" 50 >/dev/null
isql_as AGENT1 "${FB_AGENT1_PASSWORD:-agent1pw}" "$work/copy.fdb" -r KORDO_USER >/dev/null <<'SQL'
INSERT INTO PROFILE (PROFILENO, LASTNAME, INTERFACEID) VALUES (900001, 'BRANCH WALK-IN', 'BR-900001');
COMMIT;
SQL
# Three records the copy could not apply yet, for the unresolved-log viewer.
isql_as SYSDBA "$password" "$work/copy.fdb" >/dev/null <<'SQL'
INSERT INTO SYNCUNRESOLVEDLOG (SYNCUNRESOLVEDLOGNO, AGENCY_LINKNO, CREATE_SYNCDBGUID_LINKNO,
  SYNCTABLEID_LINKNO, CREATE_RECNO1, LOGACTION, ACTIONSOURCE_GUID_LINKNO, FROMGUID_LINKNO, STATUS,
  UNRESOLVEDDATETIME, ERRORMSG)
SELECT 900 + N, 0, 1, ST.SYNCTABLEIDNO, 700 + N, 'I', 1, 1, 'A', CURRENT_TIMESTAMP,
  'Could not find in table PROFILE field PROFILENO (CREATE_DBGUIDNO="1" CREATE_RECNO1="9000' || N || '")'
FROM SYNCTABLEID ST
CROSS JOIN (SELECT 1 AS N FROM RDB$DATABASE UNION ALL SELECT 2 FROM RDB$DATABASE
            UNION ALL SELECT 3 FROM RDB$DATABASE) NS
WHERE ST.TABLENAME = 'COMMUNICATION';
COMMIT;
SQL
mkdir -p "$work/sync"
chmod 777 "$work/sync"

for scale in 1 2; do
  mkdir -p "$out/scale$scale"
  rm -f "$out/scale$scale"/*.png "$work/sync"/*
  QT_SCALE_FACTOR="$scale" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 3200x2400x24" \
    "$walker" "$out/scale$scale" "$work/prepared.fdb" "$work/primary.fdb" "$work/copy.fdb" \
    "$work/sync" >"$out/scale$scale/walk.txt"
  echo "screenshots.sh: $(ls "$out/scale$scale"/*.png | wc -l) pictures in $out/scale$scale"
  # The first walk's Sync In took the changes waiting: the second one needs new ones.
  if [ "$scale" = 1 ]; then
    "$root/scripts/fixture.sh" populate "$work/primary.fdb" 10 >/dev/null
    # The copy the first walk seeded never reports back: it leaves the group, so the second walk
    # can seed another.
    isql_as SYSDBA "$password" "$work/primary.fdb" \
      <<<"UPDATE SYNCDBGUID SET ISACTIVE = 'N' WHERE SYNCDBGUIDNO > 2; COMMIT;"
  fi
done
