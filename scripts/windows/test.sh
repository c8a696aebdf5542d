#!/usr/bin/env bash
# ClassificacaoFinal.dll under Wine (32-bit prefix) on an X display with a window manager, driven by
# the Win32 host stand-in:
#   1. the host's calls: settings texts with LF, CR LF, CR and mixed line ends, a refused login (the
#      host goes on), the company set, LibExit twice, the screen opened non-modally and closed;
#   2. one carcass end to end: Wine's com1 is the simulated reader's pseudo-terminal, lpt1 the label
#      printer's FIFO, the store the embedded SQLite one; a badge read, its labels written, the
#      carcass classified in the store.
# Wine's COM1 and LPT1 are set in the prefix's registry (HKLM\Software\Wine\Ports). Screenshots and logs in OUT (default build-win32/wine-test).
#
#   scripts/windows/test.sh [OUT]
#
# Builds the DLL first (scripts/windows/build.sh, which checks its exports). Exit 77 (skipped) when the
# dependency cache is missing, or after the build when this machine cannot run 32-bit Wine.
# CF_WINE_TIMEOUT: seconds one host run may take, and the wait for the screen (default 300).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT="$PWD"
OUT="$(realpath -m "${1:-build-win32/wine-test}")"
CACHE="${CF_WIN32_CACHE:-$HOME/.cache/classificacao-win32}"
TIMEOUT="${CF_WINE_TIMEOUT:-300}"
skip() { echo "windows test skipped: $*"; exit 77; }

scripts/windows/build-deps.sh --check || skip "no dependency cache in $CACHE (scripts/windows/build-deps.sh builds it)"

# The DLL and the host stand-in, with the check of the exports and imports, wherever the cache exists.
SECONDS=0
mkdir -p build-win32
scripts/windows/build.sh >build-win32/build.log 2>&1 || { cat build-win32/build.log; exit 1; }
grep -E '^(exports|imports):' build-win32/build.log
DIST="$ROOT/build-win32/dist"

command -v wine >/dev/null || skip "wine is not installed (scripts/windows/build-deps.sh installs it)"
[ -e /usr/lib/wine/wine ] || skip "32-bit Wine (wine32:i386) is not installed"
# Wine's 32-bit loader must start at all: some kernels (some virtual machines) refuse every 32-bit program
# with "Exec format error", and Wine's 32-bit side cannot run there.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  skip "this machine's kernel runs no 32-bit programs, so Wine's 32-bit side cannot start here"
fi
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target torva-store badge-feeder label-sink cf-shift >/dev/null
echo "built in ${SECONDS}s"

rm -rf "$OUT"
mkdir -p "$OUT"
PIDS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

# A display of our own with a window manager (dialogs and focus as on a workstation).
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 150 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
    PIDS+=($!)
    for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    break
  done
  DISPLAY="$DISPLAY" openbox >/dev/null 2>&1 &
  PIDS+=($!)
fi

# The 32-bit prefix, made once (wineboot) and kept beside the dependency cache.
export WINEARCH=win32 WINEPREFIX="$CACHE/wine-prefix" WINEDEBUG=-all
# No .NET or HTML engine in the prefix: nothing here needs them, and their installers would wait for an answer.
export WINEDLLOVERRIDES="mscoree,mshtml=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the Wine prefix $WINEPREFIX"
  timeout "$TIMEOUT" wineboot -i >/dev/null 2>&1
fi
WDIST="$(winepath -w "$DIST" 2>/dev/null)"

fail=0
check() { # check NAME LOG PATTERN...: every pattern is a line of LOG
  local name="$1" log="$2" p
  shift 2
  for p in "$@"; do
    if ! grep -qxF "$p" "$log"; then
      echo "FAIL $name: no line \"$p\" in $log:"
      sed 's/^/    /' "$log"
      fail=1
      return
    fi
  done
  echo "ok   $name"
}
host() { # host LOG ARGS...: the host stand-in under Wine
  local log="$1"
  shift
  (cd "$DIST" && timeout "$TIMEOUT" wine cf-host-win32.exe --library "$WDIST\\ClassificacaoFinal.dll" "$@") \
    >"$log" 2>"$log.err" || echo "exit=$?" >>"$log"
}
shot() { import -window root "$OUT/$1.png"; }
wait_window() { # wait_window SECONDS: until a window of Qt's windows platform is mapped
  local t=0
  while ! xdotool search --onlyvisible --classname "classificacaofinal|cf-host-win32" >/dev/null 2>&1 &&
    ! xdotool search --onlyvisible --name "Classifica" >/dev/null 2>&1; do
    sleep 1
    t=$((t + 1))
    ((t < $1)) || return 1
  done
}

# A store, this workstation's station row (ClientName as on a terminal session), the module's folders.
TODAY=$(date +%F)
build/hostdb/torva-store "$OUT/store" --replace --date "$TODAY" >/dev/null
export ClientName=WINESTATION
QT_QPA_PLATFORM=offscreen CF_MODULE_DATA="$OUT/prep-data" build/tools/cf-shift --store "$OUT/store" --out "$OUT/prep" \
  --company 1 --prepare-only >/dev/null
WSTORE="$(winepath -w "$OUT/store" | tr '\\' /)" # Z:/...: Qt takes either separator
export CF_MODULE_DATA="$(winepath -w "$OUT/data")" CF_MODULE_SETTINGS="$(winepath -w "$OUT/module.ini")"
export CF_ERROR_ECHO=1
: >"$OUT/module.ini"

