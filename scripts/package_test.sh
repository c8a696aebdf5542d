#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a plant's IT would use it: its
# file name, contents and declared dependencies; unpacked into a staging root (dpkg -x), the
# staged torva-store creates a demo store and the staged host program checks the workstation
# against it (--check, no display).
#   scripts/package_test.sh BUILD_FOLDER
set -euo pipefail
BUILD=$(cd "${1:?usage: package_test.sh BUILD_FOLDER}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 || { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
VERSION=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")
DEB="$WORK/out/classificacao-final_${VERSION}_$(dpkg --print-architecture).deb"
[ -f "$DEB" ] || { ls "$WORK/out" >&2; fail "no package $DEB"; }

# Contents.
dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\./|/|' >"$WORK/files"
for f in /usr/bin/classificacao-host /usr/bin/classificacao-final /usr/bin/torva-store \
         /usr/lib/classificacao-final/libClassificacaoFinal.so \
         /usr/libexec/classificacao-final/badge-feeder /usr/libexec/classificacao-final/label-sink \
         /usr/libexec/classificacao-final/cf-shift /usr/libexec/classificacao-final/cf-station \
         /usr/share/classificacao-final/hostdb/sqlite/demo.sql /usr/share/classificacao-final/hostdb/postgresql/TORVA.sql \
         /usr/share/doc/classificacao-final/README.md /usr/share/doc/classificacao-final/docs/architecture.md \
         /usr/share/applications/classificacao-final.desktop; do
  grep -qx "$f" "$WORK/files" || fail "the package lacks $f"
done
if grep -E '/test_|\.o$|/tests?/|CMakeFiles' "$WORK/files"; then fail "the package carries build or test files"; fi

# Dependencies, found from the shared libraries (and the owners of Qt's SQL driver plug-ins).
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for p in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6sql6 libqt6serialport6 libsqlite3-0 libcups2 \
         libqt6sql6-sqlite libqt6sql6-psql; do
  [[ ", $DEPENDS," == *", $p "* || ", $DEPENDS," == *", $p,"* || ", $DEPENDS," == *", $p:"* ]] || fail "Depends lacks $p: $DEPENDS"
done

# The desktop entry opens the station through the launcher, which the package carries.
dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/share/applications/classificacao-final.desktop >"$WORK/entry.desktop"
grep -qx 'Exec=classificacao-final' "$WORK/entry.desktop" || fail "the desktop entry does not run classificacao-final"
desktop-file-validate "$WORK/entry.desktop" || fail "the desktop entry is not valid"

# Staged: a demo store, then the workstation check from the staging root.
ROOT="$WORK/root"
dpkg -x "$DEB" "$ROOT"
# The crash tests' switch lives in their own program only: the shipped module never stops itself.
if grep -aq 'CF_CRASH_POINT' "$ROOT/usr/lib/classificacao-final/libClassificacaoFinal.so"; then fail "the module carries the crash tests' switch"; fi
"$ROOT/usr/bin/torva-store" "$WORK/store" --station ESTACAO01 >/dev/null || fail "the staged torva-store did not create a store"
: >"$WORK/LPT1.prn" # a file port, as PRN=/var/spool/labels/prn.txt
printf '[ports]\nLPT1=%s\n' "$WORK/LPT1.prn" >"$WORK/module.ini"
printf 'SERVER NAME=sqlite:%s\r\nUSER NAME=TORVA\r\nPASSWORD=torva\r\nDEFAULT COMPANY=1\r\n' "$WORK/store" >"$WORK/settings.txt"
chmod 600 "$WORK/settings.txt"
rc=0
env -u CF_PLUGIN -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ClientName=ESTACAO01 CF_MODULE_SETTINGS="$WORK/module.ini" \
  CF_MODULE_DATA="$WORK/data" "$ROOT/usr/bin/classificacao-host" --check "$WORK/settings.txt" >"$WORK/check.out" 2>&1 || rc=$?
cat "$WORK/check.out"
[ "$rc" -eq 0 ] || fail "the staged host program's check ended with $rc"
grep -q 'station row ESTACAO01 of company 1: ok' "$WORK/check.out" || fail "the check did not find the station row"
if grep -q 'torva' "$WORK/check.out"; then fail "the check printed the password"; fi

# The launcher refuses a settings file other users can read.
chmod 644 "$WORK/settings.txt"
rc=0
"$ROOT/usr/bin/classificacao-final" "$WORK/settings.txt" >"$WORK/launcher.out" 2>&1 || rc=$?
[ "$rc" -eq 2 ] && grep -q 'chmod 600' "$WORK/launcher.out" || { cat "$WORK/launcher.out" >&2; fail "the launcher took a readable settings file"; }
echo "package_test: $(basename "$DEB") ok"
