#!/usr/bin/env bash
# Times packing and unpacking of a realistic sync stream (about 100 MB) as whole commands, side by
# side with Info-ZIP's `zip -6 -P` and `unzip -P` on the same file. Prints the median wall time of
# each over RUNS runs (after one warm-up) and the ratios qvpsync / Info-ZIP.
#   bench/zip_compare.sh [BUILD_DIR] [RUNS]
# BUILD_DIR holds a Release build with qvpsync_bench_syncfile (default build-bench-rel in the
# tree); QVPSYNC_BENCH_DIR names the scratch directory (default the system's temp dir).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench-rel}"
runs="${2:-5}"
bench="$build/bench/qvpsync_bench_syncfile"
[ -x "$bench" ] || { echo "zip_compare.sh: build qvpsync_bench_syncfile in $build first" >&2; exit 2; }
command -v zip >/dev/null && command -v unzip >/dev/null || { echo "zip_compare.sh: needs zip and unzip" >&2; exit 2; }

work="$(mktemp -d "${QVPSYNC_BENCH_DIR:-${TMPDIR:-/tmp}}/qvpsync-zipcmp.XXXXXX")"
trap 'rm -rf "$work"' EXIT
stream="$work/SYNC.dat"
"$bench" --make-stream "$stream"
echo "stream: $(stat -c %s "$stream") bytes"
mkdir -p "$work/out-q" "$work/out-z"
# Any password will do for timing: the cipher's cost does not depend on it.
password=benchmark-password

# Median wall seconds of RUNS runs of a command (one warm-up run first).
median() {
  local times=() start end i
  "$@" >/dev/null 2>&1
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'
}

pack_q=$(median "$bench" --pack "$stream" "$work/q.zip")
pack_z=$(median sh -c "rm -f '$work/z.zip' && cd '$work' && zip -q -6 -P '$password' z.zip SYNC.dat")
unpack_q=$(median sh -c "rm -f '$work/out-q/SYNC.dat' && '$bench' --unpack '$work/q.zip' '$work/out-q'")
unpack_z=$(median unzip -q -o -P "$password" "$work/z.zip" -d "$work/out-z")
cmp -s "$stream" "$work/out-q/SYNC.dat" || { echo "zip_compare.sh: the unpacked stream differs" >&2; exit 1; }

printf '%-8s %10s %10s %8s\n' "" qvpsync Info-ZIP ratio
printf '%-8s %9.2fs %9.2fs %8.2f\n' pack "$pack_q" "$pack_z" "$(awk -v a="$pack_q" -v b="$pack_z" 'BEGIN {print a / b}')"
printf '%-8s %9.2fs %9.2fs %8.2f\n' unpack "$unpack_q" "$unpack_z" "$(awk -v a="$unpack_q" -v b="$unpack_z" 'BEGIN {print a / b}')"
echo "sizes: qvpsync $(stat -c %s "$work/q.zip") bytes, Info-ZIP $(stat -c %s "$work/z.zip") bytes"
