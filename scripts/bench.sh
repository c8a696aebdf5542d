#!/usr/bin/env bash
# Runs the station benchmark on the embedded store and on a throw-away PostgreSQL cluster and
# writes the figures into docs/performance.md.
#   scripts/bench.sh [--badges N] [--history-days N] [--day-carcasses N] [--stations-seconds S] [--no-stations]
#                    [--no-postgresql] [--no-write]
# The full run (600 days of history, a 1,500-carcass day, 300 s per stations phase at a badge a second per
# station) takes about half an hour.
set -euo pipefail
cd "$(dirname "$0")/.."
BADGES=1000
DAYS=600
DAY=1500
STATION_SECONDS=300
STATIONS=1
PG=1
WRITE=1
while (($#)); do
  case "$1" in
    --badges) BADGES="$2"; shift 2 ;;
    --history-days) DAYS="$2"; shift 2 ;;
    --day-carcasses) DAY="$2"; shift 2 ;;
    --stations-seconds) STATION_SECONDS="$2"; shift 2 ;;
    --no-stations) STATIONS=0; shift ;;
    --no-postgresql) PG=0; shift ;;
    --no-write) WRITE=0; shift ;;
    *) echo "usage: scripts/bench.sh [--badges N] [--history-days N] [--day-carcasses N] [--stations-seconds S] [--no-stations] [--no-postgresql] [--no-write]" >&2; exit 2 ;;
  esac
done
scripts/deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target cf-bench cf-station >/dev/null
export QT_QPA_PLATFORM=offscreen

RESULT=$(mktemp)
trap 'rm -f "$RESULT"' EXIT
rc=0
bench() { build/bench/cf-bench --badges "$BADGES" --history-days "$DAYS" --day-carcasses "$DAY" "$@"; }
stations() { build/bench/cf-bench --history-days "$DAYS" --seconds "$STATION_SECONDS" --interval 1000 "$@"; }
bench --backend sqlite >>"$RESULT" || rc=1
if ((STATIONS)); then stations --backend sqlite --stations 3 >>"$RESULT" || rc=1; fi
if ((PG)); then
  # shellcheck source=pg_cluster.sh
  source scripts/pg_cluster.sh
  if pg_cluster_start >&2; then
    trap 'pg_cluster_stop; rm -f "$RESULT"' EXIT
    bench --backend postgresql >>"$RESULT" || rc=1
    if ((STATIONS)); then stations --backend postgresql --stations 8 >>"$RESULT" || rc=1; fi
  else
    printf '### PostgreSQL\n\nNot measured: the throw-away cluster did not start.\n\n' >>"$RESULT"
  fi
fi
cat "$RESULT"
if ((WRITE)); then
  {
    sed -n '1,/^<!-- figures -->$/p' docs/performance.md
    printf '\nMeasured %s on %s (%s cores), %s badges, %s days of history, %s-carcass day, %s s per stations phase, `scripts/bench.sh`.\n\n' \
      "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(uname -srm)" "$(nproc)" "$BADGES" "$DAYS" "$DAY" "$STATION_SECONDS"
    cat "$RESULT"
    printf '<!-- end of figures -->\n'
    sed -n '/^<!-- end of figures -->$/,$p' docs/performance.md | tail -n +2
  } >docs/performance.md.new
  mv docs/performance.md.new docs/performance.md
fi
exit $rc
