#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds (default 60) on its corpus
# in fuzz/corpus/<name>/ (new interesting inputs are kept there as regression cases).
#   scripts/fuzz.sh [seconds] [name...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
shift || true
scripts/deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCF_FUZZ=ON -DCF_TESTS=OFF -DCF_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"
names=("$@")
if ((${#names[@]} == 0)); then
  for f in build-fuzz/fuzz/fuzz_*; do [ -f "$f" ] && [ -x "$f" ] && names+=("$(basename "$f" | sed "s/^fuzz_//")"); done
fi
for n in "${names[@]}"; do
  mkdir -p "fuzz/corpus/$n"
  echo "== fuzz_$n for ${SECONDS_EACH}s"
  QT_QPA_PLATFORM=offscreen "build-fuzz/fuzz/fuzz_$n" -max_total_time="$SECONDS_EACH" -print_final_stats=1 "fuzz/corpus/$n" 2>&1 \
    | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|Done' || true
done