# The simulated reader and label printer, and Wine's COM1 and LPT1 mapped to them. Through the registry
# (HKLM\Software\Wine\Ports), before any screen opens: Wine recreates dosdevices/com1 for the machine's own
# /dev/ttyS0 at every start, and the station would open that.
mkfifo "$OUT/feeder.in"
build/tools/label-sink "$OUT/LPT1.prn" "$OUT/labels" --until-pid $$ &
PIDS+=($!)
build/tools/badge-feeder --path-file "$OUT/reader.path" --until-pid $$ --quiet <"$OUT/feeder.in" >/dev/null &
PIDS+=($!)
exec 7>"$OUT/feeder.in"
for _ in $(seq 50); do [ -s "$OUT/reader.path" ] && [ -p "$OUT/LPT1.prn" ] && break; sleep 0.1; done
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$(cat "$OUT/reader.path")" /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Wine\Ports' /v LPT1 /d "$OUT/LPT1.prn" /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true # the mapping is made when Wine starts
sleep 1

# 1. The host's calls.
settings() { # settings FILE EOL [PASSWORD]
  printf "SERVER NAME=sqlite:%s${2}USER NAME=TORVA${2}PASSWORD=%s${2}DEFAULT COMPANY=1${2}" "$WSTORE" "${3:-torva}" >"$1"
}
settings "$OUT/lf.txt" '\n'
settings "$OUT/crlf.txt" '\r\n'
settings "$OUT/cr.txt" '\r'
printf 'SERVER NAME=sqlite:%s\r\nUSER NAME=TORVA\nPASSWORD=torva\r\nDEFAULT COMPANY=1' "$WSTORE" >"$OUT/mixed.txt"
for v in lf crlf cr mixed; do
  host "$OUT/abi-$v.log" --company 2 --screen none --libexit 2 "$(winepath -w "$OUT/$v.txt")"
  check "settings text ($v line ends), company 2, LibExit twice" "$OUT/abi-$v.log" "LoadLibrary: ok" \
    "CALL DBSyncXE: ok" "CALL SetEmpresa: ok" "CALL LibExit: ok" "FreeLibrary: ok"
  [ "$(grep -c '^CALL LibExit: ok$' "$OUT/abi-$v.log")" = 2 ] || { echo "FAIL $v: LibExit not twice"; fail=1; }
done
settings "$OUT/wrong.txt" '\r\n' wrong-password
host "$OUT/abi-refused.log" --company 1 --screen none "$(winepath -w "$OUT/wrong.txt")"
check "a refused login is an error the host survives" "$OUT/abi-refused.log" "CALL SetEmpresa: ok" \
  "CALL LibExit: ok" "FreeLibrary: ok" "exit=1"
grep -q '^CALL DBSyncXE: error: ' "$OUT/abi-refused.log" || { echo "FAIL refused login: DBSyncXE had no error"; fail=1; }

# Wine has started: COM1 must be the simulated reader before a screen opens it.
if [ "$(readlink "$WINEPREFIX/dosdevices/com1")" != "$(cat "$OUT/reader.path")" ]; then
  echo "FAIL Wine's COM1 is $(readlink "$WINEPREFIX/dosdevices/com1"), not the simulated reader"
  exit 1
fi

# The screen opened non-modally in the host's own message loop, then closed as the host closes it.
rm -f "$OUT/stop"
host "$OUT/screen.log" --company 1 --screen non-modal --stop-file "$(winepath -w "$OUT/stop")" \
  "$(winepath -w "$OUT/crlf.txt")" &
HOST=$!
if wait_window "$TIMEOUT"; then
  sleep 3
  shot screen-open
else
  echo "FAIL the station screen did not appear"
  fail=1
fi
touch "$OUT/stop"
wait "$HOST" || true
check "station screen opened and closed" "$OUT/screen.log" "CALL Ex_F_ClassificacaoFinalPesagem: ok" \
  "message loop: ended" "CALL LibExit: ok" "FreeLibrary: ok"

# 2. One carcass end to end: a badge on COM1 (the reader's pseudo-terminal), its labels on LPT1 (the FIFO).
BADGE="0001${TODAY//-/}A"
rm -f "$OUT/stop"
host "$OUT/carcass.log" --company 1 --screen non-modal --stop-file "$(winepath -w "$OUT/stop")" \
  "$(winepath -w "$OUT/crlf.txt")" &
HOST=$!
wait_window "$TIMEOUT" || { echo "FAIL the station screen did not appear"; fail=1; }
sleep 3
echo "$BADGE" >&7
for _ in $(seq "$TIMEOUT"); do
  [ "$(find "$OUT/labels" -name 'label-*' 2>/dev/null | wc -l)" -ge 3 ] && break
  sleep 1
done
sleep 2
shot carcass
touch "$OUT/stop"
wait "$HOST" || true
exec 7>&-
labels=$(find "$OUT/labels" -name 'label-*' 2>/dev/null | wc -l)
classified=$(python3 - "$OUT/store/TORVA_PEC.db" "$BADGE" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
print(db.execute("SELECT COUNT(*) FROM REGISTRO_ABATE WHERE CRACHA LIKE ? AND DATA_CLASSIFICACAO IS NOT NULL",
                 (sys.argv[2][:-1] + '%',)).fetchone()[0])
PY
)
if [ "$labels" -ge 3 ] && [ "$classified" -ge 1 ]; then
  echo "ok   one carcass end to end: $BADGE read on COM1, classified, $labels labels on LPT1"
else
  echo "FAIL one carcass end to end: $labels label files, $classified classified rows (logs: $OUT/carcass.log*)"
  fail=1
fi
check "station closed after the carcass" "$OUT/carcass.log" "CALL LibExit: ok" "FreeLibrary: ok"

echo "wine test: ${SECONDS}s; screenshots and logs in $OUT"
exit $fail
