#!/usr/bin/env bash
# Moves one sync-file-sized payload (default 100 MB) through qvpsync-service over loopback, up and
# down in the service's 512 KiB chunks (SQLite store), and the same bytes with curl to and from a
# plain static file server (bench/static_server.py: one POST, one GET). Prints MB/s of each and
# the ratio of times; then Login + RetrieveDownloadList pairs per second with 50 concurrent
# clients.
#   bench/service_compare.sh [BUILD_DIR] [MEGABYTES] [ROUNDS]
# The program's client (its UploadFile and Download, from and into files) against curl making the
# same chunk calls to the static server is repeated ROUNDS times (default 1) for the median ratio;
# the client's CPU per chunk is printed with each transfer.
# BUILD_DIR holds a Release build with qvpsync-service and qvpsync_bench_service (default
# build-bench-rel in the tree).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench-rel}"
mb="${2:-100}"
rounds="${3:-1}"
service="$build/tools/service/qvpsync-service"
client="$build/bench/qvpsync_bench_service"
floor="$build/bench/qvpsync_bench_httpfloor"
codec="$build/bench/qvpsync_bench_soapcodec"
storebench="$build/bench/qvpsync_bench_servicestore"
for f in "$service" "$client" "$floor" "$codec" "$storebench"; do [ -x "$f" ] || { echo "service_compare.sh: build $f first" >&2; exit 2; }; done
command -v curl >/dev/null && command -v python3 >/dev/null || { echo "service_compare.sh: needs curl and python3" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/qvpsync-svcbench.XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${QVPSYNC_BENCH_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
store="sqlite:$work/service.db"
port_service="${QVPSYNC_BENCH_PORT:-18471}"
port_static=$((port_service + 1))
port_floor=$((port_service + 2))

echo apw | "$service" add-user alice --store "$store" >/dev/null
echo bpw | "$service" add-user bob --store "$store" >/dev/null
"$service" register-database PRIMARY --user alice --store "$store" >/dev/null
"$service" register-database COPY --user bob --primary PRIMARY --store "$store" >/dev/null
"$service" serve --listen "127.0.0.1:$port_service" --store "$store" --max-request-bytes 2000000 >"$work/service.log" 2>&1 &
pids+=($!)
mkdir -p "$work/static"
python3 "$root/bench/static_server.py" "$work/static" "$port_static" &
pids+=($!)
"$floor" serve "$port_floor" &
pids+=($!)
sleep 1

# CPU seconds (user + system) a process has used so far: on a shared machine wall times follow the
# other load, CPU times much less.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }
service_pid="${pids[0]}"
static_pid="${pids[1]}"

# CPU seconds (user + system) of a command run here; its output goes to the file $1.
timed_cpu() {
  local TIMEFORMAT='%U %S' output="$1"
  shift
  { time "$@" >"$output"; } 2>&1 | awk '{ printf "%.2f", $1 + $2 }'
}

url="http://127.0.0.1:$port_service/scripts/kordosyncwebservice.dll/soap/IKordoSyncService"
cpu_before="$(cpu "$service_pid")"
client_cpu="$(timed_cpu "$work/client.out" "$client" transfer "$url" "$mb")"
out="$(cat "$work/client.out")"
service_cpu="$(awk -v a="$cpu_before" -v b="$(cpu "$service_pid")" 'BEGIN { printf "%.2f", b - a }')"
echo "service process CPU for both directions: $service_cpu s, client $client_cpu s"
echo "$out" | sed 's/^/service /'
svc_up=$(echo "$out" | awk '/^upload/ {print $2}')
svc_down=$(echo "$out" | awk '/^download/ {print $2}')

head -c "$((mb * 1024 * 1024))" /dev/urandom >"$work/payload"
static_before="$(cpu "$static_pid")"
curl_up_cpu="$(timed_cpu "$work/curl_up.out" curl -s -o /dev/null -w '%{time_total}' -H 'Expect:' --data-binary @"$work/payload" "http://127.0.0.1:$port_static/up.bin")"
curl_down_cpu="$(timed_cpu "$work/curl_down.out" curl -s -o "$work/down.bin" -w '%{time_total}' "http://127.0.0.1:$port_static/up.bin")"
curl_up="$(cat "$work/curl_up.out")"
curl_down="$(cat "$work/curl_down.out")"
cmp -s "$work/payload" "$work/down.bin" || { echo "curl round trip differs" >&2; exit 1; }
static_cpu="$(awk -v a="$static_before" -v b="$(cpu "$static_pid")" 'BEGIN { printf "%.2f", b - a }')"
curl_cpu="$(awk -v a="$curl_up_cpu" -v b="$curl_down_cpu" 'BEGIN { printf "%.2f", a + b }')"
echo "static server CPU for both directions: $static_cpu s, curl $curl_cpu s"
# On a loaded machine every wait for a processor lengthens the wall times; the CPU seconds of both
# ends show the work itself.
awk -v s="$service_cpu" -v c="$client_cpu" -v t="$static_cpu" -v u="$curl_cpu" 'BEGIN {
  printf "CPU seconds, both directions: service + client %.2f, static server + curl %.2f, ratio %.2f\n", s + c, t + u, (s + c) / (t + u)
}'
bytes=$((mb * 1024 * 1024))
awk -v b="$bytes" -v su="$svc_up" -v sd="$svc_down" -v cu="$curl_up" -v cd="$curl_down" 'BEGIN {
  printf "curl    upload %.3f s %.1f MB/s\ncurl    download %.3f s %.1f MB/s\n", cu, b / 1e6 / cu, cd, b / 1e6 / cd
  printf "ratio (service time / curl time): upload %.2f, download %.2f\n", su / cu, sd / cd
}'

