#!/usr/bin/env bash
# Times Initial Sync Out and Initial Sync In of a populated, activated CRM database against what
# an administrator would do by hand with the server's own tools, and reports the peak resident
# memory of every run (GNU time's maximum RSS):
#   Out: AUTO SYNCOP:INITSYNCOUT            vs  gbak -b through the service manager + zip -6 -P
#   In:  AUTO SYNCOP:INITSYNCIN of that file vs  unzip -P + gbak -c through the service manager
# The program streams the backup and the restore through the client (the backup is compressed as
# it arrives; the restore reads the backup from the archive as it is decrypted and inflated, with
# no copy on disk), so each is also compared with gbak doing the same (the backup to stdout, the
# restore from stdin: the "streamed" columns). Goals: Out <= 1.1 x gbak -b to stdout + zip, In
# <= 0.85 x unzip + gbak -c. Its peak memory should stay the same
# whatever the size of the database: run with two ROWS values to see it.
#   bench/initsync_bench.sh [BUILD_DIR] [ROUNDS] [ROWS]
# With QVPSYNC_BENCH_BASELINE naming another qvpsync binary (an earlier version), each round also
# runs that binary's Out and In on the same database, and prints this version's times against it.
# BUILD_DIR holds a Release build of qvpsync (default build-initsync-rel beside the tree); ROWS is
# the number of rows fixture.sh populate adds (default 500000). QVPSYNC_BENCH_DIR names the
# scratch directory (default /var/tmp); it must be reachable by the Firebird server's user.
set -euo pipefail

# shellcheck source=bench/db_bench_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/db_bench_common.sh"
bench_init initsync 500000 "$@"
for tool in zip unzip gbak /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "initsync_bench.sh: $tool is missing" >&2; exit 2; }
done

data="$work/data"
mkdir -p "$data"
export QVPSYNC_DATA_DIR="$data" QVPSYNC_EVENTLOG=none
service="$server:service_mgr"
zip_password=bench-secret

echo "creating a database with $rows rows ..."
"$root/scripts/fixture.sh" create "$source_db" >/dev/null
start=$(date +%s.%N)
"$root/scripts/fixture.sh" populate "$source_db" "$rows" >/dev/null
echo "populated in $(elapsed "$start" "$(date +%s.%N)" | xargs printf '%.1f') s"
chmod 666 "$source_db"
status=0
"$qvpsync" AUTO SYNCOP:ACTIVATE DBTITLE:BENCH "DBPATH:$source_db" DBUSERNAME:SYSDBA \
  "DBPASSWORD:$password" >/dev/null 2>&1 || status=$?
[ "$status" -eq 6 ] || { echo "initsync_bench.sh: activation exited $status" >&2; exit 1; }
echo "database file: $(du -m "$source_db" | cut -f1) MB"

# timed LABEL EXPECTED_STATUS COMMAND...: runs the command under GNU time and leaves "seconds
# peak-kB" in $work/time.LABEL; stops the bench when the command ends otherwise (qvpsync's
# success is exit status 6).
timed() {
  local label="$1" expect="$2" out="$work/time.$1" status=0
  shift 2
  /usr/bin/time -f '%e %M' -o "$out" "$@" >"$work/log.$label" 2>&1 || status=$?
  if [ "$status" -ne "$expect" ]; then
    echo "initsync_bench.sh: $label exited $status" >&2
    tail -20 "$work/log.$label" >&2
    exit 1
  fi
}

# measured LABEL...: the summed seconds and the largest peak of the runs with these labels.
measured() {
  local label
  for label in "$@"; do tail -1 "$work/time.$label"; done |
    awk '{s += $1; if ($2 > m) m = $2} END {printf "%.2f %d\n", s, m}'
}

seed_out() {  # DB ROUND: the program's Initial Sync Out into $work/seed-ROUND.tis
  timed "out-$2" 6 "$qvpsync" AUTO SYNCOP:INITSYNCOUT "DBTITLE:COPY$2" "ISOFNAME:$work/seed-$2.tis" \
    "DBPATH:$1" DBUSERNAME:SYSDBA "DBPASSWORD:$password" CVOFF
}

