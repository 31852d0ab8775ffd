#!/usr/bin/env bash
# Peak memory of Sync Out and Sync In against the size of the sync stream. For each size an
# activated primary gets enough changed rows (fixture.sh populate: every kind of row the fixture
# makes, memos and blobs included, and a photo of PHOTO_KIB KiB, default 16, in every profile, so
# that a stream of 1000 MiB takes about 200,000 rows rather than five million) for a stream of
# about that many MiB; Sync Out to its copy and Sync In at the copy each run under /usr/bin/time,
# which reports the peak resident set. The stream buffer bound is the default (16 MiB); the goal
# is a peak below that plus 64 MiB, the same at every size. The rows per MiB come from a small
# calibration run first.
#   bench/memory_sync.sh [BUILD_DIR] [MIB...]
# BUILD_DIR holds a Release build of qvpsync (default build-memory-rel beside the tree); sizes
# default to 100 and 1000. QVPSYNC_BENCH_DIR names the scratch directory (default /var/tmp); the
# Firebird server's user must reach it, and a 1000 MiB stream needs a few GiB there.
# QVPSYNC_BENCH_SYNCIN_KEYS adds keys to the Sync In command line: Sync In keeps up to
# VPKCACHESIZE identities (default 100000) in memory, so its peak grows until that many records
# went through; "VPKCACHESIZE:1000" shows the rest of its memory alone.
set -euo pipefail

# shellcheck source=bench/db_bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/db_bench_common.sh"
bench_init memory 0 "${1:-}"
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000)
export QVPSYNC_EVENTLOG=none
buffer_mib=16
calibration_rows=5000
chunk_rows=250000  # rows per populate call: keeps each of its transactions moderate
photo_kib="${PHOTO_KIB:-16}"

# add_photos DATABASE: every profile without a photo gets one, set the way the program sets rows
# (no change-log row of its own: the profile's logged insert sends it along).
add_photos() {
  isql_as SYSDBA "$password" "$1" >/dev/null <<SQL
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE VARIABLE IGNORED INTEGER;
DECLARE VARIABLE PHOTO BLOB SUB_TYPE 0;
DECLARE VARIABLE I INTEGER = 0;
BEGIN
  IGNORED = RDB\$SET_CONTEXT('USER_TRANSACTION', 'AGENTLOGINNAME', 'SYNCUSER');
  PHOTO = CAST('' AS BLOB SUB_TYPE 0);
  WHILE (I < $photo_kib) DO
  BEGIN
    PHOTO = PHOTO || CAST(LPAD('', 1024, 'JFIF') AS BLOB SUB_TYPE 0);
    I = I + 1;
  END
  UPDATE PROFILE SET PHOTO = :PHOTO WHERE PHOTO IS NULL;
END^
SET TERM ; ^
COMMIT;
SQL
}

# populate_rows DATABASE N: adds N rows in chunks.
populate_rows() {
  local db="$1" left="$2" n
  while [ "$left" -gt 0 ]; do
    n=$((left < chunk_rows ? left : chunk_rows))
    "$root/scripts/fixture.sh" populate "$db" "$n" >/dev/null
    left=$((left - n))
  done
}

# measured NAME LOG -- COMMAND...: runs the command under /usr/bin/time; fails unless it exits 6;
# prints its peak resident set in KiB.
measured() {
  local name="$1" log="$2" code=0
  shift 3
  /usr/bin/time -v -o "$log.time" "$@" >"$log" 2>&1 || code=$?
  [ "$code" -eq 6 ] || { echo "memory_sync.sh: $name exited $code" >&2; tail -5 "$log" >&2; exit 1; }
  sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$log.time"
}

# stream_bytes FILE: the size of the stream inside a sync file.
stream_bytes() { unzip -l "$1" | awk '/^-----/ {getline; print $1; exit}'; }

# trip TAG ROWS: a new group, ROWS changed rows, Sync Out and Sync In measured; prints
# "stream_bytes out_kib in_kib seconds_out seconds_in".
trip() {
  local tag="$1" n="$2" primary="$work/$1.fdb" copy="$work/$1-copy.fdb" dir="$work/files-$1"
  local out_kib in_kib file bytes t0 t1 t2
  make_group "$primary" "$copy"
  populate_rows "$primary" "$n"
  add_photos "$primary"
  mkdir -p "$dir" "$work/data-$tag"
  t0=$(date +%s.%N)
  out_kib=$(measured "Sync Out" "$work/out-$tag.txt" -- env QVPSYNC_DATA_DIR="$work/data-$tag" "$qvpsync" AUTO \
    SYNCOP:OUT TOGUIDNO:2 CVOFF "SYNCOUTDIR:$dir" "DBPATH:$primary" DBUSERNAME:SYSDBA "DBPASSWORD:$password")
  t1=$(date +%s.%N)
  file=$(find "$dir" -name '*.tsf' | head -n 1)
  bytes=$(stream_bytes "$file")
  # shellcheck disable=SC2086 # the extra keys are words of their own
  in_kib=$(measured "Sync In" "$work/in-$tag.txt" -- env QVPSYNC_DATA_DIR="$work/data-$tag" "$qvpsync" AUTO \
    SYNCOP:IN CVOFF "DIRNAME:$dir" AFTERSYNCIN:DELETEFILE "DBPATH:$copy" DBUSERNAME:SYSDBA "DBPASSWORD:$password" \
    ${QVPSYNC_BENCH_SYNCIN_KEYS:-})
  t2=$(date +%s.%N)
  rm -rf "$primary" "$copy" "$dir"
  echo "$bytes $out_kib $in_kib $(elapsed "$t0" "$t1") $(elapsed "$t1" "$t2")"
}

echo "calibrating with $calibration_rows rows ..."
read -r bytes _ <<<"$(trip calibration "$calibration_rows")"
bytes_per_row=$(awk -v b="$bytes" -v r="$calibration_rows" 'BEGIN {printf "%.1f", b / r}')
echo "stream bytes per row: $bytes_per_row"

printf '%10s %10s %12s %12s %10s %10s\n' stream_MiB rows out_peak_MiB in_peak_MiB out_s in_s
for mib in "${sizes[@]}"; do
  n=$(awk -v m="$mib" -v b="$bytes_per_row" 'BEGIN {printf "%d", m * 1048576 / b + 0.5}')
  read -r bytes out_kib in_kib out_s in_s <<<"$(trip "s$mib" "$n")"
  awk -v b="$bytes" -v n="$n" -v o="$out_kib" -v i="$in_kib" -v so="$out_s" -v si="$in_s" \
    'BEGIN {printf "%10.0f %10d %12.1f %12.1f %10.1f %10.1f\n", b / 1048576, n, o / 1024, i / 1024, so, si}'
done
echo "goal: peak below $((buffer_mib + 64)) MiB (stream buffer $buffer_mib MiB + 64 MiB) at every size"
