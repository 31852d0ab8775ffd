#!/usr/bin/env bash
# Starts, stops and reports a Firebird 3 server on 127.0.0.1:3050 for tests and the demo.
# The Debian package cannot start its own service here (no init system, policy-rc.d), so the
# server binary is started directly as user firebird and stopped by the PID we kept.
set -euo pipefail

PASSWORD="${FB_SYSDBA_PASSWORD:-masterkey}"
STATE_DIR="${QVPSYNC_FB_STATE_DIR:-/run/qvpsync-firebird}"
PID_FILE="$STATE_DIR/firebird.pid"
LOG_FILE="$STATE_DIR/firebird.out"
SECURITY_DB=/var/lib/firebird/3.0/system/security3.fdb
PACKAGES=(firebird3.0-server firebird3.0-utils firebird-dev libfbclient2)

log() { echo "firebird.sh: $*" >&2; }

missing_packages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

install_server() {
  local missing
  missing=$(missing_packages)
  [ -z "$missing" ] && return 0
  log "installing: $missing"
  echo "firebird3.0-server firebird3.0-server/password password $PASSWORD" | debconf-set-selections
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends $missing >/dev/null \
    || { apt-get update >/dev/null && apt-get install -y --no-install-recommends $missing >/dev/null; }
}

running_pid() {
  [ -f "$PID_FILE" ] || return 1
  local pid
  pid=$(cat "$PID_FILE")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

port_open() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

set_sysdba_password() {
  # Embedded access to the security database: only possible while no server holds it.
  printf "create or alter user SYSDBA password '%s';\ncommit;\n" "${PASSWORD//\'/\'\'}" \
    | isql-fb -q -user SYSDBA "$SECURITY_DB" >/dev/null
}

start() {
  if pid=$(running_pid); then
    log "already running (pid $pid)"
    return 0
  fi
  install_server
  if port_open; then
    log "port 3050 is taken by a server this script did not start; stop it first"
    return 1
  fi
  mkdir -p "$STATE_DIR"
  chmod 755 "$STATE_DIR"
  set_sysdba_password
  setpriv --reuid=firebird --regid=firebird --init-groups \
    /usr/sbin/firebird >"$LOG_FILE" 2>&1 </dev/null &
  echo $! >"$PID_FILE"
  local i
  for i in $(seq 1 100); do
    port_open && { log "started (pid $(cat "$PID_FILE"))"; return 0; }
    kill -0 "$(cat "$PID_FILE")" 2>/dev/null || break
    sleep 0.1
  done
  log "server did not open port 3050; output:"
  cat "$LOG_FILE" >&2 || true
  return 1
}

stop() {
  local pid
  if ! pid=$(running_pid); then
    log "not running"
    rm -f "$PID_FILE"
    return 0
  fi
  kill "$pid"
  local i
  for i in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
  rm -f "$PID_FILE"
  log "stopped"
}

status() {
  if pid=$(running_pid) && port_open; then
    echo "running (pid $pid) on 127.0.0.1:3050"
  else
    echo "not running"
    return 3
  fi
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
