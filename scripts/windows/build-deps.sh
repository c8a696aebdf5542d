#!/usr/bin/env bash
# Builds the 32-bit Windows dependencies of the DLL (Qt 6 static, SQLite, libpq, zint) from Debian's
# own source packages with Debian's MinGW-w64 i686 cross compilers, into a cache keyed on this script, the
# toolchain file, the compilers and the source versions. A cache that matches is used as it is.
#
#   scripts/windows/build-deps.sh            build (or reuse) and print the prefix
#   scripts/windows/build-deps.sh --check    exit 0 when a complete cache exists (no network, no build)
#   scripts/windows/build-deps.sh --prefix   print the complete cache's prefix (exit 1 when there is none)
#
# CF_WIN32_CACHE   the cache folder (default ~/.cache/classificacao-win32); the prefix is CF_WIN32_CACHE/current
# CF_WIN32_JOBS    parallel jobs (default: the number of processors)
# The qtbase build takes 30 to 70 minutes on a 2-core machine; run it at low priority: nice -n 19 ...
set -euo pipefail
# The whole script is read before it runs (main at the end): editing it during a build cannot change that build.
main() {
HERE="$(cd "$(dirname "$0")" && pwd)"
CACHE="${CF_WIN32_CACHE:-$HOME/.cache/classificacao-win32}"
JOBS="${CF_WIN32_JOBS:-$(nproc)}"
TOOLCHAIN="$HERE/mingw32.cmake"
CC=i686-w64-mingw32-gcc-posix
CXX=i686-w64-mingw32-g++-posix
# Not qt6-charts (nor qt6-serialport): their sources cannot be fetched here (404 on the orig tarballs).
SRC_PACKAGES=(qt6-base sqlite3 postgresql-15 zint)

case "${1:-}" in
  --check) complete_prefix >/dev/null; return ;;
  --prefix) complete_prefix; return ;;
  "") ;;
  *) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 2 ;;
esac

SECONDS=0

# Toolchain, Wine and the host's Qt tools (the cross build of Qt runs the host's moc, rcc, uic of the same version).
PKGS=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686 dpkg-dev cmake ninja-build
      tcl qt6-base-dev qt6-base-dev-tools wine wine32:i386)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  log "installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
HOST_QT="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"

# Sources: a private deb-src list beside the cache, so the machine's own apt lists stay as they are.
APT="$CACHE/apt"
mkdir -p "$APT/lists/partial" "$APT/cache/archives/partial" "$APT/parts"
MIRROR="$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
MIRROR="${MIRROR:-http://deb.debian.org/debian}"
printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
  "$MIRROR" >"$APT/parts/src.sources"
AOPT=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$APT/parts" -o "Dir::State::Lists=$APT/lists"
      -o "Dir::Cache=$APT/cache" -o Debug::NoLocking=1)
apt-get "${AOPT[@]}" update -qq
VERSIONS=""
for p in "${SRC_PACKAGES[@]}"; do
  v="$(apt-cache "${AOPT[@]}" showsrc --only-source "$p" | awk '/^Version:/{print $2; exit}')"
  [ -n "$v" ] || { echo "no source package $p" >&2; exit 1; }
  VERSIONS+="$p=$v "
done

KEY="$( { cat "$0" "$TOOLCHAIN"; echo "$VERSIONS"; echo "host-qt=$HOST_QT"; $CXX --version | head -1; } | sha256sum | cut -c1-16)"
PREFIX="$CACHE/deps-$KEY"
if [ -f "$PREFIX/.complete" ]; then
  ln -sfn "deps-$KEY" "$CACHE/current"
  log "cache matches ($VERSIONS): $PREFIX"
  echo "$PREFIX"
  return 0
fi
log "building into $PREFIX ($VERSIONS; host Qt $HOST_QT)"
WORK="$CACHE/work-$KEY"
mkdir -p "$PREFIX" "$WORK"
export CF_WIN32_PREFIX="$PREFIX"

# SQLite: the amalgamation made on this machine, compiled for Windows (Debian's Qt source drops its bundled copy).
if ! done_step sqlite; then
  s="$(fetch sqlite3)"
  (cd "$s" && { [ -f sqlite3.c ] || { ./configure --disable-tcl >/dev/null && make -j"$JOBS" sqlite3.c >/dev/null; }; })
  mkdir -p "$PREFIX/sqlite/include" "$PREFIX/sqlite/lib"
  $CC -O2 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE \
    -DSQLITE_THREADSAFE=1 -DSQLITE_DQS=0 -c "$s/sqlite3.c" -o "$WORK/sqlite3.o"
  rm -f "$PREFIX/sqlite/lib/libsqlite3.a"
  i686-w64-mingw32-gcc-ar-posix rcs "$PREFIX/sqlite/lib/libsqlite3.a" "$WORK/sqlite3.o"
  cp "$s/sqlite3.h" "$s/sqlite3ext.h" "$PREFIX/sqlite/include/"
  mark sqlite