# The floors under the service's time, measured here and now: the same number of calls of the
# same sizes with nothing behind them (the client's transport to a bare server on the service's
# HTTP library, and curl to that server), the codec's time for the messages of one chunk, and the
# store's time to write and read one chunk.
chunks=$(((mb * 1024 * 1024 + 524287) / 524288))
call_bytes=$((524288 / 3 * 4 + 4 + 1200))  # a chunk's base64 and the envelope around it
floor_url="http://127.0.0.1:$port_floor"
floor_up="$("$floor" call "$floor_url" "$call_bytes" 600 "$chunks")"
floor_down="$("$floor" call "$floor_url" 600 "$call_bytes" "$chunks")"
head -c "$call_bytes" /dev/zero | tr '\0' A >"$work/call.bin"
urls() { for _ in $(seq "$chunks"); do printf '%s/%s\n' "$1" "$2"; done; }
curl_calls() { # seconds for $chunks calls on one connection
  local TIMEFORMAT='%R'
  { time curl -s -o /dev/null "$@" >/dev/null; } 2>&1
}
curl_floor_up="$(curl_calls -H 'Expect:' --data-binary @"$work/call.bin" $(urls "$floor_url" 600))"
curl_floor_down="$(curl_calls $(urls "$floor_url" "$call_bytes"))"
# The contract moves a file in chunk calls, one after the other: the same calls with curl to the
# static file server (each POST stores the call, each GET fetches one).
static_url="http://127.0.0.1:$port_static"
curl_static_up="$(curl_calls -H 'Expect:' --data-binary @"$work/call.bin" $(urls "$static_url" call.bin))"
curl_static_down="$(curl_calls $(urls "$static_url" call.bin))"
bench_ms() { # milliseconds of CPU per iteration of one Google benchmark
  "$1" --benchmark_filter="^$2\$" --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["cpu_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1}[b["time_unit"]])'
}
codec_up=$(awk -v a="$(bench_ms "$codec" BM_WriteUploadRequest)" -v b="$(bench_ms "$codec" BM_ReadUploadRequest)" 'BEGIN { print a + b }')
codec_down=$(awk -v a="$(bench_ms "$codec" BM_WriteDownloadResponse)" -v b="$(bench_ms "$codec" BM_ReadDownloadResponse)" 'BEGIN { print a + b }')
store_up="$(bench_ms "$storebench" BM_SqliteChunkWrite/1)"  # the chunk file, as the service keeps it
store_down="$(bench_ms "$storebench" BM_SqliteChunkRead/1)"
awk -v n="$chunks" -v fu="$floor_up" -v fd="$floor_down" -v cfu="$curl_floor_up" -v cfd="$curl_floor_down" \
    -v cu="$codec_up" -v cd="$codec_down" -v su="$store_up" -v sd="$store_down" \
    -v tu="$curl_up" -v td="$curl_down" -v vu="$svc_up" -v vd="$svc_down" \
    -v csu="$curl_static_up" -v csd="$curl_static_down" 'BEGIN {
  printf "curl, the same bytes in %d calls of a chunk message each to the static file server: upload %.3f s, download %.3f s\n", n, csu, csd
  printf "ratio (service time / those calls): upload %.2f, download %.2f\n", vu / csu, vd / csd
  printf "floor, %d calls with nothing behind them on the service'"'"'s HTTP library: client transport upload %.3f s, download %.3f s; curl %.3f s, %.3f s\n", n, fu, fd, cfu, cfd
  printf "floor, codec per chunk (write + read of both messages): upload %.3f ms, download %.3f ms; store per chunk: write %.3f ms, read %.3f ms\n", cu, cd, su, sd
  up = fu + n * (cu + su) / 1000; down = fd + n * (cd + sd) / 1000
  printf "floor, sum of the parts in series: upload %.3f s (%.2f x curl), download %.3f s (%.2f x curl)\n", up, up / tu, down, down / td
  printf "service time / that floor: upload %.2f, download %.2f\n", vu / up, vd / down
}'

