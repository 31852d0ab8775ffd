#!/usr/bin/env bash
# Sync Out at a primary and Sync In at its copy of one large sync file (default about 50 MB),
# once through qvpsync-service on loopback and once through a directory, side by side in each
# round (alternating which goes first); then the bare transfer of as many bytes up and down through
# the same service (qvpsync_bench_service transfer), the time the service needs for moving them.
# The goal per round: web-service time <= 1.5 x directory time + bare transfer time. The
# rows carry incompressible pictures, so the sync file is as large as its data.
#   bench/webservice_roundtrip.sh [BUILD_DIR] [ROUNDS] [MEGABYTES]
# BUILD_DIR holds a Release build of qvpsync, qvpsync-service, qvpsync-audit and
# qvpsync_bench_service (default build-wsroundtrip-rel beside the tree). QVPSYNC_BENCH_DIR names the
# scratch directory (default /var/tmp); it must be reachable by the Firebird server's user;
# QVPSYNC_BENCH_KEEP=1 keeps it with the runs' output.
set -euo pipefail

# shellcheck source=bench/db_bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/db_bench_common.sh"
bench_init wsroundtrip 50 "$@"
megabytes="$rows"
service="$build/tools/service/qvpsync-service"
audit="$build/tools/audit/qvpsync-audit"
transfer_client="$build/bench/qvpsync_bench_service"
for f in "$service" "$audit" "$transfer_client"; do
  [ -x "$f" ] || { echo "webservice_roundtrip.sh: build $f (Release) first" >&2; exit 2; }