fi

# libpq from PostgreSQL's source (no TLS: that needs OpenSSL cross-built too).
if ! done_step libpq; then
  s="$(fetch postgresql-15)"
  b="$WORK/build-libpq"; rm -rf "$b"; mkdir -p "$b"
  (cd "$b" && "$s/configure" --host=i686-w64-mingw32 CC=$CC --without-readline --without-zlib --without-icu \
     --without-openssl >/dev/null && make -j"$JOBS" -C src/interfaces/libpq >/dev/null)
  mkdir -p "$PREFIX/libpq/include" "$PREFIX/libpq/lib"
  cp "$s/src/interfaces/libpq/libpq-fe.h" "$s/src/interfaces/libpq/libpq-events.h" "$s/src/include/postgres_ext.h" \
    "$b/src/include/pg_config_ext.h" "$b/src/include/pg_config.h" "$PREFIX/libpq/include/"
  # On Windows the libpq.a that make leaves is libpq.dll's import library: a static archive of its objects
  # instead, so the module needs no libpq.dll beside it.
  rm -f "$PREFIX/libpq/lib/libpq.a"
  i686-w64-mingw32-gcc-ar-posix rcs "$PREFIX/libpq/lib/libpq.a" "$b/src/interfaces/libpq/"*.o
  cp "$b/src/common/libpgcommon_shlib.a" "$b/src/port/libpgport_shlib.a" "$PREFIX/libpq/lib/"
  mark libpq
fi

# zint (the C library; the command sheet's Code 128).
if ! done_step zint; then
  s="$(fetch zint)"
  cmake -G Ninja -S "$s" -B "$WORK/build-zint" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCF_WIN32_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX/zint" -DZINT_STATIC=ON -DZINT_SHARED=OFF \
    -DZINT_USE_PNG=OFF -DZINT_USE_QT=OFF -DZINT_FRONTEND=OFF >/dev/null
  cmake --build "$WORK/build-zint" -j"$JOBS" >/dev/null
  cmake --install "$WORK/build-zint" >/dev/null
  mark zint
fi

# qtbase, static, against the host's Qt tools (QT_HOST_PATH=/usr). Flags as proven here: -DINPUT_opengl=no (not
# FEATURE_opengl=OFF, which leaves dynamicgl on); direct2d stays on (DirectWrite's font database needs it); Debian's
# source lacks 3rdparty/wintab, hence no tablet events.
if ! done_step qtbase; then
  s="$(fetch qt6-base)"
  cmake -G Ninja -S "$s" -B "$WORK/build-qtbase" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCF_WIN32_PREFIX="$PREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$PREFIX/qt6" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DFEATURE_static_runtime=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DFEATURE_qmake=OFF \
    -DINPUT_opengl=no -DFEATURE_dbus=OFF -DFEATURE_vulkan=OFF -DFEATURE_testlib=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_sql_odbc=ON -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF \
    -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON \
    -DSQLite3_INCLUDE_DIR="$PREFIX/sqlite/include" -DSQLite3_LIBRARY="$PREFIX/sqlite/lib/libsqlite3.a" \
    -DFEATURE_sql_psql=ON \
    -DPostgreSQL_INCLUDE_DIR="$PREFIX/libpq/include" -DPostgreSQL_LIBRARY="$PREFIX/libpq/lib/libpq.a" \
    >"$WORK/qtbase-configure.log"
  cmake --build "$WORK/build-qtbase" -j"$JOBS" >"$WORK/qtbase-build.log"
  cmake --install "$WORK/build-qtbase" >/dev/null
  mark qtbase
fi

echo "$VERSIONS host-qt=$HOST_QT" >"$PREFIX/.complete"
ln -sfn "deps-$KEY" "$CACHE/current"
rm -rf "$WORK"
log "complete in ${SECONDS}s: $PREFIX ($(du -sh "$PREFIX" | cut -f1))"
echo "$PREFIX"
}

log() { printf '[build-deps %(%H:%M:%S)T] %s\n' -1 "$*"; }
complete_prefix() { [ -f "$CACHE/current/.complete" ] && (cd "$CACHE/current" && pwd -P); }
done_step() { [ -f "$PREFIX/.done-$1" ]; }
mark() { touch "$PREFIX/.done-$1"; log "$1 done (${SECONDS}s so far)"; }
fetch() { # fetch PACKAGE: the unpacked source folder on stdout
  local p="$1" v d
  v="$(sed -n "s/.*\b$p=\([^ ]*\).*/\1/p" <<<"$VERSIONS")"
  d="$WORK/src-$p"
  if [ ! -f "$d/.unpacked" ]; then
    rm -rf "$d"; mkdir -p "$d"
    (cd "$d" && apt-get "${AOPT[@]}" source -qq "$p=$v" >/dev/null 2>&1)
    touch "$d/.unpacked"
  fi
  find "$d" -mindepth 1 -maxdepth 1 -type d | head -1
}

main "$@"
