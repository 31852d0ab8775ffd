#!/usr/bin/env bash
# Builds test CRM databases (dialect 1, WIN1252) on the running Firebird server.
#
#   fixture.sh create PATH [VARIANT[,VARIANT...]]...   new database with the fixture schema
#   fixture.sh populate PATH N [AGENCYNO]              add N rows as CRM user AGENT1
#
# PATH is an absolute file path that the server's user (firebird) can create and write.
# Variants are fixtures/variants/NAME.sql, applied after the base scripts in the order given.
# Scripts in fixtures/sql/ run by their number prefix: those below 90 before the variants,
# 90 and above (grants) after them.
#
# Environment: FB_SYSDBA_PASSWORD (masterkey), FB_SYNCUSER_PASSWORD (the SYSDBA password: the
# program creates SYNCUSER with its login password), FB_AGENT1_PASSWORD (agent1pw),
# FB_HOST (127.0.0.1), FB_PORT (3050).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FIXTURES="$ROOT/fixtures"
SYSDBA_PASSWORD="${FB_SYSDBA_PASSWORD:-masterkey}"
SYNCUSER_PASSWORD="${FB_SYNCUSER_PASSWORD:-$SYSDBA_PASSWORD}"
AGENT1_PASSWORD="${FB_AGENT1_PASSWORD:-agent1pw}"
SERVER="${FB_HOST:-127.0.0.1}/${FB_PORT:-3050}"
ISQL="${ISQL:-isql-fb}"
GFIX="${GFIX:-gfix}"

die() { echo "fixture.sh: $*" >&2; exit 1; }

usage() {
  cat >&2 <<EOF
usage: $0 create PATH [VARIANT[,VARIANT...]]...
       $0 populate PATH N [AGENCYNO]
variants: $(for f in "$FIXTURES"/variants/*.sql; do basename "$f" .sql; done | tr '\n' ' ')
EOF
  exit 2
}

WORK="$(mktemp -d)"          # mode 0700: substituted scripts may hold passwords
trap 'rm -rf "$WORK"' EXIT

sql_quote() { printf '%s' "${1//\'/\'\'}"; }

# Copies a script into WORK with its placeholders filled in; prints the copy's path.
prepare() {
  local src="$1" dst text
  dst="$WORK/$(basename "$src")"
  text=$(<"$src")
  # Quoted replacements are taken literally (no & or \ expansion).
  text=${text//@AGENT1_PASSWORD@/"$(sql_quote "$AGENT1_PASSWORD")"}
  text=${text//@SYNCUSER_PASSWORD@/"$(sql_quote "$SYNCUSER_PASSWORD")"}
  text=${text//@COUNT@/"${POPULATE_COUNT:-0}"}
  text=${text//@AGENCYNO@/"${POPULATE_AGENCY:-0}"}
  printf '%s\n' "$text" >"$dst"
  printf '%s' "$dst"
}

# run_script FILE DSN USER PASSWORD [ROLE]: runs one script, stops at its first error.
run_script() {
  local src="$1" dsn="$2" user="$3" password="$4" role="${5:-}" prepared out
  prepared=$(prepare "$src")
  local args=(-q -bail -sqldialect 1 -charset UTF8 -i "$prepared")
  [ -n "$role" ] && args+=(-role "$role")
  if ! out=$(ISC_USER="$user" ISC_PASSWORD="$password" "$ISQL" "${args[@]}" "$dsn" 2>&1); then
    echo "fixture.sh: ${src#"$ROOT"/} failed:" >&2
    printf '%s\n' "${out//"$prepared"/"$src"}" >&2
    return 1
  fi
  [ -z "$out" ] || printf '%s\n' "$out"
}

check_path() {
  local path="$1"
  case "$path" in /*) ;; *) die "database path must be absolute: $path" ;; esac
  [ -d "$(dirname "$path")" ] || die "directory does not exist: $(dirname "$path")"
}

prefix_number() { local n="${1%%_*}"; echo $((10#$n)); }

drop_database() {
  printf 'DROP DATABASE;\n' | ISC_USER=SYSDBA ISC_PASSWORD="$SYSDBA_PASSWORD" \
    "$ISQL" -q "$1" >/dev/null 2>&1 || true
}

create() {
  [ $# -ge 1 ] || usage
  local path="$1"; shift
  check_path "$path"
  [ -e "$path" ] && die "database file already exists: $path"

  local variants=() arg name names
  for arg in "$@"; do
    IFS=',' read -r -a names <<<"$arg"
    for name in "${names[@]}"; do
      [ -z "$name" ] && continue
      [[ "$name" =~ ^[A-Za-z0-9_-]+$ ]] || die "invalid variant name: $name"
      [ -f "$FIXTURES/variants/$name.sql" ] || die "unknown variant: $name (see fixtures/variants/)"
      variants+=("$name")
    done
  done

  local dsn="$SERVER:$path"
  local out
  if ! out=$(printf "SET SQL DIALECT 1;\nCREATE DATABASE '%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n" \
      "$(sql_quote "$dsn")" | ISC_USER=SYSDBA ISC_PASSWORD="$SYSDBA_PASSWORD" "$ISQL" -q -bail 2>&1); then
    die "cannot create $path:"$'\n'"$out"
  fi
  # Test databases need no synchronous writes; the build commits once per statement.
  if ! out=$(ISC_USER=SYSDBA ISC_PASSWORD="$SYSDBA_PASSWORD" "$GFIX" -write async "$dsn" 2>&1); then
    drop_database "$dsn"
    die "cannot switch off forced writes of $path:"$'\n'"$out"
  fi

  local before=() after=() file
  for file in "$FIXTURES"/sql/[0-9]*.sql; do
    if [ "$(prefix_number "$(basename "$file")")" -lt 90 ]; then before+=("$file"); else after+=("$file"); fi
  done
  local scripts=("${before[@]}")
  for name in "${variants[@]}"; do scripts+=("$FIXTURES/variants/$name.sql"); done
  scripts+=("${after[@]}")

  for file in "${scripts[@]}"; do
    if ! run_script "$file" "$dsn" SYSDBA "$SYSDBA_PASSWORD"; then
      drop_database "$dsn"
      die "database not created: $path"
    fi
  done
}

populate() {
  if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage; fi
  local path="$1" count="$2" agency="${3:-0}"
  check_path "$path"
  [ -e "$path" ] || die "database file does not exist: $path"
  [[ "$count" =~ ^[0-9]+$ ]] || die "row count must be a whole number: $count"
  [[ "$agency" =~ ^[0-9]+$ ]] || die "agency number must be a whole number: $agency"
  POPULATE_COUNT="$count" POPULATE_AGENCY="$agency" \
    run_script "$FIXTURES/populate.sql" "$SERVER:$path" AGENT1 "$AGENT1_PASSWORD" KORDO_USER
}

case "${1:-}" in
  create) shift; create "$@" ;;
  populate) shift; populate "$@" ;;
  *) usage ;;
esac
