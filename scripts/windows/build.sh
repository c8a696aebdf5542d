#!/usr/bin/env bash
# Builds ClassificacaoFinal.dll and the Win32 host stand-in (cf-host-win32.exe) for 32-bit Windows
# with the MinGW-w64 i686 cross compilers, against the dependencies of build-deps.sh (which must have
# filled the cache). A few minutes.
#
#   scripts/windows/build.sh      ->  build-win32/dist/ClassificacaoFinal.dll, build-win32/dist/cf-host-win32.exe
#
# CF_WIN32_BUILD   the build folder (default build-win32); CF_WIN32_CACHE as for build-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
PREFIX="$(scripts/windows/build-deps.sh --prefix)" ||
  { echo "no dependency cache: run scripts/windows/build-deps.sh first (30 to 70 minutes)" >&2; exit 1; }
OUT="${CF_WIN32_BUILD:-build-win32}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
mkdir -p "$OUT"
cmake -G Ninja -S . -B "$OUT" -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/windows/mingw32.cmake" -DCF_WIN32_PREFIX="$PREFIX" \
  -DCMAKE_BUILD_TYPE=Release >"$OUT/configure.log" 2>&1 || { cat "$OUT/configure.log"; exit 1; }
cmake --build "$OUT" -j"${CF_WIN32_JOBS:-$(nproc)}"

# What the plant installs: stripped copies (the build folder keeps the symbols).
mkdir -p "$OUT/dist"
i686-w64-mingw32-strip --strip-unneeded -o "$OUT/dist/ClassificacaoFinal.dll" "$OUT/src/ClassificacaoFinal.dll"
i686-w64-mingw32-strip -o "$OUT/dist/cf-host-win32.exe" "$OUT/scripts/windows/host/cf-host-win32.exe"

# The host finds the entry points by their plain names, and the DLL needs nothing but Windows itself.
exports="$(i686-w64-mingw32-objdump -p "$OUT/dist/ClassificacaoFinal.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^[[:space:]]+\[/{print $NF}')"
for name in DBSyncXE SetEmpresa Ex_F_ClassificacaoFinalPesagem LibExit; do
  grep -qx "$name" <<<"$exports" || { echo "export $name missing or decorated:"; echo "$exports"; exit 1; }
done
if grep -q '@' <<<"$exports"; then echo "decorated exports: $exports"; exit 1; fi
imports="$(i686-w64-mingw32-objdump -p "$OUT/dist/ClassificacaoFinal.dll" | awk '/DLL Name:/{print $3}' | sort -u)"
if grep -Eiq '^(qt6|libgcc|libstdc|libwinpthread|libpq|libsqlite|zint)' <<<"$imports"; then
  echo "the DLL imports a library the plant would have to install: $imports"; exit 1
fi
echo "exports: $(tr '\n' ' ' <<<"$exports")"
echo "imports: $(tr '\n' ' ' <<<"$imports")"
ls -l "$OUT/dist/"
