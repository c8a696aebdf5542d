#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a plant's IT would use it: its
# file name, contents and declared dependencies, lintian (no error, no warning); unpacked into a
# staging root (dpkg -x), the staged torva-store creates a demo store (its files private) and the
# staged host program checks the workstation against it (--check, no display); the launcher's help
# and its refusal of a settings file others may read, in a window when not started from a terminal.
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
         "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/classificacao-final/libClassificacaoFinal.so" \
         /usr/libexec/classificacao-final/badge-feeder /usr/libexec/classificacao-final/label-sink \
         /usr/libexec/classificacao-final/cf-shift /usr/libexec/classificacao-final/cf-station \
         /usr/share/classificacao-final/hostdb/sqlite/demo.sql /usr/share/classificacao-final/hostdb/postgresql/TORVA.sql \
         /usr/share/doc/classificacao-final/README.md /usr/share/doc/classificacao-final/docs/architecture.md \
         /usr/share/applications/classificacao-final.desktop \
         /usr/share/doc/classificacao-final/copyright /usr/share/doc/classificacao-final/changelog.gz \
         /usr/share/man/man1/classificacao-host.1.gz /usr/share/man/man1/classificacao-final.1.gz \
         /usr/share/man/man1/torva-store.1.gz /usr/share/doc/classificacao-final/docs/postgresql.md \
         /usr/share/classificacao-final/hostdb/postgresql/dba/dba_setup.sql; do
  grep -qx "$f" "$WORK/files" || fail "the package lacks $f"
done
if grep -E '/test_|\.o$|/tests?/|CMakeFiles' "$WORK/files"; then fail "the package carries build or test files"; fi

# Dependencies, found from the shared libraries (and the owners of Qt's SQL driver plug-ins).
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for p in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6sql6 libqt6serialport6 libsqlite3-0 libcups2 \
         libqt6sql6-sqlite libqt6sql6-psql qt6-translations-l10n; do
  [[ ", $DEPENDS," == *", $p "* || ", $DEPENDS," == *", $p,"* || ", $DEPENDS," == *", $p:"* ]] || fail "Depends lacks $p: $DEPENDS"
done

# What Debian's own checker says: no error and no warning.
lintian --fail-on error,warning --tag-display-limit 0 "$DEB" >"$WORK/lintian.out" 2>&1 || {
  cat "$WORK/lintian.out" >&2
  fail "lintian found errors or warnings"
}
# No postinst or postrm: the module's folder is not in the loader's path, so ldconfig has nothing to do.
dpkg-deb -e "$DEB" "$WORK/control"
for script in postinst postrm; do [ ! -e "$WORK/control/$script" ] || fail "the package has a $script"; done

# The desktop entry opens the station through the launcher, which the package carries.
dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/share/applications/classificacao-final.desktop >"$WORK/entry.desktop"
grep -qx 'Exec=classificacao-final' "$WORK/entry.desktop" || fail "the desktop entry does not run classificacao-final"
desktop-file-validate "$WORK/entry.desktop" || fail "the desktop entry is not valid"

# Staged: a demo store, then the workstation check from the staging root.
ROOT="$WORK/root"
dpkg -x "$DEB" "$ROOT"

# Each manual page renders without a warning of man's formatter (as lintian renders it) and has the
# sections a reader looks for, in order, each with text under it.
for page in classificacao-host classificacao-final torva-store; do
  file="$ROOT/usr/share/man/man1/$page.1.gz"
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null) || fail "man cannot render $page(1)"
  [ -z "$warnings" ] || fail "$page(1): $warnings"
  MANWIDTH=80 man -E UTF-8 -l "$file" 2>/dev/null | sed 's/.\x08//g' >"$WORK/$page.txt"
  headings=$(grep -E '^[A-Z][A-Z ]+$' "$WORK/$page.txt" | tr '\n' '|')
  [ "$headings" = "NAME|SYNOPSIS|DESCRIPTION|OPTIONS|FILES|ENVIRONMENT|EXIT STATUS|SEE ALSO|" ] ||
    fail "$page(1) has the sections $headings"
  awk '/^[A-Z][A-Z ]+$/ { if (h != "" && !body) { print h; exit 1 } h = $0; body = 0; next } h != "" && NF { body = 1 }
       END { if (!body) { print h; exit 1 } }' "$WORK/$page.txt" >"$WORK/empty" || fail "$page(1): $(cat "$WORK/empty") is empty"
  grep -qE "^       $page +- " "$WORK/$page.txt" || fail "$page(1)'s NAME is not \"$page - summary\""
  if grep -qi 'usage:' "$WORK/$page.txt"; then fail "$page(1) is a usage text, not a page"; fi
  # Every option of the program's --help (in its usage lines, or starting a line of its list) has an entry
  # under OPTIONS.
  sed -n '/^OPTIONS$/,/^FILES$/p' "$WORK/$page.txt" >"$WORK/$page.options"
  for option in $("$ROOT/usr/bin/$page" --help 2>&1 | grep -oE '\[--[a-z][a-z-]+|^ +--[a-z][a-z-]+' | tr -d ' [' | sort -u); do
    grep -qE -- "^       ([^ ].*, )?$option( |,|$)" "$WORK/$page.options" || fail "$page(1) has no entry for $option"
  done
