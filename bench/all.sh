#!/usr/bin/env bash
# Every performance figure of the program in one table. Builds what the benches need (Release, in
# BUILD_DIR), runs each bench with its floor side by side (each bench alternates or interleaves the
# program and the floor itself), and prints one table: the work, our time, the floor's time, the
# ratio, the goal, and the 1-minute load average before and after the bench ran. What each floor
# is and why it is the floor: docs/performance.md.
#   bench/all.sh [--quick] [BUILD_DIR]
# --quick: one round of smaller work per bench, under 10 minutes on an idle 2-core machine, for a
# check after a change; the ratios are rougher, the sizes are not those of the goals. Without it:
# the sizes and rounds of the record (an hour or more).
# BUILD_DIR defaults to build-rel in the tree. Every bench's whole output is kept in LOG_DIR
# (QVPSYNC_BENCH_LOGS, default a new directory under /var/tmp), named at the end.
# QVPSYNC_BENCH_ONLY="initsync service ..." runs only the benches named (initsync, service,
# roundtrip, syncin, syncout, activate, unresolved, wsroundtrip, zip, memory). The database benches
# need the Firebird server (scripts/firebird.sh start) and a scratch directory it can reach
# (QVPSYNC_BENCH_DIR, default /var/tmp).
set -euo pipefail

quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-rel}"
logs="${QVPSYNC_BENCH_LOGS:-$(mktemp -d "${QVPSYNC_BENCH_DIR:-/var/tmp}/qvpsync-all.XXXXXX")}"
mkdir -p "$logs"
only="${QVPSYNC_BENCH_ONLY:-initsync service roundtrip syncin syncout activate unresolved wsroundtrip zip memory}"
started=$(date +%s)

echo "building (Release) in $build ..."
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVPSYNC_BUILD_TESTS=OFF \
  -DQVPSYNC_BUILD_BENCH=ON >"$logs/build.txt" 2>&1
cmake --build "$build" -j "${QVPSYNC_BENCH_JOBS:-$(nproc)}" >>"$logs/build.txt" 2>&1 ||
  { tail -20 "$logs/build.txt" >&2; exit 1; }

rows="$logs/rows.txt"
notes="$logs/notes.txt"
: >"$rows"
: >"$notes"
load() { cut -d' ' -f1 /proc/loadavg; }

# row WORK OURS FLOOR RATIO GOAL: one line of the table (times in seconds, or "-").
row() { printf '%s|%s|%s|%s|%s|%s\n' "$1" "$2" "$3" "$4" "$5" "$load_span" >>"$rows"; }
note() { echo "$*" >>"$notes"; }

# bench NAME COMMAND...: runs one bench into LOG_DIR/NAME.txt; a failing bench gives a row saying
# so and the run goes on.
bench() {
  local name="$1" before status=0
  shift
  [[ " $only " == *" $name "* ]] || return 1
  echo "$(date +%H:%M:%S) $name: $*"
  before=$(load)
  "$@" >"$logs/$name.txt" 2>&1 || status=$?
  load_span="$before-$(load)"
  if [ "$status" -ne 0 ]; then
    row "$name: failed (exit $status, see $logs/$name.txt)" - - - -
    return 1
  fi
}

# The medians of the time columns and of the ratio of run_rounds' table (db_bench_common.sh):
# "round  A-seconds  B-seconds  ratio" lines.
rounds_row() {  # LOG WORK GOAL
  awk -v work="$2" -v goal="$3" '
    $1 ~ /^[0-9]+$/ && $2 ~ /s$/ && $3 ~ /s$/ { n++; a[n] = $2 + 0; b[n] = $3 + 0; r[n] = $4 + 0 }
    function median(v, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return v[int((n + 1) / 2)]
    }
    END { if (n) printf "%s|%.2f|%.2f|%.2f|%s\n", work, median(a, n), median(b, n), median(r, n), goal }
  ' "$1"
}
add_rounds_row() {  # LOG WORK GOAL
  local line
  line=$(rounds_row "$@")
  [ -n "$line" ] && echo "$line|$load_span" >>"$rows" || row "$2: no result (see $1)" - - - "$3"
}

