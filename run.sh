#!/usr/bin/env bash
# Opens the classification station on the embedded demo store through the host program.
#   ./run.sh [--non-modal] [--company N] [--fresh]
# The store lives in ./demo/store (created on first use, recreated with --fresh). Without a
# display the program only connects and sets the company.
set -euo pipefail
cd "$(dirname "$0")"
COMPANY=1
FRESH=0
HOST_ARGS=()
while (($#)); do
  case "$1" in
    --company) COMPANY="$2"; shift 2 ;;
    --fresh) FRESH=1; shift ;;
    --non-modal|--no-screen) HOST_ARGS+=("$1"); shift ;;
    *) echo "usage: ./run.sh [--non-modal] [--no-screen] [--company N] [--fresh]" >&2; exit 2 ;;
  esac
done
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -x build/host/classificacao-host ] || [ ! -f build/src/libClassificacaoFinal.so ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j2 --target classificacao-host ClassificacaoFinal torva-store
fi
STORE="$PWD/demo/store"
if ((FRESH)) || [ ! -d "$STORE" ]; then
  mkdir -p demo
  build/hostdb/torva-store "$STORE" --replace
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: connecting and setting the company only." >&2
  HOST_ARGS+=(--no-screen)
fi
printf 'SERVER NAME=sqlite:%s\r\nUSER NAME=TORVA\r\nPASSWORD=torva\r\nDEFAULT COMPANY=%s\r\n' "$STORE" "$COMPANY" |
  exec build/host/classificacao-host --library build/src/libClassificacaoFinal.so --company "$COMPANY" "${HOST_ARGS[@]}" -