done
# The crash tests' switch lives in their own program only: the shipped module never stops itself.
for so in "$ROOT"/usr/lib/*/classificacao-final/libClassificacaoFinal.so; do
  [ -f "$so" ] || fail "no module in the package"
  if grep -aq 'CF_CRASH_POINT' "$so"; then fail "the module carries the crash tests' switch"; fi
done
"$ROOT/usr/bin/torva-store" --help >"$WORK/help.out" || fail "torva-store --help did not end with 0"
grep -q '^Usage: torva-store' "$WORK/help.out" || fail "torva-store --help printed no usage"
"$ROOT/usr/bin/classificacao-final" --help >"$WORK/help.out" || fail "classificacao-final --help did not end with 0"
grep -q '^Usage: classificacao-final' "$WORK/help.out" || fail "classificacao-final --help printed no usage"
"$ROOT/usr/bin/torva-store" "$WORK/store" --demo --station ESTACAO01 --reader keyboard >/dev/null || fail "the staged torva-store did not create a store"
# The store's files hold the logins' digests: only their owner may read them.
for f in "$WORK"/store/*.db; do
  [ "$(stat -c %a "$f")" = 600 ] || fail "$f is not private to its owner ($(stat -c %a "$f"))"
done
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
# The installer chose the reader: the station takes badges from a reader that types like a keyboard.
grep -q '^device parameters: ok (keyboard reader' "$WORK/check.out" || fail "the station row has not the reader torva-store was given"
if grep -q 'torva' "$WORK/check.out"; then fail "the check printed the password"; fi

# The launcher refuses a settings file other users can read.
chmod 644 "$WORK/settings.txt"
rc=0
"$ROOT/usr/bin/classificacao-final" "$WORK/settings.txt" >"$WORK/launcher.out" 2>&1 || rc=$?
[ "$rc" -eq 2 ] && grep -q 'chmod 600' "$WORK/launcher.out" || { cat "$WORK/launcher.out" >&2; fail "the launcher took a readable settings file"; }
grep -q 'settings file .*: FAILED: .*chmod 600' <(env -u CF_PLUGIN -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  ClientName=ESTACAO01 CF_MODULE_SETTINGS="$WORK/module.ini" CF_MODULE_DATA="$WORK/data" \
  "$ROOT/usr/bin/classificacao-host" --check "$WORK/settings.txt" 2>&1) || fail "--check passed a settings file the launcher refuses"

# Started from the desktop (standard error not a terminal, a display present), the launcher shows
# its refusal in the module's error window and waits for it to be closed.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$ROOT/usr/bin/classificacao-final" "$WORK/settings.txt" \
  >"$WORK/launcher.out" 2>&1 </dev/null &
launcher=$!
shown=0
for _ in $(seq 1 50); do
  if ps -o args= --ppid "$launcher" 2>/dev/null | grep -q -- '--error-dialog .*chmod 600'; then shown=1; break; fi
  sleep 0.1
done
sleep 1
alive=0
kill -0 "$launcher" 2>/dev/null && alive=1
for child in $(ps -o pid= --ppid "$launcher" 2>/dev/null); do kill "$child" 2>/dev/null || true; done
wait "$launcher" 2>/dev/null || true
[ "$shown" -eq 1 ] && [ "$alive" -eq 1 ] || { cat "$WORK/launcher.out" >&2; fail "the launcher showed no window with its refusal"; }
echo "package_test: $(basename "$DEB") ok"