done
command -v python3 >/dev/null || { echo "webservice_roundtrip.sh: needs python3" >&2; exit 2; }
export QVPSYNC_EVENTLOG=none QVPSYNC_WSPASSWORD=pw
agent1_password="${FB_AGENT1_PASSWORD:-agent1pw}"
photo_bytes=16000  # one picture per row: a hex literal of this size stays within a statement
pictures=$((megabytes * 1024 * 1024 / photo_bytes))
service_pid=""
cleanup() {
  [ -z "$service_pid" ] || kill "$service_pid" 2>/dev/null || true
  if [ -n "${QVPSYNC_BENCH_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The primary (identity 1) and, copied before any change, its copy 2 with nothing imported yet.
echo "creating the primary with $pictures pictures of $photo_bytes bytes ..."
"$root/scripts/fixture.sh" create "$source_db" activated >/dev/null
chmod 666 "$source_db"
cp "$source_db" "$work/copy-source.fdb"
chmod 666 "$work/copy-source.fdb"
isql_as SYSDBA "$password" "$work/copy-source.fdb" <<'SQL'
SET GENERATOR SYNCDBGUIDNO_PTR TO 2;
DELETE FROM SYNCIMPHISTORY;
COMMIT;
SQL
python3 - "$pictures" "$photo_bytes" >"$work/pictures.sql" <<'PY'
import os, sys
count, size = int(sys.argv[1]), int(sys.argv[2])
for i in range(count):
    print("INSERT INTO PROFILE (PROFILENO, LASTNAME, PHOTO) VALUES (%d, 'Picture %d', x'%s');"
          % (100000 + i, i, os.urandom(size).hex()))
print("COMMIT;")
PY
isql_as AGENT1 "$agent1_password" "$source_db" -role KORDO_USER -i "$work/pictures.sql"
rm -f "$work/pictures.sql"

cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }

# A fresh service store: the two sites as the program logs in, and the transfer client's pair.
start_service() {
  local store="sqlite:$work/service-$1.db" port line
  echo pw | "$service" add-user head --store "$store" >/dev/null
  echo pw | "$service" add-user branch --store "$store" >/dev/null
  echo apw | "$service" add-user alice --store "$store" >/dev/null
  echo bpw | "$service" add-user bob --store "$store" >/dev/null
  "$service" register-database '{6F1C2A40-MAIN}' --user head --store "$store" >/dev/null
  "$service" register-database '{6F1C2A40-BRANCH}' --user branch --primary '{6F1C2A40-MAIN}' --store "$store" >/dev/null
  "$service" register-database PRIMARY --user alice --store "$store" >/dev/null
  "$service" register-database COPY --user bob --primary PRIMARY --store "$store" >/dev/null
  "$service" serve --listen 127.0.0.1:0 --store "$store" >"$work/service-$1.log" 2>&1 &
  service_pid=$!
  for _ in $(seq 100); do
    line=$(grep -o 'listening on 127.0.0.1:[0-9]*' "$work/service-$1.log" || true)
    [ -z "$line" ] || break
    sleep 0.1
  done
  port="${line##*:}"
  [ -n "$port" ] || { echo "webservice_roundtrip.sh: the service did not start" >&2; exit 1; }
  url="http://127.0.0.1:$port/scripts/kordosyncwebservice.dll/soap/IKordoSyncService"
}
stop_service() { kill "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=""; }

# run TAG DATABASE KEYS...: one run of the program; sets t to its wall seconds and c to its CPU
# seconds (user + system), which follow the other load of a shared machine much less. Exit status
# 6 is required unless ALLOW lists others (ALLOW="1 6").
run() {
  local tag="$1" db="$2" start end status TIMEFORMAT='%U %S'
  shift 2
  mkdir -p "$work/data-$tag"
  start=$(date +%s.%N)
  set +e
  { time QVPSYNC_DATA_DIR="$work/data-$tag" "$qvpsync" AUTO "DBPATH:$db" DBUSERNAME:SYSDBA "DBPASSWORD:$password" \
    CVOFF "$@" >"$work/run-$tag.txt" 2>&1; } 2>"$work/cpu-$tag.txt"
  status=$?
  set -e
  end=$(date +%s.%N)
  c=$(awk '{ print $1 + $2 }' "$work/cpu-$tag.txt")
  if [[ " ${ALLOW:-6} " != *" $status "* ]]; then
    echo "webservice_roundtrip.sh: $tag exited $status" >&2
    tail -5 "$work/run-$tag.txt" >&2
    exit 1
  fi
  t=$(elapsed "$start" "$end")
}

by_service() {  # sets ws_out, ws_in
  # The copy's request first (nothing waits for it yet), outside the timing.
  ALLOW="1 6" run "ws-ask-$1" "$work/ca.fdb" SYNCOP:IN SYNCINMETH:WEBSVCMETH "WSADDR:$url" WSUSERNAME:branch
  run "ws-out-$1" "$work/pa.fdb" SYNCOP:OUT TOGUIDNO:2 SYNCTRANS:WEBSVC "WSADDR:$url" WSUSERNAME:head
  ws_out=$t
  ws_cpu=$c
  run "ws-in-$1" "$work/ca.fdb" SYNCOP:IN SYNCINMETH:WEBSVCMETH "WSADDR:$url" WSUSERNAME:branch
  ws_in=$t
  ws_cpu=$(awk -v a="$ws_cpu" -v b="$c" 'BEGIN { print a + b }')
}
by_directory() {  # sets dir_out, dir_in, size
  rm -rf "$work/dir" && mkdir -p "$work/dir"
  run "dir-out-$1" "$work/pb.fdb" SYNCOP:OUT TOGUIDNO:2 SYNCTRANS:FILE "SYNCOUTDIR:$work/dir"
  dir_out=$t
  dir_cpu=$c
  size=$(find "$work/dir" -type f -printf '%s\n' | head -1)
  run "dir-in-$1" "$work/cb.fdb" SYNCOP:IN SYNCTRANS:FILE "DIRNAME:$work/dir"
  dir_in=$t
  dir_cpu=$(awk -v a="$dir_cpu" -v b="$c" 'BEGIN { print a + b }')
}

printf '%-6s %9s %9s %9s %9s %9s %9s %9s %7s\n' round ws-out ws-in dir-out dir-in bare-up bare-down \
  allowance ratio
ratios=()
for ((round = 1; round <= rounds; round++)); do
  for db in pa pb; do cp "$source_db" "$work/$db.fdb"; chmod 666 "$work/$db.fdb"; done
  for db in ca cb; do cp "$work/copy-source.fdb" "$work/$db.fdb"; chmod 666 "$work/$db.fdb"; done
  start_service "$round"
  if ((round % 2)); then
    by_service "$round"
    by_directory "$round"
  else
    by_directory "$round"
    by_service "$round"
  fi
  # The copy's mark on its own identity row goes back with its next Sync Out, not measured here.
  status=0
  DBUSERNAME=SYSDBA DBPASSWORD="$password" "$audit" --ignore SYNCDBGUID.ISQVO "$work/pa.fdb" "$work/ca.fdb" \
    >"$work/audit.txt" ||
    status=$?
  [ "$status" -eq 0 ] || { echo "webservice_roundtrip.sh: the copy is not in step" >&2; tail -5 "$work/audit.txt" >&2; exit 1; }
  # The bare transfer of the same size, through the same service process.
  size_mb=$(((size + 1024 * 1024 - 1) / (1024 * 1024)))
  cpu_before=$(cpu "$service_pid")
  bare=$("$transfer_client" transfer "$url" "$size_mb")
  service_cpu=$(awk -v a="$cpu_before" -v b="$(cpu "$service_pid")" 'BEGIN { printf "%.2f", b - a }')
  bare_up=$(echo "$bare" | awk '/^upload/ {print $2}')
  bare_down=$(echo "$bare" | awk '/^download/ {print $2}')
  stop_service
  allowance=$(awk -v o="$dir_out" -v i="$dir_in" -v u="$bare_up" -v d="$bare_down" 'BEGIN { print 1.5 * (o + i) + u + d }')
  ratio=$(awk -v o="$ws_out" -v i="$ws_in" -v a="$allowance" 'BEGIN { print (o + i) / a }')
  ratios+=("$ratio")
  printf '%-6s %8.2fs %8.2fs %8.2fs %8.2fs %8.2fs %8.2fs %8.2fs %7.2f\n' "$round" "$ws_out" "$ws_in" "$dir_out" \
    "$dir_in" "$bare_up" "$bare_down" "$allowance" "$ratio"
  echo "       sync file $size bytes; CPU seconds of the program's runs: web service $ws_cpu, directory" \
    "$dir_cpu; of the service for the bare transfer: $service_cpu"
  rm -f "$work"/pa.fdb "$work"/pb.fdb "$work"/ca.fdb "$work"/cb.fdb
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')
printf 'median ratio web service / (1.5 x directory + bare transfer): %.2f (goal <= 1)\n' "$median"
uptime
