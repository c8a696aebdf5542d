#!/usr/bin/env bash
# Runs the classification station on the embedded demo store through the host program.
#   ./run.sh [--company N] [--non-modal] [--no-screen] [--new-store]
# Installs what is missing, builds, creates the demo store in ./demo/store on first use (and again
# each new day, so the demo carcasses are today's) and opens the station. Without a display the
# program only connects and sets the company.
set -euo pipefail
cd "$(dirname "$0")"
COMPANY=1
HOST_ARGS=()
NEW_STORE=0
while (($#)); do
  case "$1" in
    --company) COMPANY="$2"; shift 2 ;;
    --non-modal|--no-screen) HOST_ARGS+=("$1"); shift ;;
    --new-store|--fresh) NEW_STORE=1; shift ;;
    *) echo "usage: ./run.sh [--company N] [--non-modal] [--no-screen] [--new-store]" >&2; exit 2 ;;
  esac
done
scripts/deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target classificacao-host ClassificacaoFinal torva-store

DEMO="$PWD/demo"
STORE="$DEMO/store"
mkdir -p "$DEMO"
TODAY=$(date +%F)
if ((NEW_STORE)) || [ ! -f "$STORE/MAIN.db" ] || [ "$(cat "$DEMO/store.day" 2>/dev/null)" != "$TODAY" ]; then
  build/hostdb/torva-store "$STORE" --replace --date "$TODAY"
  echo "$TODAY" > "$DEMO/store.day"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: connecting and setting the company only (QT_QPA_PLATFORM=offscreen runs headless)." >&2
  HOST_ARGS+=(--no-screen)
fi
printf 'SERVER NAME=sqlite:%s\r\nUSER NAME=TORVA\r\nPASSWORD=torva\r\nDEFAULT COMPANY=%s\r\n' "$STORE" "$COMPANY" |
  exec build/host/classificacao-host --library build/src/libClassificacaoFinal.so --company "$COMPANY" "${HOST_ARGS[@]}" -
