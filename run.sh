#!/usr/bin/env bash
# Runs the classification station on the embedded demo store.
#   ./run.sh [--company N] [--non-modal] [--new-store]
# Installs what is missing, builds, creates the demo store in ./demo/store on first use (or when
# it is from another day, so the demo carcasses are today's), and opens the station through the
# host program.
set -euo pipefail
cd "$(dirname "$0")"
COMPANY=1
HOST_ARGS=()
NEW_STORE=0
while (($#)); do
  case "$1" in
    --company) COMPANY="$2"; shift 2 ;;
    --non-modal) HOST_ARGS+=(--non-modal); shift ;;
    --new-store) NEW_STORE=1; shift ;;
    *) echo "usage: ./run.sh [--company N] [--non-modal] [--new-store]"; exit 2 ;;
  esac
done
scripts/deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

DEMO="$PWD/demo"
STORE="$DEMO/store"
mkdir -p "$DEMO"
TODAY=$(date +%F)
if [ "$NEW_STORE" = 1 ] || [ ! -f "$STORE/MAIN.db" ] || [ "$(cat "$DEMO/store.day" 2>/dev/null)" != "$TODAY" ]; then
  build/hostdb/torva-store "$STORE" --replace --date "$TODAY"
  echo "$TODAY" > "$DEMO/store.day"
fi
SETTINGS="$DEMO/settings.txt"
printf 'SERVER NAME=sqlite:%s\r\nUSER NAME=TORVA\r\nPASSWORD=torva\r\nDEFAULT COMPANY=%s\r\n' "$STORE" "$COMPANY" > "$SETTINGS"
chmod 600 "$SETTINGS"

if [ -x build/host/classificacao-host ]; then
  exec build/host/classificacao-host --library build/src/libClassificacaoFinal.so --settings "$SETTINGS" --company "$COMPANY" "${HOST_ARGS[@]}"
else
  echo "Demo store ready in $STORE (the host program is not built yet)."
fi