manual_out() {  # DB STREAMED_DB ROUND: gbak through the service manager, then zip
  local gbk="$work/manual-$3.gbk"
  timed "gbak-b-$3" 0 gbak -b -se "$service" -user SYSDBA -password "$password" "$1" "$gbk"
  timed "zip-$3" 0 zip -q -6 -j -P "$zip_password" "$work/manual-$3.zip" "$gbk"
  rm -f "$gbk"
  # The same backup streamed to the client, as the program takes it. It reads a copy of its own:
  # the first reader of a freshly activated database also collects the activation's old record
  # versions (a second of work at 200,000 rows), and a copy the backup above has already cleaned
  # would leave that work to the program alone.
  # shellcheck disable=SC2016 # the arguments expand in the inner shell
  timed "gbak-so-$3" 0 sh -c 'gbak -b -se "$1" -user SYSDBA -password "$2" "$3" stdout >"$4"' \
    gbak "$service" "$password" "$2" "$work/streamed-$3.gbk"
}

baseline="${QVPSYNC_BENCH_BASELINE:-}"
baseline_round() {  # ROUND: the earlier binary's Out and In (first in odd rounds, last in even ones)
  copy_source "$work/base.fdb"
  timed "base-out-$1" 6 "$baseline" AUTO SYNCOP:INITSYNCOUT "DBTITLE:BASE$1" "ISOFNAME:$work/base-$1.tis" \
    "DBPATH:$work/base.fdb" DBUSERNAME:SYSDBA "DBPASSWORD:$password" CVOFF
  timed "base-in-$1" 6 "$baseline" AUTO SYNCOP:INITSYNCIN "FILENAME:$work/base-$1.tis" \
    "DBPATH:$work/base-copy-$1.fdb" DBUSERNAME:SYSDBA "DBPASSWORD:$password"
}

seed_in() {  # ROUND: the program's Initial Sync In of seed-ROUND.tis into a new database
  timed "in-$1" 6 "$qvpsync" AUTO SYNCOP:INITSYNCIN "FILENAME:$work/seed-$1.tis" \
    "DBPATH:$work/copy-$1.fdb" DBUSERNAME:SYSDBA "DBPASSWORD:$password"
}