if ((quick)); then
  initsync_sizes=(50000) initsync_rounds=1 service_mb=20 service_rounds=1 roundtrip_rows=5000
  db_rounds=1 syncin_records=2000 syncout_rows=5000 activate_rows=20000 unresolved_entries=1000
  ws_mb=10 zip_runs=1 memory_mib=(20)
  export QVPSYNC_BENCH_LOGIN_SECONDS=5
else
  initsync_sizes=(200000 500000) initsync_rounds=3 service_mb=100 service_rounds=5
  roundtrip_rows=100000 db_rounds=5 syncin_records=20000 syncout_rows=50000 activate_rows=200000
  unresolved_entries=10000 ws_mb=50 zip_runs=5 memory_mib=(100 1000)
fi

for size in "${initsync_sizes[@]}"; do
  log="$logs/initsync.txt"
  if bench initsync bash "$root/bench/initsync_bench.sh" "$build" "$initsync_rounds" "$size"; then
    cp "$log" "$logs/initsync-$size.txt"
    read -r out out_floor in in_floor < <(awk '/^median seconds:/ {
      gsub(/[,;]/, ""); print $6, $13, $17, $22 }' "$log")
    r_out=$(awk -F': ' '/^median ratio Initial Sync Out \/ \(gbak -b to stdout/ {print $2}' "$log")
    r_in=$(awk -F': ' '/^median ratio Initial Sync In \/ \(unzip \+ gbak -c\)/ {print $2}' "$log")
    row "Initial Sync Out, $size rows (vs gbak -b to stdout + zip)" "$out" "$out_floor" "$r_out" "<= 1.10"
    row "Initial Sync In, $size rows (vs unzip + gbak -c)" "$in" "$in_floor" "$r_in" "<= 0.85"
    r_alone=$(awk -F': ' '/^median ratio gbak -c alone/ {print $2}' "$log")
    row "the server's restore alone, no extraction, $size rows (vs unzip + gbak -c)" - - "$r_alone" -
    note "$(grep '^largest peak RSS' "$log")"
  fi
done

if bench service env QVPSYNC_BENCH_PORT="${QVPSYNC_BENCH_PORT:-18471}" \
  bash "$root/bench/service_compare.sh" "$build" "$service_mb" "$service_rounds"; then
  log="$logs/service.txt"
  read -r up up_floor r_up down down_floor r_down < <(awk '/^median over .* rounds, service/ {
    gsub(/[,()]/, ""); for (i = 1; i <= NF; i++) { if ($i == "upload") u = i; if ($i == "download") d = i }
    print $(u + 1), $(u + 4), $(u + 7), $(d + 1), $(d + 4), $(d + 7) }' "$log")
  row "Web-service upload, $service_mb MB (vs curl, same chunk calls)" "$up" "$up_floor" "$r_up" "<= 1.2"
  row "Web-service download, $service_mb MB (vs curl, same chunk calls)" "$down" "$down_floor" "$r_down" "<= 1.2"
  note "web-service client CPU per chunk: $(grep -m2 'client CPU' "$log" | sed 's/^service //' | tr '\n' ';')"
fi

if bench roundtrip bash "$root/bench/roundtrip_sync.sh" "$build" "$db_rounds" "$roundtrip_rows"; then
  add_rounds_row "$logs/roundtrip.txt" "Round trip Sync Out + Sync In, $roundtrip_rows rows (vs raw copy)" "<= 1.25"
fi

if bench syncin bash "$root/bench/syncin_bench.sh" "$build" "$syncin_records"; then
  # "<mix> engine N rec/s (T s)   raw N rec/s (T s)   ratio R": R is the engine's rate / raw rate.
  while IFS='|' read -r mix engine raw ratio; do
    row "Sync In apply rate, $mix, $syncin_records records (vs raw statements; rate ratio)" \
      "$engine" "$raw" "$ratio" ">= 0.8"
  done < <(sed -n 's/^\(.*\) engine .*(\s*\([0-9.]*\) s)\s*raw .*(\s*\([0-9.]*\) s)\s*ratio \([0-9.]*\).*/\1|\2|\3|\4/p' \
    "$logs/syncin.txt" | sed 's/ *|/|/')
