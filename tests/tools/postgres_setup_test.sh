#!/usr/bin/env bash
# docs/postgresql.md followed as written on a fresh cluster of its own (TLS with a certificate
# authority of its own, the DBA's script, an empty production store, a trial store, backup, removal),
# each block's output compared with the output the guide shows; then torva-store on a shared server
# whose roles it did not create.
#   tests/tools/postgres_setup_test.sh BUILD_FOLDER
# The guide's `sh` blocks run in order; its `conf` blocks go into the file named on their first line.
# A block's first line says where it runs: "on the database server, as root" and "as root" blocks run
# on their own, "as the DBA" blocks in one shell (their variables carry over), "as its user" blocks in
# a clean environment with a home of their own. Passwords are typed into each block's standard input
# (no terminal: the steps run in a session of their own). Replaced, and only these: the server's file
# locations, address, port and service manager; the plant's name service (PGHOSTADDR sends
# db.planta.local to 127.0.0.1, and the certificate is still checked against db.planta.local); scp
# (a copy); the installed package's paths; the workstation's devices (a pseudo-terminal, a file).
set -euo pipefail
BUILD=$(cd "${1:?usage: postgres_setup_test.sh BUILD_FOLDER}" && pwd)
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
GUIDE="$SOURCE/docs/postgresql.md"
WORK=$(mktemp -d)
chmod 755 "$WORK"
fail() { echo "postgres_setup_test: $*" >&2; exit 1; }