# The goal's comparison, side by side in several rounds (the first is the one above): the
# program's client moving the file through the service against curl making the same chunk calls
# to the static file server; medians of the ratios.
up_ratios=("$(awk -v a="$svc_up" -v b="$curl_static_up" 'BEGIN { print a / b }')")
down_ratios=("$(awk -v a="$svc_down" -v b="$curl_static_down" 'BEGIN { print a / b }')")
up_times=("$svc_up")
down_times=("$svc_down")
curl_up_times=("$curl_static_up")
curl_down_times=("$curl_static_down")
for ((round = 2; round <= rounds; round++)); do
  out="$("$client" transfer "$url" "$mb")"
  echo "$out" | sed "s/^/round $round service /"
  up=$(echo "$out" | awk '/^upload/ {print $2}')
  down=$(echo "$out" | awk '/^download/ {print $2}')
  cup="$(curl_calls -H 'Expect:' --data-binary @"$work/call.bin" $(urls "$static_url" call.bin))"
  cdown="$(curl_calls $(urls "$static_url" call.bin))"
  echo "round $round curl's same chunk calls: upload $cup s, download $cdown s"
  up_times+=("$up")
  down_times+=("$down")
  curl_up_times+=("$cup")
  curl_down_times+=("$cdown")
  up_ratios+=("$(awk -v a="$up" -v b="$cup" 'BEGIN { print a / b }')")
  down_ratios+=("$(awk -v a="$down" -v b="$cdown" 'BEGIN { print a / b }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
printf 'median over %d rounds, service / curl'"'"'s same chunk calls: upload %.3f s / %.3f s = %.2f, download %.3f s / %.3f s = %.2f (goal <= 1.2 each)\n' \
  "$rounds" "$(median "${up_times[@]}")" "$(median "${curl_up_times[@]}")" "$(median "${up_ratios[@]}")" \
  "$(median "${down_times[@]}")" "$(median "${curl_down_times[@]}")" "$(median "${down_ratios[@]}")"

login_seconds="${QVPSYNC_BENCH_LOGIN_SECONDS:-20}"
cpu_before="$(cpu "$service_pid")"
logins="$("$client" logins "$url" 50 "$login_seconds")"
echo "$logins"
# Each Login hashes its password on purpose (bench/servicestore_bench.cpp times one hash): pairs per
# CPU second of the service, beside 1 / (that time), show how close it comes to that floor.
awk -v a="$cpu_before" -v b="$(cpu "$service_pid")" -v line="$logins" -v s="$login_seconds" 'BEGIN {
  split(line, f, " "); pairs = f[3] * s; used = b - a
  printf "service CPU for the logins: %.2f s, %.1f pairs per CPU second\n", used, (used > 0 ? pairs / used : 0)
}'
uptime
