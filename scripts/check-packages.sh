#!/usr/bin/env bash
# Installs the Debian packages into a clean Debian root and runs them from their installed paths:
# qvpsync --help, qvpsync-service --help, and the service's administration as its system user on
# the store its unit names. The root is made by mmdebstrap (variant apt: the essential packages and
# apt) from the sources apt uses on this machine, with the two packages and their dependencies
# installed in the same step, so the packages' own dependency lists are what is tested. Needs root
# (chroot). The root is removed at the end.
# Usage: check-packages.sh [QVPSYNC_DEB QVPSYNC_SERVICE_DEB]   (none: scripts/package.sh builds them)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
started=$SECONDS
fail() { echo "check-packages.sh: $*" >&2; exit 1; }

"$here/scripts/install-deps.sh" test
debs=("$@")
if [ ${#debs[@]} -eq 0 ]; then
  mapfile -t debs < <("$here/scripts/package.sh")
fi
[ ${#debs[@]} -eq 2 ] || fail "expected the two packages, got: ${debs[*]:-none}"
built=$SECONDS

# The suite and sources of this machine: the clean root gets what apt here gets.
# shellcheck disable=SC1091
suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && grep -qvE '^[[:space:]]*(#|$)' "$f" && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || fail "no apt sources found"

work="$(mktemp -d "${TMPDIR:-/tmp}/qvpsync-packages.XXXXXX")"
# --one-file-system: should a mount of the root's making survive, it is left alone, not emptied.
trap 'rm -rf --one-file-system "$work"' EXIT
root="$work/root"
includes=()
for deb in "${debs[@]}"; do includes+=("--include=$(realpath "$deb")"); done
mmdebstrap --quiet --mode=root --variant=apt "${includes[@]}" \
  --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
  "$suite" "$root" "${sources[@]}" >&2 || fail "mmdebstrap could not make the root"
made=$SECONDS

in_root() { chroot "$root" "$@"; }

# Both programs answer --help from their installed paths.
help="$(in_root /usr/bin/qvpsync --help)" || fail "qvpsync --help failed"
grep -q 'AUTO' <<<"$help" || fail "qvpsync --help printed no usage"
help="$(in_root /usr/bin/qvpsync-service --help)" || fail "qvpsync-service --help failed"
grep -q '^usage: qvpsync-service' <<<"$help" || fail "qvpsync-service --help printed no usage"

# The desktop entry, its icon and the service's unit pointing at the installed program.
for f in /usr/share/applications/qvpsync.desktop \
         /usr/share/icons/hicolor/scalable/apps/qvpsync.svg \
         /usr/lib/systemd/system/qvpsync-service.service; do
  [ -f "$root$f" ] || fail "$f is missing"
done
desktop-file-validate "$root/usr/share/applications/qvpsync.desktop" || fail "the desktop entry is not valid"
/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as t; t.parse(sys.argv[1])' \
  "$root/usr/share/icons/hicolor/scalable/apps/qvpsync.svg" || fail "the icon is not well-formed SVG"
unit="$root/usr/lib/systemd/system/qvpsync-service.service"
grep -q '^ExecStart=/usr/bin/qvpsync-service ' "$unit" || fail "the unit does not start /usr/bin/qvpsync-service"

# The system user and its private state folder.
entry="$(in_root getent passwd qvpsync-service)" || fail "no user qvpsync-service"
uid="$(cut -d: -f3 <<<"$entry")"
gid="$(cut -d: -f4 <<<"$entry")"
state="$(stat -c '%a %u %g' "$root/var/lib/qvpsync-service")"
[ "$state" = "700 $uid $gid" ] || fail "/var/lib/qvpsync-service is \"$state\", not \"700 $uid $gid\""

# The administration as documented: as the service user, on the store of the unit.
store="$(sed -nE 's/^Environment=QVPSYNC_SERVICE_STORE=(.*)$/\1/p' "$unit" | tail -1)"
[ -n "$store" ] || fail "the unit names no store"
as_service() { chroot --userspec="$uid:$gid" "$root" env HOME=/var/lib/qvpsync-service "$@"; }
echo 'packaged-secret' | as_service /usr/bin/qvpsync-service add-user branch1 --store "$store" >&2 \
  || fail "add-user failed"
as_service /usr/bin/qvpsync-service register-database '{00000000-0000-0000-0000-0000000000A1}' \
  --user branch1 --store "$store" >&2 || fail "register-database failed"
listed="$(as_service /usr/bin/qvpsync-service list-databases --store "$store")" \
  || fail "list-databases failed"
grep -qi '0000000000A1' <<<"$listed" || fail "list-databases does not show the database: $listed"

echo "check-packages.sh: OK (packages $((built - started)) s, clean root $((made - built)) s," \
  "checks $((SECONDS - made)) s)" >&2
