#!/usr/bin/env bash
# A private PostgreSQL cluster for the web-service tests: its own data directory under /tmp, its own
# port, run as the postgres user when we are root (the server refuses to run as root).
#   scripts/postgres-test.sh start DIR [PORT]   creates and starts it; prints the store URL
#   scripts/postgres-test.sh stop DIR           stops it and removes DIR
set -euo pipefail

cmd="${1:-}"
dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [PORT]" >&2; exit 2; }
bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
[ -x "$bin/pg_ctl" ] || { echo "postgres-test.sh: no PostgreSQL server installed" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$cmd" in
  start)
    port="${3:-55432}"
    mkdir -p "$dir"
    password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
    printf '%s\n' "$password" >"$dir/pw"
    chmod 600 "$dir/pw"
    [ "$(id -u)" = 0 ] && chown -R postgres: "$dir"
    as_owner "$bin/initdb" -D "$dir/data" -U qvpsync --pwfile="$dir/pw" --auth=scram-sha-256 >"$dir/initdb.log" 2>&1
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
      -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
    PGPASSWORD="$password" "$bin/createdb" -h 127.0.0.1 -p "$port" -U qvpsync qvpsync_test
    echo "postgresql://qvpsync:$password@127.0.0.1:$port/qvpsync_test"
    ;;
  stop)
    [ -d "$dir/data" ] && as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
    rm -rf "$dir"
    ;;
  *) echo "usage: $0 start|stop DIR [PORT]" >&2; exit 2 ;;
esac
