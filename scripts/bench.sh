#!/usr/bin/env bash
# Runs the station benchmark on the embedded store and on a throw-away PostgreSQL cluster and
# writes the figures into docs/performance.md.
#   scripts/bench.sh [--badges N] [--no-postgresql] [--no-write]
set -euo pipefail
cd "$(dirname "$0")/.."
BADGES=100
PG=1
WRITE=1
while (($#)); do
  case "$1" in
    --badges) BADGES="$2"; shift 2 ;;
    --no-postgresql) PG=0; shift ;;
    --no-write) WRITE=0; shift ;;
    *) echo "usage: scripts/bench.sh [--badges N] [--no-postgresql] [--no-write]" >&2; exit 2 ;;
  esac
done
scripts/deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target cf-bench >/dev/null
export QT_QPA_PLATFORM=offscreen

RESULT=$(mktemp)
trap 'rm -f "$RESULT"' EXIT
rc=0
build/bench/cf-bench --backend sqlite --badges "$BADGES" >>"$RESULT" || rc=1
if ((PG)); then
  # shellcheck source=pg_cluster.sh
  source scripts/pg_cluster.sh
  if pg_cluster_start >&2; then
    trap 'pg_cluster_stop; rm -f "$RESULT"' EXIT
    build/bench/cf-bench --backend postgresql --badges "$BADGES" >>"$RESULT" || rc=1
  else
    printf '### PostgreSQL\n\nNot measured: the throw-away cluster did not start.\n\n' >>"$RESULT"
  fi
fi
cat "$RESULT"
if ((WRITE)); then
  {
    sed -n '1,/^<!-- figures -->$/p' docs/performance.md
    printf '\nMeasured %s on %s (%s cores), %s badges, `scripts/bench.sh`.\n\n' "$(date -u '+%Y-%m-%d %H:%M UTC')" \
      "$(uname -srm)" "$(nproc)" "$BADGES"
    cat "$RESULT"
    printf '<!-- end of figures -->\n'
    sed -n '/^<!-- end of figures -->$/,$p' docs/performance.md | tail -n +2
  } >docs/performance.md.new
  mv docs/performance.md.new docs/performance.md
fi
exit $rc
