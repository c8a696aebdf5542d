#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (only what is missing).
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config ccache qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
      libqt6serialport6-dev qt6-multimedia-dev qt6-translations-l10n libsqlite3-dev libcups2-dev libgtest-dev libbenchmark-dev libgl-dev
      postgresql postgresql-contrib fonts-dejavu-core dpkg-dev file desktop-file-utils
      libzint-dev libzxing-dev qt6-charts-dev poppler-utils clang-format clang-tidy)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