# A TCP port nobody listens on, for the guide's 5432.
PORT=""
for _ in $(seq 1 50); do
  p=$((20000 + RANDOM % 40000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then PORT=$p; break; fi
done
[ -n "$PORT" ] || fail "no free TCP port"

# shellcheck source=../../scripts/pg_cluster.sh
source "$SOURCE/scripts/pg_cluster.sh"
PG_CLUSTER_PORT=$PORT PG_CLUSTER_TCP=1 pg_cluster_start >/dev/null || fail "no PostgreSQL cluster"
FEEDER=""
cleanup() {
  [ -z "$FEEDER" ] || kill "$FEEDER" 2>/dev/null || true
  pg_cluster_stop "$PG_CLUSTER_DIR" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
DATA="$PG_CLUSTER_DIR/data"
SOCKET="$PG_CLUSTER_DIR/socket"
OWNER=$(stat -c %U "$DATA")
ADMIN_URL=$CF_TEST_PG # the cluster's own superuser, cf_admin
unset CF_TEST_PG CF_TEST_PG_DIR
export PATH="$BUILD/hostdb:$BUILD/host:$PATH"
sql() { psql -X -q -t -A "$ADMIN_URL" -c "$1"; }
# The guide's superuser is postgres, with a password (given on the server, outside the guide).
sql "CREATE ROLE postgres LOGIN SUPERUSER PASSWORD 'super-secret'"

# The service manager of the server.
cat >"$WORK/restart-server" <<RESTART
#!/usr/bin/env bash
set -e
source "$SOURCE/scripts/pg_cluster.sh"
PG_CLUSTER_OWNER=$OWNER
pg_cluster_server stop "$PG_CLUSTER_BINDIR" "$PG_CLUSTER_DIR"
pg_cluster_server start "$PG_CLUSTER_BINDIR" "$PG_CLUSTER_DIR" || { cat "$PG_CLUSTER_DIR/server.log" >&2; exit 1; }
RESTART
chmod 755 "$WORK/restart-server"

# The devices of the workstation: a serial reader (pseudo-terminal) and a printer file.
"$BUILD/tools/badge-feeder" --path-file "$WORK/reader.path" --until-pid $$ </dev/null >/dev/null &
FEEDER=$!
for _ in $(seq 1 50); do [ -s "$WORK/reader.path" ] && break; sleep 0.1; done
READER=$(cat "$WORK/reader.path")
: >"$WORK/lp0"
mkdir -p "$WORK/ca" "$WORK/dba" "$WORK/home" "$WORK/out"

# The guide's blocks, one file each: NN.sh, NN.conf, and NN.text (the output the sh block before it shows).
awk -v out="$WORK/blocks" '
  BEGIN { system("mkdir -p " out) }
  /^```(sh|conf|text)$/ { kind = substr($0, 4); n++; if (kind == "text") n--; block = 1
                          file = sprintf("%s/%02d.%s", out, n, kind); next }
  block && /^```$/ { block = 0; next }
  block { print > file }
' "$GUIDE"
ls "$WORK/blocks"/*.sh >/dev/null 2>&1 || fail "the guide has no blocks"
for f in "$WORK/blocks"/*; do
  sed -i -E -e "s#/etc/postgresql/15/main#$DATA#g" -e "s#systemctl restart postgresql@15-main#$WORK/restart-server#g" \
    -e "s#chown postgres:#chown $OWNER:#g" -e "s#\\b5432\\b#$PORT#g" \
    -e "s#10\\.20\\.30\\.0/24|10\\.20\\.30\\.20/32#127.0.0.1/32#g" -e "s#10\\.20\\.30\\.5#127.0.0.1#g" \
    -e "s#scp root@db\\.planta\\.local:#cp #g" -e "s#/usr/local/share/ca-certificates#$WORK/ca#g" \
    -e "s#/usr/share/classificacao-final/hostdb#$SOURCE/hostdb#g" -e "s#/home/op#$WORK/home#g" \
    -e "s#/dev/ttyUSB0#$READER#g" -e "s#/dev/usb/lp0#$WORK/lp0#g" "$f"
done

# What each block's reader types.
answers() {
  case "$(cat "$1")" in
    *"read -rsp 'Password of postgres: '"*) printf 'super-secret\n' ;;
    *'\password torva_store'*) printf 'owner-secret\nowner-secret\nowner-secret\n' ;;
    *"read -rsp 'Password of the host role: ' CF_ROLE_PASSWORD"*) printf 'role-secret\n' ;;
    *'--pwprompt joao'*) printf 'joao-secret\njoao-secret\n' ;;
    *"read -rsp 'Password of JOAO: '"*) printf 'joao-secret\nrole-secret\n' ;;
  esac
}

{
  echo 'set -euo pipefail'
  echo "export PGHOSTADDR=127.0.0.1"
  for f in "$WORK/blocks"/*; do
    n=$(basename "${f%.*}")
    case "$f" in
      *.conf)
        target=$(head -1 "$f" | sed 's/^# //')
        if [[ "$target" == */pg_hba.conf ]]; then
          printf '{ cat %q; cat %q; } >%q.new && mv %q.new %q\n' "$f" "$target" "$target" "$target" "$target"
        else
          printf 'cat %q >>%q\n' "$f" "$target"
        fi ;;
      *.sh)
        answers "$f" >"$WORK/blocks/$n.in"
        first=$(head -1 "$f")
        case "$first" in
          *'as the DBA'*) printf 'cd %q; HOME=%q source %q <%q >%q 2>&1 || { cat %q; exit 1; }\n' "$WORK/dba" "$WORK/dba" "$f" "$WORK/blocks/$n.in" "$WORK/out/$n" "$WORK/out/$n" ;;
          *'as its user'*) printf 'env -i PATH=%q HOME=%q PGHOSTADDR=127.0.0.1 bash -euo pipefail %q <%q >%q 2>&1 || { cat %q; exit 1; }\n' "$PATH" "$WORK/home" "$f" "$WORK/blocks/$n.in" "$WORK/out/$n" "$WORK/out/$n" ;;
          *'as root'*) printf '(cd %q && bash -euo pipefail %q) <%q >%q 2>&1 || { cat %q; exit 1; }\n' "$WORK" "$f" "$WORK/blocks/$n.in" "$WORK/out/$n" "$WORK/out/$n" ;;
          *) fail "block $n says not where it runs: $first" ;;
        esac
        printf 'echo "block %s: ok"\n' "$n" ;;
    esac
  done
} >"$WORK/steps.sh"
rc=0
(cd "$WORK" && HOME="$WORK/dba" setsid -w bash "$WORK/steps.sh") >"$WORK/steps.out" 2>&1 </dev/null || rc=$?
cat "$WORK/steps.out"
[ "$rc" -eq 0 ] || fail "the guide's steps ended with $rc"

