#!/usr/bin/env bash
# Times Sync Activate (AUTO SYNCOP:ACTIVATE) of a populated CRM database against the same stamping
# done by isql-fb as plain statements: one UPDATE per enabled synchronized table with the SET and
# WHERE of the activation's SQL, the identity insert, the inventory update and the generators, in
# one transaction as SYNCUSER. Each round stamps two fresh copies of one populated database, one
# each way, in alternating order; prints every time and the median ratio activation / isql.
#   bench/activate_bench.sh [BUILD_DIR] [ROUNDS] [ROWS]
# BUILD_DIR holds a Release build of qvpsync (default build-activate-rel beside the tree);
# ROWS is the number of rows fixture.sh populate adds (default 200000). QVPSYNC_BENCH_DIR names
# the scratch directory (default /var/tmp); it must be reachable by the Firebird server's user.
set -euo pipefail

# shellcheck source=bench/db_bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/db_bench_common.sh"
bench_init activate 200000 "$@"

echo "creating a database with $rows rows ..."
"$root/scripts/fixture.sh" create "$source_db" >/dev/null
start=$(date +%s.%N)
"$root/scripts/fixture.sh" populate "$source_db" "$rows" >/dev/null
echo "populated in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"

# The stamping as plain statements, built from the catalogue: key columns without AGENCY_LINKNO
# in key order; tables numbered 110 and above get today's date, the others a null time.
keys=$(isql_as SYSDBA "$password" "$source_db" <<'SQL'
SET HEADING OFF;
SELECT TRIM(T.TABLENAME) || ' ' || T.SYNCTABLEIDNO || ' ' || TRIM(S.RDB$FIELD_NAME)
FROM SYNCTABLEID T
JOIN RDB$RELATION_CONSTRAINTS C ON C.RDB$RELATION_NAME = T.TABLENAME AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'
JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME
WHERE T.ENABLED = 'Y' AND T.TABLENAME <> 'AGENCY_VERSCHEDULE' AND S.RDB$FIELD_NAME <> 'AGENCY_LINKNO'
ORDER BY T.SYNCTABLEIDNO, S.RDB$FIELD_POSITION;
SQL
)
script="$work/stamp.sql"
{
  echo "SET AUTODDL OFF;"
  echo "INSERT INTO SYNCDBGUID (SYNCDBGUIDNO, DBGUID, DBTITLE, ISACTIVE, ISPRIMARY, INITCHECKSUM, CCENCRYPTKEYOK, ALLOWSYNCCC, AGENCY_LINKNO) VALUES (1, '01234-20210729120000000-{00000000-0000-0000-0000-000000000000}', 'BENCH', 'Y', 'Y', NULL, 'N', 'Y', 0);"
  awk '
    NF == 3 {
      if ($1 != table) { flush(); table = $1; no = $2; n = 0 }
      key[++n] = $3
    }
    END { flush() }
    function flush(   i, set, where, mod) {
      if (table == "") return
      mod = (no >= 110) ? "CAST('"'"'TODAY'"'"' AS TIMESTAMP)" : "NULL"
      set = "SYNCMODDATETIME=" mod
      where = "(CREATE_DBGUIDNO+0 IS NULL) OR (CREATE_DBGUIDNO+0<>1)"
      for (i = 1; i <= n && i <= 3; i++) {
        set = set ", CREATE_RECNO" i "=" key[i]
        where = where " OR (CREATE_RECNO" i "+0 IS NULL) OR (CREATE_RECNO" i "+0<>" key[i] ")"
      }
      printf "UPDATE %s SET %s, CREATE_DBGUIDNO=1 WHERE AGENCY_LINKNO=0 AND (%s);\n", table, set, where
    }' <<<"$keys"
  echo "UPDATE INVENTORYINSTANCE SET SYNCDBGUID_LINKNO=1 WHERE AGENCY_LINKNO=0 AND ((SYNCDBGUID_LINKNO IS NULL) OR (SYNCDBGUID_LINKNO<>1));"
  echo "SET GENERATOR SYNCDBGUIDNO_PTR TO 1;"
  echo "SET GENERATOR SYNCDBGUIDNO_GEN TO 1;"
  echo "COMMIT;"
} >"$script"
echo "statements: $(grep -c '^UPDATE' "$script") updates"

run_activation() {  # prints wall seconds
  local db="$1" data="$work/data-$2" start end status
  mkdir -p "$data"
  start=$(date +%s.%N)
  set +e
  QVPSYNC_DATA_DIR="$data" QVPSYNC_EVENTLOG=none "$qvpsync" AUTO SYNCOP:ACTIVATE DBTITLE:BENCH \
    "DBPATH:$db" DBUSERNAME:SYSDBA "DBPASSWORD:$password" >/dev/null 2>&1
  status=$?
  set -e
  end=$(date +%s.%N)
  [ "$status" -eq 6 ] || { echo "activate_bench.sh: activation exited $status" >&2; exit 1; }
  elapsed "$start" "$end"
}

run_isql() {  # prints wall seconds
  local db="$1" start end
  start=$(date +%s.%N)
  isql_as SYNCUSER "$syncuser_password" "$db" -role KORDO_USER -i "$script" >/dev/null
  end=$(date +%s.%N)
  elapsed "$start" "$end"
}

# The activation creates SYNCUSER when the server lacks it: one untimed activation first.
copy_source "$work/warmup.fdb"
run_activation "$work/warmup.fdb" warmup >/dev/null
rm -f "$work/warmup.fdb"

stamped() {
  isql_as SYSDBA "$password" "$1" <<<"SET HEADING OFF; SELECT COUNT(*) FROM PROFILE WHERE CREATE_DBGUIDNO = 1;" | tr -d ' \n'
}

same_stamping() {
  [ "$(stamped "$1")" = "$(stamped "$2")" ] ||
    { echo "activate_bench.sh: the two copies were stamped differently" >&2; exit 1; }
}

run_rounds activation run_activation isql run_isql same_stamping
