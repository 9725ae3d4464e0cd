#!/usr/bin/env bash
# Installs every Debian 12 package the project needs. Idempotent and quiet when
# everything is already there; run as root (or with sudo available).
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache clang
  # tests and benchmarks; a private D-Bus daemon stands in for the system's
  # buses (logind's inhibitor, desktop notifications)
  libgtest-dev libgmock-dev libbenchmark-dev dbus-daemon
  # device link; arrival and removal (udev), disk eject (udisks2 over sd-bus)
  libhidapi-dev libudev-dev libsystemd-dev
  # JSON output of the command line
  nlohmann-json3-dev
  # online update: HTTP client, test server, and curl for the download benchmark;
  libcurl4-openssl-dev libcpp-httplib-dev curl
  # a TLS server with a self-signed certificate for the certificate-check test
  openssl
  # update archives: the built-in extractor, and 7-Zip (an external archiver
  # the job prefers when installed; the unpacking benchmark compares the two)
  libarchive-dev 7zip
  # SHA-256 of update files in the update history
  nettle-dev
  # the desktop tool: Qt 6 Widgets (its Gui module needs the OpenGL headers) and
  # the SVG renderer of our artwork; a CJK font so Chinese texts render; Qt's
  # own Chinese texts (standard buttons, the file dialog)
  qt6-base-dev qt6-svg-dev libgl-dev fonts-noto-cjk qt6-translations-l10n
  # GUI screenshots on a virtual X server
  xvfb xauth xdotool imagemagick
  # the Debian package: dependencies from the linked libraries (dpkg-shlibdeps),
  # its checks, and the checks of the desktop entry, metainfo and file type
  dpkg-dev lintian desktop-file-utils appstream shared-mime-info man-db
)

# --windows: the cross build for Windows and Wine to run its tests (kept apart
# so the Linux demo stays lean). wine64 runs the 64-bit programs; Debian's
# googletest package brings the sources the build compiles for Windows.
if [ "${1:-}" = "--windows" ]; then
  PACKAGES=(cmake ninja-build ccache g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
            wine wine64 googletest nlohmann-json3-dev
            # Qt for Windows from Debian's sources (scripts/build-qt-windows.sh):
            # the host's Qt of the same version runs moc, rcc and uic; Qt's
            # Chinese texts and the widget tests' fonts travel with the programs;
            # rsvg-convert draws the artwork for a Qt without its SVG module
            dpkg-dev qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
            fonts-dejavu-core fonts-noto-cjk librsvg2-bin
            # orvane.exe's icon, rendered by the host's Qt; its window under
            # Wine on Xvfb, driven with xdotool, in a CJK font, with Wine's own
            # fonts for the frames it draws (Marlett's caption buttons)
            qt6-svg-dev xvfb xdotool imagemagick fonts-wqy-microhei fonts-wine
            # the downloads for Windows users (scripts/package-windows.sh): the
            # installer, Python's zip module for the portable zip, the licence texts
            nsis python3 base-files)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
