#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour sanitizers) and runs each
# for SECONDS (default 60) from the seed corpus in tests/fuzz/corpus/. Exits non-zero when a
# target finds a crash, a leak, a hang (an input running over 10 s) or runs out of memory; the
# input that did it is kept under the work directory and named in the output.
#   scripts/fuzz.sh [SECONDS]
# Environment: QVPSYNC_FUZZ_BUILD_DIR (default build-fuzz in the tree), QVPSYNC_FUZZ_WORK_DIR
# (the grown corpus and findings; default a new temporary directory, removed when nothing was
# found).
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QVPSYNC_FUZZ_BUILD_DIR:-$root/build-fuzz}"
targets=(fuzz_stream_reader fuzz_zip_reader fuzz_soap_reader fuzz_unresolved_data)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is missing (scripts/install-deps.sh test installs it)" >&2
  exit 1
fi

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQVPSYNC_FUZZ=ON -DQVPSYNC_WERROR=OFF \
    -DQVPSYNC_BUILD_TESTS=OFF -DQVPSYNC_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

work="${QVPSYNC_FUZZ_WORK_DIR:-}"
keep_work=1
if [ -z "$work" ]; then
  work="$(mktemp -d /tmp/qvpsync-fuzz.XXXXXX)"
  keep_work=0
fi

failed=()
for target in "${targets[@]}"; do
  name="${target#fuzz_}"
  corpus="$work/$name/corpus"
  findings="$work/$name/findings"
  mkdir -p "$corpus" "$findings"
  echo "fuzz.sh: $target for ${seconds}s"
  status=0
  (cd "$work/$name" && QVPSYNC_FUZZ_SCRATCH="$work/$name" "$build/tests/fuzz/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "$root/tests/fuzz/corpus/$name" >"$work/$name/log" 2>&1) || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done )' "$work/$name/log" || true
  if [ "$status" != 0 ] || [ -n "$(ls -A "$findings")" ]; then
    echo "fuzz.sh: $target FAILED (exit $status); log and inputs in $work/$name" >&2
    grep -E 'ERROR|SUMMARY|==[0-9]+==|Test unit written' "$work/$name/log" | head -20 >&2 || true
    failed+=("$target")
  fi
done

passed=$(( ${#targets[@]} - ${#failed[@]} ))
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}" >&2
  echo "fuzz: $passed passed, ${#failed[@]} failed"
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets ran ${seconds}s each, nothing found"
echo "fuzz: $passed passed, 0 failed"
[ "$keep_work" = 1 ] || rm -rf "$work"
