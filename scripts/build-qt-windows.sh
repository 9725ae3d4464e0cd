#!/usr/bin/env bash
# build-qt-windows.sh: Qt 6 for 64-bit Windows, cross-built with MinGW-w64 from
# Debian 12's own source packages (qt6-base, qt6-svg), with Debian's patches.
# Only what Orvane uses: Core, Gui, Widgets, Network, Svg, Test, the Windows,
# offscreen and minimal platform plugins. No examples, no tests of Qt itself.
#
# Shared: Qt is LGPL-3, and DLLs beside the program let a user swap in their
# own Qt. The MinGW runtime is linked into each DLL (as into our programs),
# so only Qt's own DLLs travel.
#
# Installs into $ORVANE_QT_CACHE (default /var/cache/orvane) under a folder
# named by Debian's versions of both packages and a hash of the build's
# options; a finished install is reused. Prints that folder on stdout, the
# only output; progress goes to stderr, the build's own log to a file.
#
# When qt6-svg's sources cannot be fetched, Qt is installed without its SVG
# module (the window then draws its artwork from images rendered at build
# time) and the next run tries qt6-svg again.
#
#   ORVANE_QT_CACHE  where finished installs live (default /var/cache/orvane)
#   ORVANE_QT_WORK   sources and build trees (default /var/tmp/orvane-qt)
#   ORVANE_JOBS      parallel jobs (default: all cores); the build is niced
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CACHE="${ORVANE_QT_CACHE:-/var/cache/orvane}"
WORK="${ORVANE_QT_WORK:-/var/tmp/orvane-qt}"
JOBS="${ORVANE_JOBS:-$(nproc)}"
TOOLCHAIN="$ROOT/cmake/toolchains/mingw-w64-x86_64.cmake"

say() { echo "build-qt-windows: $*" >&2; }
die() { say "$*"; exit 1; }

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# MinGW-w64, and the host's Qt that runs moc, rcc and uic for the cross
# build (it must be the same Qt version as the sources).
"$ROOT/scripts/install-deps.sh" --windows

# Debian's registry as a source of source packages, when no deb-src entry is
# configured yet.
src_version() {  # the newest version of source package $1 apt knows, or empty
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1
}
if [ -z "$(src_version qt6-base)" ]; then
  say "adding Debian's source registry (deb-src) to apt"
  $SUDO tee /etc/apt/sources.list.d/orvane-deb-src.sources >/dev/null <<'EOF'
# Added by Orvane's scripts/build-qt-windows.sh: Debian's source packages,
# from which Qt for Windows is built.
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $SUDO apt-get update -qq >/dev/null
fi
BASE_VER="$(src_version qt6-base)"
SVG_VER="$(src_version qt6-svg)"
[ -n "$BASE_VER" ] && [ -n "$SVG_VER" ] || die "apt knows no source of qt6-base or qt6-svg"
HOST_VER="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
[ "${HOST_VER%%+*}" = "${BASE_VER%%+*}" ] ||
  die "host Qt $HOST_VER and source $BASE_VER differ; the cross build needs the same Qt on both sides"

# Everything that shapes the build, in one list: its hash names the install.
QT_OPTIONS=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  "-DCMAKE_SHARED_LINKER_FLAGS=-static"
  "-DCMAKE_MODULE_LINKER_FLAGS=-static"
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
  -DFEATURE_androiddeployqt=OFF -DFEATURE_windeployqt=OFF
  -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_dbus=OFF
  -DFEATURE_testlib=ON -DFEATURE_xml=ON
  -DFEATURE_ssl=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=OFF
  -DFEATURE_brotli=OFF -DFEATURE_libproxy=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF
  -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_sql=OFF
  # Debian's source drops wintab; Qt's own zlib, so no zlib1.dll is imported.
  -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_jpeg=OFF
)
# Our own fixes to Debian's sources, after Debian's patches: PACKAGE-*.patch.
PATCHES="$ROOT/scripts/qt-windows-patches"
KEY="$( { printf '%s\n' "$BASE_VER" "$SVG_VER" "${QT_OPTIONS[@]}"; cat "$PATCHES"/*.patch;
          x86_64-w64-mingw32-g++-posix --version | head -n1; } | sha256sum | cut -c1-10)"
PREFIX="$CACHE/qt6-${BASE_VER%%+*}-mingw64-$KEY"
# finish: the Debian source packages this install was built from, for the
# licence notes of the Windows downloads (the key holds their versions, so a
# reused install was built from these too), and its folder on stdout.
finish() {
  { echo "qt6-base $BASE_VER"; [ ! -f "$PREFIX/.qtsvg-complete" ] || echo "qt6-svg $SVG_VER"; } \
    >"$PREFIX/debian-sources.txt"
  echo "$PREFIX"
  exit 0
}
if [ -f "$PREFIX/.qtbase-complete" ] && [ -f "$PREFIX/.qtsvg-complete" ]; then
  finish
