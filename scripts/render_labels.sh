#!/usr/bin/env bash
# Renders the ZPL labels that the simulated printer kept to PNG pictures, offline.
#   scripts/render_labels.sh [LABEL_FOLDER] [PICTURE_FOLDER] [--max N] [--dpmm 8]
# Defaults: demo/out/labels -> demo/out/pictures, the latest 6 labels (--max 0: all of them).
# Needs node and npm; the renderer (zpl-renderer-js) is installed once into tools/label-preview.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
IN="$ROOT/demo/out/labels"
OUT="$ROOT/demo/out/pictures"
MAX=6
DPMM=8
POS=()
while (($#)); do
  case "$1" in
    --max) MAX="$2"; shift 2 ;;
    --dpmm) DPMM="$2"; shift 2 ;;
    *) POS+=("$1"); shift ;;
  esac
done
[ ${#POS[@]} -ge 1 ] && IN="${POS[0]}"
[ ${#POS[@]} -ge 2 ] && OUT="${POS[1]}"
command -v node >/dev/null || { echo "render_labels: node is not installed" >&2; exit 1; }
PREVIEW="$ROOT/tools/label-preview"
if [ ! -d "$PREVIEW/node_modules/zpl-renderer-js" ]; then
  echo "Installing the label renderer (zpl-renderer-js) into tools/label-preview ..." >&2
  (cd "$PREVIEW" && npm install --no-audit --no-fund --loglevel=error >/dev/null)
fi
mapfile -t FILES < <(find "$IN" -maxdepth 1 -name '*.zpl' -type f 2>/dev/null | sort)
if [ ${#FILES[@]} -eq 0 ]; then
  echo "render_labels: no ZPL labels in $IN" >&2
  exit 0
fi
if [ "$MAX" -gt 0 ] && [ ${#FILES[@]} -gt "$MAX" ]; then FILES=("${FILES[@]: -$MAX}"); fi
mkdir -p "$OUT"
node "$PREVIEW/render.mjs" "$OUT" --dpmm "$DPMM" "${FILES[@]}" >/dev/null
echo "Label pictures: ${#FILES[@]} in $OUT" >&2