manual_in() {  # ROUND: unzip, then gbak -c through the service manager
  local dir="$work/unzip-$1"
  mkdir -p "$dir"
  chmod 777 "$dir"
  timed "unzip-$1" 0 unzip -q -P "$zip_password" "$work/manual-$1.zip" -d "$dir"
  chmod 666 "$dir"/*.gbk
  timed "gbak-c-$1" 0 gbak -c -se "$service" -user SYSDBA -password "$password" \
    "$dir/manual-$1.gbk" "$work/manual-copy-$1.fdb"
  rm -rf "$dir"
  # The same restore streamed from the client, as the program feeds it.
  # shellcheck disable=SC2016 # the arguments expand in the inner shell
  timed "gbak-si-$1" 0 sh -c 'gbak -c -se "$1" -user SYSDBA -password "$2" stdin "$3" <"$4"' \
    gbak "$service" "$password" "$work/streamed-copy-$1.fdb" "$work/streamed-$1.gbk"
  rm -f "$work/streamed-$1.gbk"
}

drop() {
  local db
  for db in "$@"; do
    [ -e "$db" ] || continue
    isql_as SYSDBA "$password" "$db" <<<"DROP DATABASE;" >/dev/null 2>&1 || rm -f "$db"
  done
}

printf '%-5s %8s %8s %5s %8s %5s %7s %9s | %8s %8s %5s %8s %5s %7s %9s\n' round out-s manual-s \
  ratio streamed ratio peak-MB manual-MB in-s manual-s ratio streamed ratio peak-MB manual-MB
out_ratios=()
in_ratios=()
out_streamed_ratios=()
in_streamed_ratios=()
out_times=()
in_times=()
out_floor_times=()
in_floor_times=()
out_peaks=()
in_peaks=()
restore_alone_ratios=()
for ((round = 1; round <= rounds; round++)); do
  copy_source "$work/a.fdb"
  copy_source "$work/b.fdb"
  copy_source "$work/c.fdb"
  if ((round % 2)); then
    [ -z "$baseline" ] || baseline_round "$round"
    seed_out "$work/a.fdb" "$round"
    manual_out "$work/b.fdb" "$work/c.fdb" "$round"
    seed_in "$round"
    manual_in "$round"
  else
    manual_out "$work/b.fdb" "$work/c.fdb" "$round"
    seed_out "$work/a.fdb" "$round"
    manual_in "$round"
    seed_in "$round"
    [ -z "$baseline" ] || baseline_round "$round"
  fi
  if [ -n "$baseline" ]; then
    read -r b_out bm_out < <(measured "base-out-$round")
    read -r b_in bm_in < <(measured "base-in-$round")
    read -r n_out _ < <(measured "out-$round")
    read -r n_in _ < <(measured "in-$round")
    printf '       baseline: out %.2fs (this version %.2fx, peak %d kB), in %.2fs (this version %.2fx, peak %d kB)\n' \
      "$b_out" "$(awk -v a="$n_out" -v b="$b_out" 'BEGIN {print a / b}')" "$bm_out" \
      "$b_in" "$(awk -v a="$n_in" -v b="$b_in" 'BEGIN {print a / b}')" "$bm_in"
    drop "$work/base-copy-$round.fdb"
    rm -f "$work/base.fdb" "$work/base-$round.tis"
  fi
  read -r t_out m_out < <(measured "out-$round")
  read -r t_man m_man < <(measured "gbak-b-$round" "zip-$round")
  read -r t_in m_in < <(measured "in-$round")
  read -r t_mi m_mi < <(measured "unzip-$round" "gbak-c-$round")
  read -r t_so _ < <(measured "gbak-so-$round" "zip-$round")
  read -r t_si _ < <(measured "unzip-$round" "gbak-si-$round")
  read -r t_rc _ < <(measured "gbak-c-$round")
  restore_alone_ratios+=("$(awk -v a="$t_rc" -v b="$t_mi" 'BEGIN {print a / b}')")
  r_out=$(awk -v a="$t_out" -v b="$t_man" 'BEGIN {print a / b}')
  r_in=$(awk -v a="$t_in" -v b="$t_mi" 'BEGIN {print a / b}')
  rs_out=$(awk -v a="$t_out" -v b="$t_so" 'BEGIN {print a / b}')
  rs_in=$(awk -v a="$t_in" -v b="$t_si" 'BEGIN {print a / b}')
  out_times+=("$t_out")
  in_times+=("$t_in")
  out_floor_times+=("$t_so")
  in_floor_times+=("$t_mi")
  out_peaks+=("$m_out")
  in_peaks+=("$m_in")
  out_ratios+=("$r_out")
  in_ratios+=("$r_in")
  out_streamed_ratios+=("$rs_out")
  in_streamed_ratios+=("$rs_in")
  mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
  printf '%-5s %7.2fs %7.2fs %5.2f %7.2fs %5.2f %7s %9s | %7.2fs %7.2fs %5.2f %7.2fs %5.2f %7s %9s\n' \
    "$round" "$t_out" "$t_man" "$r_out" "$t_so" "$rs_out" "$(mb "$m_out")" "$(mb "$m_man")" \
    "$t_in" "$t_mi" "$r_in" "$t_si" "$rs_in" "$(mb "$m_in")" "$(mb "$m_mi")"
  echo "       file sizes: initial sync file $(du -m "$work/seed-$round.tis" | cut -f1) MB, zip $(du -m "$work/manual-$round.zip" | cut -f1) MB"
  drop "$work/copy-$round.fdb" "$work/manual-copy-$round.fdb" "$work/streamed-copy-$round.fdb"
  rm -f "$work/a.fdb" "$work/b.fdb" "$work/c.fdb" "$work/seed-$round.tis" "$work/manual-$round.zip"
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
printf 'median ratio Initial Sync Out / (gbak -b + zip): %.2f\n' "$(median "${out_ratios[@]}")"
printf 'median ratio Initial Sync In / (unzip + gbak -c): %.2f\n' "$(median "${in_ratios[@]}")"
printf 'median ratio Initial Sync Out / (gbak -b to stdout + zip): %.2f\n' \
  "$(median "${out_streamed_ratios[@]}")"
printf 'median ratio Initial Sync In / (unzip + gbak -c from stdin): %.2f\n' \
  "$(median "${in_streamed_ratios[@]}")"
# What no restore through the client can go below: the server restoring a backup file it already
# has on its own disk, with no extraction at all.
printf 'median ratio gbak -c alone (no unzip) / (unzip + gbak -c): %.2f\n' \
  "$(median "${restore_alone_ratios[@]}")"
printf 'median seconds: Initial Sync Out %.2f, gbak -b to stdout + zip %.2f; Initial Sync In %.2f, unzip + gbak -c %.2f\n' \
  "$(median "${out_times[@]}")" "$(median "${out_floor_times[@]}")" "$(median "${in_times[@]}")" \
  "$(median "${in_floor_times[@]}")"
max_mb() { printf '%s\n' "$@" | sort -g | tail -1 | awk '{printf "%.1f", $1 / 1024}'; }
printf 'largest peak RSS at %d rows: Initial Sync Out %s MB, Initial Sync In %s MB\n' "$rows" \
  "$(max_mb "${out_peaks[@]}")" "$(max_mb "${in_peaks[@]}")"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