fi

if bench syncout bash "$root/bench/syncout_bench.sh" "$build" "$db_rounds" "$syncout_rows"; then
  add_rounds_row "$logs/syncout.txt" "Sync Out, $syncout_rows changed rows (vs isql)" "<= 1.2"
fi

if bench activate bash "$root/bench/activate_bench.sh" "$build" "$db_rounds" "$activate_rows"; then
  add_rounds_row "$logs/activate.txt" "Sync Activate, $activate_rows rows (vs isql)" "<= 1.5"
fi

if bench unresolved bash "$root/bench/unresolved_bench.sh" "$build" "$unresolved_entries"; then
  # "<what> N unit/s (T s)   <floor> N unit/s (T s)   time ratio R  (goal ...)"
  while IFS='|' read -r what ours floor ratio; do
    goal="<= 3"
    [[ "$what" == *unresolved* ]] && goal="rate >= 0.7 (time <= 1.43)"
    row "Unresolved: $what, $unresolved_entries entries" "$ours" "$floor" "$ratio" "$goal"
  done < <(sed -E -n 's/^(.{34}) +[0-9]+ [a-z]+\/s \( *([0-9.]+) s\).*\( *([0-9.]+) s\) +time ratio ([0-9.]+).*/\1|\2|\3|\4/p' \
    "$logs/unresolved.txt" | sed -E 's/ +\|/|/')
fi

if bench wsroundtrip bash "$root/bench/webservice_roundtrip.sh" "$build" "$db_rounds" "$ws_mb"; then
  # Per round: ws-out ws-in dir-out dir-in bare-up bare-down allowance ratio.
  awk -v work="Sync Out + In through the web service, $ws_mb MB (vs 1.5 x directory + bare transfer)" \
    -v span="$load_span" '
    $1 ~ /^[0-9]+$/ && NF == 9 { n++; o[n] = $2 + $3; a[n] = $8 + 0; r[n] = $9 + 0 }
    function median(v, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return v[int((n + 1) / 2)]
    }
    END { if (n) printf "%s|%.2f|%.2f|%.2f|<= 1|%s\n", work, median(o, n), median(a, n), median(r, n), span }
  ' "$logs/wsroundtrip.txt" >>"$rows"
fi

if bench zip bash "$root/bench/zip_compare.sh" "$build" "$zip_runs"; then
  awk -v span="$load_span" '$1 == "pack" || $1 == "unpack" {
    printf "Sync file %s, ~100 MB stream (vs Info-ZIP)|%.2f|%.2f|%.2f|-|%s\n", $1, $2, $3, $4, span }' \
    "$logs/zip.txt" >>"$rows"
fi

if bench memory bash "$root/bench/memory_sync.sh" "$build" "${memory_mib[@]}"; then
  awk -v span="$load_span" '$1 ~ /^[0-9]+$/ && NF == 6 {
    printf "Peak memory Sync Out / Sync In, %d MiB stream (MiB, not seconds)|%.1f|%.1f|-|< 80 MiB each|%s\n",
      $1, $3, $4, span }' "$logs/memory.txt" >>"$rows"
fi

echo
width=$(awk -F'|' 'BEGIN { w = 4 } length($1) > w { w = length($1) } END { print w }' "$rows")
printf "%-${width}s %9s %9s %7s  %-26s %s\n" work ours floor ratio goal load
while IFS='|' read -r work ours floor ratio goal span; do
  printf "%-${width}s %9s %9s %7s  %-26s %s\n" "$work" "$ours" "$floor" "$ratio" "$goal" "$span"
done <"$rows"
echo
echo "Times in seconds (medians over the rounds); ratio = ours / floor, except the Sync In rows"
echo "(rate ratio, engine / raw) and memory (two peaks). Load: the 1-minute load average before-after."
[ -s "$notes" ] && cat "$notes"
echo "$( ((quick)) && echo quick || echo full ) run, $(nproc) processors, $(($(date +%s) - started)) s; outputs in $logs"
