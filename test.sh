#!/usr/bin/env bash
# Builds the module and runs every test. Options:
#   --sanitize   build with AddressSanitizer + UndefinedBehaviorSanitizer (separate build folder)
#   --werror     treat compiler warnings as errors (as CI does)
#   -R REGEX     run only the matching tests
set -euo pipefail
cd "$(dirname "$0")"
BUILD=build
CMAKE_ARGS=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
WERROR=OFF
CTEST_ARGS=()
while (($#)); do
  case "$1" in
    --sanitize) BUILD=build-asan; CMAKE_ARGS+=(-DCF_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug); shift ;;
    --werror) WERROR=ON; shift ;;
    -R) CTEST_ARGS+=(-R "$2"); shift 2 ;;
    *) echo "unknown option $1"; exit 2 ;;
  esac
done
scripts/deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD" "${CMAKE_ARGS[@]}" -DCF_WERROR="$WERROR" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
if [ -x scripts/pg_cluster.sh ]; then
  # shellcheck disable=SC1091
  source scripts/pg_cluster.sh
  trap pg_cluster_stop EXIT
  # Without a server the PostgreSQL suites fail (they never skip); the others still run.
  pg_cluster_start || echo "test.sh: no PostgreSQL server: the tests labelled postgresql will fail" >&2
fi
if [ "$BUILD" = build-asan ]; then
  # Leaks inside third-party libraries are suppressed by library name (scripts/lsan.supp); ours never are.
  # Every finding ends the process with status 86 (undefined behaviour too: built with
  # -fno-sanitize-recover), so a child process that is expected to exit 1 cannot hide one.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86:strict_string_checks=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
fi
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" "${CTEST_ARGS[@]}"
