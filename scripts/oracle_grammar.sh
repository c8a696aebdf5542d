#!/usr/bin/env bash
# Installs the Oracle PL/SQL grammar checker (tools/oracle-grammar: antlr4ts-sql with antlr4ts
# 0.5.0-alpha.4, pinned by its lock file) into a build folder:  scripts/oracle_grammar.sh DEST
# Needs node and npm, and the npm registry the first time. Never fails the build: without the
# checker the test that needs it fails and says why.
set -uo pipefail
SRC="$(cd "$(dirname "$0")/../tools/oracle-grammar" && pwd)"
DEST="$1"
mkdir -p "$DEST"
for f in package.json package-lock.json check.js; do
  cmp -s "$SRC/$f" "$DEST/$f" || cp "$SRC/$f" "$DEST/$f"
done
if [ -f "$DEST/node_modules/antlr4ts-sql/package.json" ] && [ "$DEST/node_modules/.package-lock.json" -nt "$DEST/package-lock.json" ]; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "oracle_grammar: npm is not installed; the Oracle grammar test will fail" >&2
  exit 0
fi
echo "Installing the Oracle grammar checker (antlr4ts-sql) into $DEST ..." >&2
(cd "$DEST" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
  echo "oracle_grammar: npm ci failed; the Oracle grammar test will fail" >&2
exit 0
