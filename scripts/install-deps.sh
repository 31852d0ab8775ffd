#!/usr/bin/env bash
# Installs the Debian packages qvpsync needs to build, test and run. Idempotent: asks apt only
# for what is missing. Usage: install-deps.sh [build|package|test|bench|all]
set -euo pipefail

BUILD_PACKAGES=(g++ cmake ninja-build ccache pkgconf qt6-base-dev libzip-dev zlib1g-dev
  libsystemd-dev firebird-dev libfbclient2 qt6-httpserver-dev qt6-websockets-dev libqt6sql6-sqlite libqt6sql6-psql)
# Making the .deb packages (scripts/package.sh): dpkg-shlibdeps and the file type test CPack uses.
PACKAGE_PACKAGES=(dpkg-dev file)
# python3-jsonschema checks the run reports against their schema; mmdebstrap makes the clean root
# the packages are installed into and desktop-file-utils checks their desktop entry
# (scripts/check-packages.sh).
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev zip unzip p7zip-full
  firebird3.0-server firebird3.0-utils clang libclang-rt-14-dev postgresql curl python3
  python3-jsonschema mmdebstrap desktop-file-utils systemd cron chromium fonts-dejavu-core)

# The benches' timing and request counts (bench/, not run by ctest).
BENCH_PACKAGES=(time strace)

case "${1:-all}" in
  build) wanted=("${BUILD_PACKAGES[@]}") ;;
  package) wanted=("${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}") ;;
  test) wanted=("${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  bench|all) wanted=("${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
                     "${BENCH_PACKAGES[@]}") ;;
  *) echo "usage: $0 [build|package|test|bench|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps.sh: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# The server package asks for the SYSDBA password; answer it before apt does.
echo "firebird3.0-server firebird3.0-server/password password ${FB_SYSDBA_PASSWORD:-masterkey}" \
  | debconf-set-selections
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
