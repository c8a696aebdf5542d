#!/usr/bin/env bash
# Throw-away PostgreSQL cluster for the test suites, on a unix socket in a temporary folder.
# Sourced by test.sh (pg_cluster_start / pg_cluster_stop), or run directly:
#   scripts/pg_cluster.sh start   prints the export lines for CF_TEST_PG and CF_TEST_PG_DIR
#   scripts/pg_cluster.sh stop DIR
#   scripts/pg_cluster.sh server-stop DIR | server-start DIR   the server only (a test's outage)
# The server never runs as root: as root it runs as the "postgres" system user (created by the
# server packages). Only unix-socket connections are accepted, with scram-sha-256 passwords.
# CF_TEST_PG=postgresql://ADMIN:PASSWORD@localhost:PORT/postgres?host=SOCKETDIR is the address the
# tests use to create their databases; the admin password is random for each cluster.
# PG_CLUSTER_PORT (default 5432) sets the port; PG_CLUSTER_TCP=1 leaves listen_addresses to the
# cluster's postgresql.conf (a test of TCP and TLS set-up; pg_hba.conf rejects TCP until it says more).

pg_cluster_bindir()
{
    local d
    for d in ${CF_PG_BINDIR:-} /usr/lib/postgresql/*/bin; do
        if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then echo "$d"; return 0; fi
    done
    command -v initdb >/dev/null 2>&1 && dirname "$(command -v initdb)" && return 0
    return 1
}

pg_cluster_as()
{
    # Runs a command as the cluster's owner.
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$PG_CLUSTER_OWNER" -- "$@"
    else
        "$@"
    fi
}

pg_cluster_server()
{
    # pg_cluster_server start|stop BINDIR DIR: the server of a cluster made here, stopped or started
    # again with its options (a test's server outage).
    local verb=$1 bindir=$2 dir=$3 port=5432 listen="-c listen_addresses=''"
    if [ "$verb" = stop ]; then
        pg_cluster_as "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
        return
    fi
    [ ! -s "$dir/port" ] || port=$(cat "$dir/port")
    [ ! -e "$dir/tcp" ] || listen=""
    pg_cluster_as "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
        -o "$listen -c unix_socket_directories='$dir/socket' -p $port -c fsync=off \
            -c synchronous_commit=off -c full_page_writes=off -c max_connections=200 -c shared_buffers=64MB" >/dev/null
}

pg_cluster_start()
{
    local bindir
    if ! bindir=$(pg_cluster_bindir); then
        echo "pg_cluster: PostgreSQL server programs not found (install the postgresql package)" >&2
        # Tests registered for PostgreSQL fail without CF_TEST_PG, so a missing server is never a silent skip.
        return 1
    fi
    PG_CLUSTER_OWNER=$(id -un)
    if [ "$(id -u)" -eq 0 ]; then
        PG_CLUSTER_OWNER=${CF_PG_OWNER:-postgres}
        if ! id "$PG_CLUSTER_OWNER" >/dev/null 2>&1; then
            echo "pg_cluster: user $PG_CLUSTER_OWNER does not exist; the server must not run as root" >&2
            return 1
        fi
    fi
    PG_CLUSTER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/cfpg.XXXXXX")
    chmod 700 "$PG_CLUSTER_DIR"
    [ "$(id -u)" -eq 0 ] && chown "$PG_CLUSTER_OWNER" "$PG_CLUSTER_DIR"
    local pw port=${PG_CLUSTER_PORT:-5432}
    pw=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    printf '%s\n' "$pw" >"$PG_CLUSTER_DIR/pwfile"
    [ "$(id -u)" -eq 0 ] && chown "$PG_CLUSTER_OWNER" "$PG_CLUSTER_DIR/pwfile"
    chmod 600 "$PG_CLUSTER_DIR/pwfile"
    if ! pg_cluster_as "$bindir/initdb" -D "$PG_CLUSTER_DIR/data" -U cf_admin --pwfile="$PG_CLUSTER_DIR/pwfile" \
        --auth-local=scram-sha-256 --auth-host=reject -E UTF8 --locale=C.UTF-8 >"$PG_CLUSTER_DIR/initdb.log" 2>&1; then
        echo "pg_cluster: initdb failed:" >&2
        cat "$PG_CLUSTER_DIR/initdb.log" >&2
        return 1
    fi
    rm -f "$PG_CLUSTER_DIR/pwfile"
    echo "$port" >"$PG_CLUSTER_DIR/port"
    [ "${PG_CLUSTER_TCP:-0}" != 1 ] || : >"$PG_CLUSTER_DIR/tcp"
    # A socket folder that every local user can reach; the cluster's data folder stays private.
    mkdir -p "$PG_CLUSTER_DIR/socket"
    chmod 755 "$PG_CLUSTER_DIR" "$PG_CLUSTER_DIR/socket"
    [ "$(id -u)" -eq 0 ] && chown "$PG_CLUSTER_OWNER" "$PG_CLUSTER_DIR/socket"
    if ! pg_cluster_server start "$bindir" "$PG_CLUSTER_DIR"; then
        echo "pg_cluster: the server did not start:" >&2
        cat "$PG_CLUSTER_DIR/server.log" >&2
        return 1
    fi
    PG_CLUSTER_BINDIR=$bindir
    export CF_TEST_PG="postgresql://cf_admin:${pw}@localhost:${port}/postgres?host=${PG_CLUSTER_DIR}/socket"
    export CF_TEST_PG_DIR="$PG_CLUSTER_DIR"
    echo "pg_cluster: PostgreSQL running on $PG_CLUSTER_DIR/socket (port $port)"
}

pg_cluster_stop()
{
    local dir=${1:-${PG_CLUSTER_DIR:-}} bindir
    [ -n "$dir" ] && [ -d "$dir/data" ] || return 0
    bindir=${PG_CLUSTER_BINDIR:-$(pg_cluster_bindir)}
    PG_CLUSTER_OWNER=${PG_CLUSTER_OWNER:-$(stat -c %U "$dir/data")}
    pg_cluster_as "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    unset CF_TEST_PG CF_TEST_PG_DIR PG_CLUSTER_DIR
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    case "${1:-}" in
        start)
            pg_cluster_start >&2
            printf 'export CF_TEST_PG=%q\nexport CF_TEST_PG_DIR=%q\n' "$CF_TEST_PG" "$CF_TEST_PG_DIR"
            ;;
        stop) pg_cluster_stop "${2:-${CF_TEST_PG_DIR:-}}" ;;
        server-stop | server-start)
            dir=${2:-${CF_TEST_PG_DIR:-}}
            PG_CLUSTER_OWNER=$(stat -c %U "$dir/data")
            pg_cluster_server "${1#server-}" "$(pg_cluster_bindir)" "$dir"
            ;;
        *) echo "usage: $0 start | stop DIR | server-stop DIR | server-start DIR" >&2; exit 2 ;;
    esac
fi
