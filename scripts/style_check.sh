#!/usr/bin/env bash
# Fails on a format difference or a clang-tidy finding in src/.
#   scripts/style_check.sh [BUILD]   BUILD: a configured build folder (default build/; configured here if missing)
# The tidy run needs the build's compile_commands.json and the headers moc generates, so the build is
# configured and its generated sources made first (no full build is needed).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
mapfile -d '' FILES < <(find src \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

echo "style_check: clang-format over ${#FILES[@]} files"
clang-format --dry-run --Werror --style=file "${FILES[@]}"

if [ ! -f "$BUILD/compile_commands.json" ]; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The autogen targets write the moc output the sources' compile commands point at.
cmake --build "$BUILD" --target cf_core_autogen cf_gui_autogen ClassificacaoFinal_autogen >/dev/null

echo "style_check: clang-tidy over src/*.cpp"
start=$SECONDS
run-clang-tidy -quiet -p "$BUILD" -j"$(nproc)" "^$PWD/src/.*\.cpp\$" >"$BUILD/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' -A3 "$BUILD/clang-tidy.log" | grep -v '^--$' >&2 || cat "$BUILD/clang-tidy.log" >&2
  echo "style_check: clang-tidy found problems (full output in $BUILD/clang-tidy.log)" >&2
  exit 1
}
echo "style_check: clean (clang-tidy $((SECONDS - start)) s)"
