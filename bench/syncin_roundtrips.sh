#!/usr/bin/env bash
# Requests to the database server per received record of one Sync In: the client's sends
# (counted with strace; each send is one request the server answers, so one round trip) while
# qvpsync applies at a copy the file of ROWS changed rows that its primary sent, measured for ROWS
# and for twice ROWS so that the fixed part (connection, metadata, logs) drops out of the figure:
# (sends at 2 x ROWS - sends at ROWS) / (records at 2 x ROWS - records at ROWS). The records are
# those fixture.sh populate adds (profiles with memos and blobs, communications, reservation
# cards, invoices with bookings and payments, link tables). With a second build directory the same
# files go through both builds' qvpsync (a change against its base). Counts, not times: the load
# does not change them.
#   bench/syncin_roundtrips.sh BUILD_DIR [ROWS] [OTHER_BUILD_DIR]
# ROWS defaults to 2000. Needs strace. QVPSYNC_BENCH_DIR names the scratch directory (default
# /var/tmp); the Firebird server's user must reach it.
set -euo pipefail

# shellcheck source=bench/db_bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/db_bench_common.sh"
other="${3:-}"
bench_init syncin_roundtrips 2000 "$1" 1 "${2:-2000}"
command -v strace >/dev/null || { echo "syncin_roundtrips.sh: needs strace" >&2; exit 2; }
builds=("$build")
[ -z "$other" ] || builds+=("$other")
export QVPSYNC_EVENTLOG=none

# sends BUILD COPY DIR: the sends of one Sync In of the files in DIR at a fresh copy of COPY.
sends() {
  local program="$1/src/qvpsync" target="$work/target.fdb" files="$work/in-files" code=0
  cp "$2" "$target"
  chmod 666 "$target"
  rm -rf "$files" "$work/data"
  cp -r "$3" "$files"
  mkdir -p "$work/data"
  QVPSYNC_DATA_DIR="$work/data" strace -f -c -e trace=sendto,sendmsg -o "$work/strace.txt" \
    "$program" AUTO SYNCOP:IN CVOFF "DIRNAME:$files" AFTERSYNCIN:DELETEFILE "DBPATH:$target" \
    DBUSERNAME:SYSDBA "DBPASSWORD:$password" >"$work/in.txt" 2>&1 || code=$?
  [ "$code" -eq 6 ] || { echo "syncin_roundtrips.sh: Sync In exited $code" >&2; tail -5 "$work/in.txt" >&2; exit 1; }
  awk '$NF == "total" { print $(NF - 1) }' "$work/strace.txt"
}

declare -A count records
for size in "$rows" $((2 * rows)); do
  primary="$work/primary-$size.fdb"
  make_group "$primary" "$work/copy-$size.fdb"
  "$root/scripts/fixture.sh" populate "$primary" "$size" >/dev/null
  mkdir -p "$work/files-$size" "$work/data"
  code=0
  QVPSYNC_DATA_DIR="$work/data" "$qvpsync" AUTO SYNCOP:OUT TOGUIDNO:2 CVOFF \
    "SYNCOUTDIR:$work/files-$size" "DBPATH:$primary" DBUSERNAME:SYSDBA "DBPASSWORD:$password" \
    >"$work/out.txt" 2>&1 || code=$?
  [ "$code" -eq 6 ] || { echo "syncin_roundtrips.sh: Sync Out exited $code" >&2; tail -5 "$work/out.txt" >&2; exit 1; }
  records[$size]=$(isql_as SYSDBA "$password" "$primary" <<<"SELECT COUNT(*) FROM SYNCCHANGELOG;" |
    awk '$1 ~ /^[0-9]+$/ { print $1 }')
  for b in "${builds[@]}"; do
    count[$b,$size]=$(sends "$b" "$work/copy-$size.fdb" "$work/files-$size")
  done
done

big=$((2 * rows))
for b in "${builds[@]}"; do
  awk -v b="$b" -v n1="${records[$rows]}" -v n2="${records[$big]}" -v s1="${count[$b,$rows]}" \
    -v s2="${count[$b,$big]}" 'BEGIN {
      printf "%s: %d sends for %d records, %d for %d: %.2f requests per record\n", b, s1, n1, s2, n2,
        (s2 - s1) / (n2 - n1) }'
done
