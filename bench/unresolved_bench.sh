#!/usr/bin/env bash
# Runs qvpsync_bench_unresolved (draining the unresolved log; a file with entries against one
# without) on the source database of the Sync In benchmark.
#   bench/unresolved_bench.sh [BUILD_DIR] [ENTRIES]
# BUILD_DIR holds a Release build with QVPSYNC_BUILD_BENCH=ON (default build-syncin-rel beside the
# tree); ENTRIES defaults to 10000.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QVPSYNC_SYNCIN_BENCH_PROGRAM=qvpsync_bench_unresolved exec "$root/bench/syncin_bench.sh" \
  "${1:-$root/../build-syncin-rel}" "${2:-10000}"