# Each block's output holds the lines the guide shows, in that order.
for expected in "$WORK/blocks"/*.text; do
  n=$(basename "${expected%.text}")
  out="$WORK/out/$n"
  [ -f "$out" ] || fail "the output shown after block $n belongs to no command block"
  if ! awk 'NR == FNR { want[++w] = $0; next } i < w && $0 == want[i + 1] { i++ } END { exit i == w ? 0 : 1 }' \
    "$expected" "$out"; then
    echo "--- block $n: $(head -1 "$WORK/blocks/$n.sh")"
    echo "--- the guide shows:"; cat "$expected"
    echo "--- the block printed:"; cat "$out"
    fail "block $n does not print what the guide shows"
  fi
done

# TLS was needed and the certificate checked: a name the certificate does not carry is refused.
printf 'SERVER NAME=postgresql://localhost:%s/torva?sslmode=verify-full&sslrootcert=%s/planta-ca.crt\r\nUSER NAME=JOAO\r\nPASSWORD=joao-secret\r\n' \
  "$PORT" "$WORK/ca" >"$WORK/wrong-name.txt"
chmod 600 "$WORK/wrong-name.txt"
rc=0
env -i PATH="$PATH" HOME="$WORK/home" PGHOSTADDR=127.0.0.1 classificacao-host --check "$WORK/wrong-name.txt" >"$WORK/wrong.out" 2>&1 || rc=$?
[ "$rc" -eq 1 ] && grep -q 'does not match host name' "$WORK/wrong.out" || { cat "$WORK/wrong.out"; fail "a certificate for another name was taken"; }
# The guide's removal left nothing behind, and no demo login was ever created.
[ "$(sql "SELECT count(*) FROM pg_roles WHERE rolname IN ('torva_user', 'torva_store', 'joao', 'torva', 'operador', 'ajudante', 'visitante')")" = 0 ] ||
  fail "roles are left after the guide's removal: $(sql "SELECT string_agg(rolname, ' ') FROM pg_roles WHERE rolname LIKE 'torva%' OR rolname = 'joao'")"
[ "$(sql "SELECT count(*) FROM pg_database WHERE datname LIKE 'torva%'")" = 0 ] || fail "databases are left after the guide's removal"
[ -s "$WORK/dba/torva.dump" ] || fail "no backup"

# A shared server: an operador of its own, with its password and a grant of its own.
sql "CREATE ROLE leitura NOLOGIN"
sql "CREATE ROLE operador LOGIN PASSWORD 'own-secret' IN ROLE leitura"
login() { PGPASSWORD=$2 psql -X -q -t -A "postgresql://$1@localhost:$PORT/postgres?host=$SOCKET" -c 'SELECT 1' >/dev/null 2>&1; }
roles_as_before() {
  login operador own-secret || fail "$1: operador's own password no longer works"
  ! login operador operador || fail "$1: operador logs in with the demo password"
  [ "$(sql "SELECT pg_has_role('operador', 'leitura', 'MEMBER') AND NOT pg_has_role('operador', 'torva_user', 'MEMBER')")" = t ] ||
    fail "$1: operador's grants changed"
}
export PGUSER=postgres PGPASSWORD=super-secret CF_ROLE_PASSWORD=role-secret

torva-store "postgresql://localhost:$PORT/loja1?host=$SOCKET" >/dev/null || fail "torva-store without --demo-logins failed"
roles_as_before "a store without --demo-logins"

rc=0
torva-store "postgresql://localhost:$PORT/loja2?host=$SOCKET" --demo-logins >"$WORK/refused.out" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "--demo-logins with a foreign operador ended with $rc"
grep -q 'already has the role(s) operador, which torva-store did not create' "$WORK/refused.out" ||
  fail "the refusal does not name the role: $(cat "$WORK/refused.out")"
roles_as_before "a refused --demo-logins"
[ "$(sql "SELECT count(*) FROM pg_database WHERE datname = 'loja2'")" = 0 ] || fail "a refused run created its database"
[ "$(sql "SELECT count(*) FROM pg_roles WHERE rolname = 'torva'")" = 0 ] || fail "a refused run created a login"

# Without the foreign role the demo logins are created; a later run leaves them as they are.
sql "DROP ROLE operador"
torva-store "postgresql://localhost:$PORT/loja2?host=$SOCKET" --demo --demo-logins >/dev/null || fail "--demo-logins on a free server failed"
login operador operador || fail "the demo login operador was not created"
sql "ALTER ROLE operador PASSWORD 'changed-secret'"
torva-store "postgresql://localhost:$PORT/loja3?host=$SOCKET" --demo --demo-logins >/dev/null || fail "a second store with --demo-logins failed"
login operador changed-secret || fail "a second run changed the demo login's password"
echo "postgres_setup_test: ok"
