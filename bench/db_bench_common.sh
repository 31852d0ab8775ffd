# Shared by the database benchmarks (sourced): arguments, scratch directory, isql, copies of the
# source database and the alternating rounds with their median ratio.
#   bench_init NAME DEFAULT_ROWS "$@"   sets root, build, rounds, rows, qvpsync, password,
#                                       syncuser_password, server, work, source_db
#   isql_as USER PASSWORD DATABASE [isql options...]   statements on stdin
#   copy_source PATH                    a fresh copy of the source database
#   activate_with_partner DATABASE      a new CRM database activated by qvpsync as the primary
#                                       (number 1) of a group that also knows copy number 2
#   make_group PRIMARY COPY             such a primary and a file copy of it that is copy 2
#   elapsed START END                   seconds between two `date +%s.%N` values
#   run_rounds LABEL_A RUN_A LABEL_B RUN_B [CHECK]
#                                       each round runs RUN_A and RUN_B on copies a.fdb and b.fdb
#                                       (alternating which goes first; each prints its seconds),
#                                       then CHECK a.fdb b.fdb when given; prints the times and
#                                       the median ratio A / B

bench_init() {
  local name="$1" default_rows="$2"
  shift 2
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  build="${1:-$root/../build-$name-rel}"
  rounds="${2:-5}"
  rows="${3:-$default_rows}"
  qvpsync="$build/src/qvpsync"
  [ -x "$qvpsync" ] || { echo "${name}_bench.sh: build qvpsync (Release) in $build first" >&2; exit 2; }
  password="${FB_SYSDBA_PASSWORD:-masterkey}"
  syncuser_password="${FB_SYNCUSER_PASSWORD:-$password}"
  server="${FB_HOST:-127.0.0.1}/${FB_PORT:-3050}"
  work="$(mktemp -d "${QVPSYNC_BENCH_DIR:-/var/tmp}/qvpsync-$name.XXXXXX")"
  chmod 777 "$work"
  trap 'rm -rf "$work"' EXIT
  source_db="$work/source.fdb"
}

isql_as() {
  local user="$1" pw="$2" db="$3"
  shift 3
  ISC_USER="$user" ISC_PASSWORD="$pw" isql-fb -q -bail -sqldialect 1 "$@" "$server:$db"
}

copy_source() {
  cp "$source_db" "$1"
  chmod 666 "$1"
}

activate_with_partner() {
  local db="$1" status=0
  "$root/scripts/fixture.sh" create "$db" >/dev/null
  chmod 666 "$db"
  QVPSYNC_DATA_DIR="$work/data-activate" QVPSYNC_EVENTLOG=none "$qvpsync" AUTO SYNCOP:ACTIVATE \
    DBTITLE:MAIN "DBPATH:$db" DBUSERNAME:SYSDBA "DBPASSWORD:$password" >/dev/null 2>&1 || status=$?
  [ "$status" -eq 6 ] || { echo "activation of $db exited $status" >&2; return 1; }
  isql_as SYSDBA "$password" "$db" >/dev/null <<'SQL'
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE VARIABLE IGNORED INTEGER;
BEGIN
  IGNORED = RDB$SET_CONTEXT('USER_TRANSACTION', 'AGENTLOGINNAME', 'SYNCUSER');
  INSERT INTO SYNCDBGUID (AGENCY_LINKNO, SYNCDBGUIDNO, DBGUID, DBTITLE, ISACTIVE, ISPRIMARY, ALLOWSYNCCC, ISQVO)
    VALUES (0, 2, '{BENCH-BRANCH}', 'BRANCH', 'Y', 'N', 'N', 'N');
END^
SET TERM ; ^
COMMIT;
SQL
}

make_group() {
  local primary="$1" copy="$2"
  activate_with_partner "$primary"
  # The copy is taken before anything is logged, so both start from the same rows.
  cp "$primary" "$copy"
  chmod 666 "$copy"
  isql_as SYSDBA "$password" "$copy" <<<"SET GENERATOR SYNCDBGUIDNO_PTR TO 2; COMMIT;"
}

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {print b - a}'; }

run_rounds() {
  local label_a="$1" run_a="$2" label_b="$3" run_b="$4" check="${5:-}" round t_a t_b ratio median
  local ratios=()
  printf '%-6s %12s %12s %8s\n' round "$label_a" "$label_b" ratio
  for ((round = 1; round <= rounds; round++)); do
    copy_source "$work/a.fdb"
    copy_source "$work/b.fdb"
    if ((round % 2)); then
      t_a=$("$run_a" "$work/a.fdb" "$round")
      t_b=$("$run_b" "$work/b.fdb" "$round")
    else
      t_b=$("$run_b" "$work/b.fdb" "$round")
      t_a=$("$run_a" "$work/a.fdb" "$round")
    fi
    [ -z "$check" ] || "$check" "$work/a.fdb" "$work/b.fdb"
    ratio=$(awk -v a="$t_a" -v b="$t_b" 'BEGIN {print a / b}')
    ratios+=("$ratio")
    printf '%-6s %11.2fs %11.2fs %8.2f\n' "$round" "$t_a" "$t_b" "$ratio"
    rm -f "$work/a.fdb" "$work/b.fdb"
  done
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
  printf 'median ratio %s / %s: %.2f\n' "$label_a" "$label_b" "$median"
}
