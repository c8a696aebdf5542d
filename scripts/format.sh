#!/usr/bin/env bash
# Applies .clang-format to every source file under src/ (in place).
set -euo pipefail
cd "$(dirname "$0")/.."
find src \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z | xargs -0 clang-format -i --style=file
