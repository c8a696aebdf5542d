#!/usr/bin/env bash
# Runs the classification station on the embedded demo store through the host program.
#   ./run.sh [--company N] [--non-modal] [--no-screen] [--new-store] [--shift [N]] [--no-pictures] [--help]
# Installs what is missing, builds, creates the demo store in ./demo/store on first use (and again
# each new day, so the demo carcasses are today's) and opens the station with a simulated badge
# reader (a pseudo-terminal fed from this terminal) and a simulated label printer (every label
# becomes a file in ./demo/out/labels).
# --shift N runs a scripted shift instead: N badges (default 100) through the reader, on a fresh
# store of its own (./demo/shift-store), then prints a summary. Without a display the scripted
# shift runs headless.
set -euo pipefail
cd "$(dirname "$0")"
COMPANY=1
HOST_ARGS=()
NEW_STORE=0
SHIFT=0
PICTURES=1
usage() { echo "usage: ./run.sh [--company N] [--non-modal] [--no-screen] [--new-store] [--shift [N]] [--no-pictures] [--help]" >&2; exit 2; }
help() {
  cat <<'EOF'
usage: ./run.sh [OPTION]...
Builds the station and opens it on the demo store with a simulated badge reader and label printer.
  --company N    company of the session (the demo has companies 1 and 2; default 1)
  --non-modal    open the screen non-modally, as some hosts do; Ctrl+C closes it
  --no-screen    connect and set the company only, without opening the screen
  --new-store    a fresh demo store in demo/store (otherwise one per day is kept); also --fresh
  --shift [N]    a scripted shift of N badges (default 100) on its own store, then a summary
  --no-pictures  do not render the latest labels to PNG pictures afterwards
  --help         this text
The error log of the demo is demo/data/LogPDV/Erros_<yymmdd>.txt.
EOF
  exit 0
}
while (($#)); do
  case "$1" in
    --help|-h) help ;;
    --company) [ $# -ge 2 ] || usage; COMPANY="$2"; shift 2 ;;
    --non-modal|--no-screen) HOST_ARGS+=("$1"); shift ;;
    --new-store|--fresh) NEW_STORE=1; shift ;;
    --shift)
      SHIFT=100; shift
      if (($#)) && [[ "$1" =~ ^[0-9]+$ ]]; then SHIFT="$1"; shift; fi ;;
    --no-pictures) PICTURES=0; shift ;;
    *) usage ;;
  esac
done
[[ "$COMPANY" =~ ^[0-9]+$ ]] || usage
scripts/deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target classificacao-host ClassificacaoFinal torva-store badge-feeder label-sink cf-shift

DEMO="$PWD/demo"
STORE="$DEMO/store"
OUT="$DEMO/out"
mkdir -p "$DEMO" "$OUT"
# Each run starts with no labels and no pictures of earlier runs.
rm -f "$OUT"/labels/label-* "$OUT"/pictures/*.png
# The module's data folder (error log) of the demo.
export CF_MODULE_DATA="$DEMO/data"
TODAY=$(date +%F)
DAY=${TODAY//-/}
# Badges of today's demo carcasses (number, day, side letter), for typing or for "@demo/badges.txt".
for i in $(seq 1 150); do
  printf '%04d%s%s\n' "$i" "$DAY" "$([ $((i % 2)) -eq 1 ] && echo A || echo B)"
done >"$DEMO/badges.txt"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  HEADLESS=1
  echo "No display. To open the station headless, run: QT_QPA_PLATFORM=offscreen ./run.sh" >&2
  echo "(the screen is then drawn off screen). Running a scripted shift instead." >&2
  ((SHIFT)) || SHIFT=100
fi

render_pictures() {
  if ((PICTURES)) && command -v node >/dev/null 2>&1; then
    scripts/render_labels.sh "$OUT/labels" "$OUT/pictures" --max "${1:-6}" || echo "Label pictures were not rendered." >&2
  fi
}

if ((SHIFT)); then
  # A fresh store for every shift, so the shift always finds its carcasses unclassified.
  build/hostdb/torva-store "$DEMO/shift-store" --demo --replace --date "$TODAY" >/dev/null
  rc=0
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/tools/cf-shift --store "$DEMO/shift-store" --out "$OUT" \
    --shift "$SHIFT" --company "$COMPANY" --screenshot "$OUT/station.png" || rc=$?
  render_pictures 6
  exit $rc
fi

if ((NEW_STORE)) || [ ! -f "$STORE/MAIN.db" ] || [ "$(cat "$DEMO/store.day" 2>/dev/null)" != "$TODAY" ]; then
  build/hostdb/torva-store "$STORE" --demo --replace --date "$TODAY"
  echo "$TODAY" > "$DEMO/store.day"
fi
# The demo's station row reads badges from a serial reader on COM1.
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/tools/cf-shift --store "$STORE" --out "$OUT" --company "$COMPANY" \
  --prepare-only >/dev/null

# The simulated printer and reader live as long as this script.
PIDS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
build/tools/label-sink "$OUT/LPT1.prn" "$OUT/labels" --until-pid $$ &
PIDS+=($!)
rm -f "$OUT/reader.path"
KEYBOARD=/dev/null
if [ -t 0 ] && { : </dev/tty; } 2>/dev/null; then KEYBOARD=/dev/tty; fi
build/tools/badge-feeder --path-file "$OUT/reader.path" --until-pid $$ <"$KEYBOARD" >/dev/null &
PIDS+=($!)
for _ in $(seq 1 50); do [ -s "$OUT/reader.path" ] && break; sleep 0.1; done
READER=$(cat "$OUT/reader.path")
[ -p "$OUT/LPT1.prn" ] || sleep 0.3

# Module settings: the reader's port COM1 is the pseudo-terminal, the printer ports are files (made
# here: the station never creates a printer target).
touch "$OUT/LPT2.prn" "$OUT/LPT3.prn" "$OUT/PRN.prn"
cat >"$OUT/module.ini" <<EOF
[ports]
COM1=$READER
LPT1=$OUT/LPT1.prn
LPT2=$OUT/LPT2.prn
LPT3=$OUT/LPT3.prn
PRN=$OUT/PRN.prn
EOF
export CF_MODULE_SETTINGS="$OUT/module.ini"

cat >&2 <<EOF
Badge reader on $READER (port COM1). Type a badge here and press Enter, e.g. $(head -1 "$DEMO/badges.txt"),
or "@$DEMO/badges.txt" to send every badge of the demo. Labels go to $OUT/labels/.
EOF
rc=0
printf 'SERVER NAME=sqlite:%s\r\nUSER NAME=TORVA\r\nPASSWORD=torva\r\nDEFAULT COMPANY=%s\r\n' "$STORE" "$COMPANY" |
  build/host/classificacao-host --library build/src/libClassificacaoFinal.so --company "$COMPANY" ${HOST_ARGS[@]+"${HOST_ARGS[@]}"} - || rc=$?
sleep 0.5
render_pictures 6
exit $rc
