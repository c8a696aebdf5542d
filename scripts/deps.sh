#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (only what is missing).
# Real package names only: a virtual name is never reported installed, and every run would install again.
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config ccache qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql
      qt6-serialport-dev qt6-multimedia-dev qt6-translations-l10n libsqlite3-dev libcups2-dev libgtest-dev libbenchmark-dev libgl-dev
      postgresql postgresql-contrib fonts-dejavu-core dpkg-dev file desktop-file-utils lintian man-db openssl
      libzint-dev libzxing-dev qt6-charts-dev poppler-utils clang-format clang-tidy)
# The label tests run a CUPS scheduler of their own (cupsd, lpadmin, cupsdisable...): without the
# packages they recommend (service discovery, colour management), which the tests do not use.
BARE=(cups-daemon cups-client)
missing=() missing_bare=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for p in "${BARE[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing_bare+=("$p")
done
if ((${#missing[@]} + ${#missing_bare[@]})); then
  echo "Installing: ${missing[*]} ${missing_bare[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  # Another install running (unattended upgrades, a second terminal) holds the lock: wait for it.
  LOCK=(-o DPkg::Lock::Timeout=600)
  $SUDO apt-get "${LOCK[@]}" update -qq
  if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${LOCK[@]}" install -y -qq "${missing[@]}" >/dev/null
  fi
  if ((${#missing_bare[@]})); then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get "${LOCK[@]}" install -y -qq --no-install-recommends \
      "${missing_bare[@]}" >/dev/null
  fi
fi