fi

mkdir -p "$WORK" "$CACHE"
cd "$WORK"
# One build at a time; a second caller waits and then takes the install.
exec 9>"$WORK/.lock"
flock 9
if [ -f "$PREFIX/.qtbase-complete" ] && [ -f "$PREFIX/.qtsvg-complete" ]; then
  finish
fi
LOG="$WORK/build-$KEY.log"
if [ -f "$PREFIX/.qtbase-complete" ]; then
  say "Qt $BASE_VER for Windows is in $PREFIX; trying its SVG module (qt6-svg $SVG_VER) again; log: $LOG"
else
  say "building Qt $BASE_VER (qt6-svg $SVG_VER) for Windows into $PREFIX; log: $LOG"
fi
START=$(date +%s)

# The source packages, their files checked against the .dsc's SHA-256 sums
# (apt checks the .dsc against Debian's signed index), unpacked with Debian's
# patches applied by dpkg-source, then ours.
fetch() {  # fetch PACKAGE VERSION DIR; false when the files cannot be had
  local pkg=$1 ver=$2 dir=$3 dsc
  dsc="${pkg}_${ver#*:}.dsc"
  if [ ! -f "$dir/.unpacked" ]; then
    if ! apt-get source -qq --download-only "$pkg=$ver" >>"$LOG" 2>&1; then
      say "could not fetch the source of $pkg $ver (see $LOG)"
      return 1
    fi
    awk '/^Checksums-Sha256:/{on=1; next} /^[^ ]/{on=0} on && NF==3 {print $1 "  " $3}' "$dsc" >"$dsc.sha256"
    [ -s "$dsc.sha256" ] || die "$dsc lists no SHA-256 sums"
    sha256sum --quiet -c "$dsc.sha256" >>"$LOG" 2>&1 || die "$pkg: a file does not match its .dsc checksum"
    rm -rf "$dir"
    dpkg-source -x "$dsc" "$dir" >>"$LOG" 2>&1 || die "dpkg-source could not unpack $dsc"
    local fix
    for fix in "$PATCHES/$pkg"-*.patch; do
      [ -f "$fix" ] || continue
      patch -d "$dir" -p1 --forward <"$fix" >>"$LOG" 2>&1 || die "$(basename "$fix") does not apply"
    done
    touch "$dir/.unpacked"
  fi
}
[ -f "$PREFIX/.qtbase-complete" ] || fetch qt6-base "$BASE_VER" qtbase-src || exit 1

CCACHE=()
command -v ccache >/dev/null && CCACHE=(-DQT_USE_CCACHE=ON)
NICE=(nice -n 10)

# Installed in place; the marks of finished stages come last, so a broken
# stage is redone from scratch (a finished qtbase is kept).
if [ ! -f "$PREFIX/.qtbase-complete" ]; then
  rm -rf "$PREFIX" qtbase-build
  say "configuring qtbase"
  "${NICE[@]}" cmake -S qtbase-src -B qtbase-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" "${CCACHE[@]}" "${QT_OPTIONS[@]}" >>"$LOG" 2>&1 ||
    die "configuring qtbase failed (see $LOG)"
  say "building qtbase ($JOBS jobs)"
  "${NICE[@]}" cmake --build qtbase-build -j "$JOBS" >>"$LOG" 2>&1 || die "building qtbase failed (see $LOG)"
  cmake --install qtbase-build >>"$LOG" 2>&1 || die "installing qtbase failed (see $LOG)"
  touch "$PREFIX/.qtbase-complete"
  say "qtbase done after $(( $(date +%s) - START )) s"
fi

# qtsvg against the Qt just installed: its toolchain file finds that Qt and
# the host tools and takes the build options over.
if fetch qt6-svg "$SVG_VER" qtsvg-src; then
  rm -rf qtsvg-build
  say "configuring and building qtsvg"
  "${NICE[@]}" cmake -S qtsvg-src -B qtsvg-build -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    "${CCACHE[@]}" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >>"$LOG" 2>&1 ||
    die "configuring qtsvg failed (see $LOG)"
  "${NICE[@]}" cmake --build qtsvg-build -j "$JOBS" >>"$LOG" 2>&1 || die "building qtsvg failed (see $LOG)"
  cmake --install qtsvg-build >>"$LOG" 2>&1 || die "installing qtsvg failed (see $LOG)"
  touch "$PREFIX/.qtsvg-complete"
else
  say "Qt for Windows has no SVG module this time: the window draws its artwork from images rendered at build time"
fi

say "done after $(( $(date +%s) - START )) s"
finish
