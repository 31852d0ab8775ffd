#!/usr/bin/env bash
# The project's run command: installs what it needs, builds a release binary, starts a Firebird
# server, creates a primary CRM database and shows what qvpsync does with it today.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QVPSYNC_DEMO_BUILD_DIR:-$root/build-release}"
work="${QVPSYNC_DEMO_DIR:-/var/tmp/qvpsync-demo}"

step() { printf '\n== %s\n' "$*"; }

step "Installing packages"
"$root/scripts/install-deps.sh" all

step "Building the release binary"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQVPSYNC_BUILD_TESTS=OFF -DQVPSYNC_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target qvpsync
qvpsync="$build/src/qvpsync"

step "Starting the Firebird server"
"$root/scripts/firebird.sh" start

step "Creating the primary database"
mkdir -p "$work"
chown firebird:firebird "$work" 2>/dev/null || chmod 777 "$work"
primary="$work/primary.fdb"
rm -f "$primary"
"$root/scripts/fixture.sh" create "$primary"
"$root/scripts/fixture.sh" populate "$primary" 200
echo "primary database: $primary"

step "What the program can do today"
"$qvpsync" --help | head -n 20
echo "... (qvpsync --help prints the whole key list and exit-code table)"

step "An unattended run: the operations arrive one by one; this build reports what it lacks"
events="$work/events.log"
rm -f "$events"
set +e
QVPSYNC_EVENTLOG="file:$events" "$qvpsync" AUTO SYNCOP:OUT SHOWPROGRESS "DBPATH:$primary" \
  DBUSERNAME:SYSDBA "DBPASSWORD:${FB_SYSDBA_PASSWORD:-masterkey}"
status=$?
set -e
echo "exit status: $status (11: settings rejected)"
echo "event-log record:"
cat "$events"

echo
echo "demo finished"
