#!/usr/bin/env bash
# The README's PostgreSQL set-up followed as written on a fresh cluster of its own, then torva-store on a
# shared server whose roles it did not create.
#   tests/tools/postgres_setup_test.sh BUILD_FOLDER
# The README's shell blocks of "Setting up a PostgreSQL server" run in order in one shell; a block that
# starts with "# On the workstation" runs in a clean environment, as the workstation's user. Only the
# server's address (a unix socket here) and the device paths (a pseudo-terminal, a file) are replaced.
set -euo pipefail
BUILD=$(cd "${1:?usage: postgres_setup_test.sh BUILD_FOLDER}" && pwd)
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
chmod 755 "$WORK"
fail() { echo "postgres_setup_test: $*" >&2; exit 1; }

# shellcheck source=../../scripts/pg_cluster.sh
source "$SOURCE/scripts/pg_cluster.sh"
pg_cluster_start >/dev/null || fail "no PostgreSQL cluster"
FEEDER=""
cleanup() {
  [ -z "$FEEDER" ] || kill "$FEEDER" 2>/dev/null || true
  pg_cluster_stop "$PG_CLUSTER_DIR" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
SOCKET="$PG_CLUSTER_DIR/socket"
ADMIN_URL=$CF_TEST_PG # the cluster's own superuser, cf_admin
unset CF_TEST_PG CF_TEST_PG_DIR
export PATH="$BUILD/hostdb:$BUILD/host:$PATH"
sql() { psql -X -q -t -A "$ADMIN_URL" -c "$1"; }
# The README's superuser is postgres.
sql "CREATE ROLE postgres LOGIN SUPERUSER PASSWORD 'super-secret'"

# The devices of the workstation: a serial reader (pseudo-terminal) and a printer file.
"$BUILD/tools/badge-feeder" --path-file "$WORK/reader.path" --until-pid $$ </dev/null >/dev/null &
FEEDER=$!
for _ in $(seq 1 50); do [ -s "$WORK/reader.path" ] && break; sleep 0.1; done
READER=$(cat "$WORK/reader.path")
: >"$WORK/lp0"

# The section's blocks, their indentation removed, one file each.
mkdir -p "$WORK/blocks"
awk -v out="$WORK/blocks" '
  /^## / { inside = ($0 == "## Setting up a PostgreSQL server") }
  inside && /^ *```sh$/ { n++; indent = index($0, "`") - 1; block = 1; next }
  block && /^ *```$/ { block = 0; next }
  block { print substr($0, indent + 1) > sprintf("%s/%02d.sh", out, n) }
' "$SOURCE/README.md"
ls "$WORK/blocks"/*.sh >/dev/null 2>&1 || fail "the README has no set-up blocks"
for f in "$WORK/blocks"/*.sh; do
  sed -i -E -e "s#postgresql://db\.planta\.local:5432/([A-Za-z_]+)#postgresql://localhost:5432/\1?host=$SOCKET#g" \
    -e "s#/dev/ttyUSB0#$READER#g" -e "s#/dev/usb/lp0#$WORK/lp0#g" "$f"
done

mkdir -p "$WORK/home"
{
  echo 'set -euo pipefail'
  echo 'export PGPASSWORD=super-secret'
  for f in "$WORK/blocks"/*.sh; do
    if head -1 "$f" | grep -q '^# On the workstation'; then
      printf 'env -i PATH=%q HOME=%q bash -euo pipefail %q\n' "$PATH" "$WORK/home" "$f"
    else
      printf 'source %q\n' "$f"
    fi
  done
} >"$WORK/steps.sh"
rc=0
(cd "$WORK" && HOME="$WORK/home" bash "$WORK/steps.sh") >"$WORK/steps.out" 2>&1 || rc=$?
cat "$WORK/steps.out"
[ "$rc" -eq 0 ] || fail "the README's steps ended with $rc"
grep -qx 'every check passed' "$WORK/steps.out" || fail "the workstation's check did not pass"
grep -q '^reader COM1 (.*): ok (opened and closed)$' "$WORK/steps.out" || fail "the station row's serial reader was not checked"
grep -q '^station row ESTACAO02 of company 1: ok' "$WORK/steps.out" || fail "the station row was not found"
# No demo login was created.
[ "$(sql "SELECT count(*) FROM pg_roles WHERE rolname IN ('torva', 'operador', 'ajudante', 'visitante')")" = 0 ] ||
  fail "torva-store created demo logins without --demo-logins"

# A shared server: an operador of its own, with its password and a grant of its own.
sql "CREATE ROLE leitura NOLOGIN"
sql "CREATE ROLE operador LOGIN PASSWORD 'own-secret' IN ROLE leitura"
login() { PGPASSWORD=$2 psql -X -q -t -A "postgresql://$1@localhost:5432/postgres?host=$SOCKET" -c 'SELECT 1' >/dev/null 2>&1; }
roles_as_before() {
  login operador own-secret || fail "$1: operador's own password no longer works"
  ! login operador operador || fail "$1: operador logs in with the demo password"
  [ "$(sql "SELECT pg_has_role('operador', 'leitura', 'MEMBER') AND NOT pg_has_role('operador', 'torva_user', 'MEMBER')")" = t ] ||
    fail "$1: operador's grants changed"
}
export PGUSER=postgres PGPASSWORD=super-secret CF_ROLE_PASSWORD=role-secret

torva-store "postgresql://localhost:5432/loja1?host=$SOCKET" >/dev/null || fail "torva-store without --demo-logins failed"
roles_as_before "a store without --demo-logins"

rc=0
torva-store "postgresql://localhost:5432/loja2?host=$SOCKET" --demo-logins >"$WORK/refused.out" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "--demo-logins with a foreign operador ended with $rc"
grep -q 'already has the role(s) operador, which torva-store did not create' "$WORK/refused.out" ||
  fail "the refusal does not name the role: $(cat "$WORK/refused.out")"
roles_as_before "a refused --demo-logins"
[ "$(sql "SELECT count(*) FROM pg_database WHERE datname = 'loja2'")" = 0 ] || fail "a refused run created its database"
[ "$(sql "SELECT count(*) FROM pg_roles WHERE rolname = 'torva'")" = 0 ] || fail "a refused run created a login"

# Without the foreign role the demo logins are created; a later run leaves them as they are.
sql "DROP ROLE operador"
torva-store "postgresql://localhost:5432/loja2?host=$SOCKET" --demo-logins >/dev/null || fail "--demo-logins on a free server failed"
login operador operador || fail "the demo login operador was not created"
sql "ALTER ROLE operador PASSWORD 'changed-secret'"
torva-store "postgresql://localhost:5432/loja3?host=$SOCKET" --demo-logins >/dev/null || fail "a second store with --demo-logins failed"
login operador changed-secret || fail "a second run changed the demo login's password"
echo "postgres_setup_test: ok"
