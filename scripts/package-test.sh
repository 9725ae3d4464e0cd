#!/usr/bin/env bash
# package-test.sh [BUILD_DIR]: builds the Debian package from a built tree,
# checks it with lintian, unpacks it into a scratch root and runs what it
# installed there: orvane-cli --help, an update of the virtual device with the
# update history it leaves, the desktop entry, the metainfo, the file type
# and the maintainer scripts.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="$(cd "${1:-$ROOT/build}" && pwd)"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

echo "-- building the package"
rm -rf "$BUILD_DIR/package"
(cd "$BUILD_DIR" && cpack -G DEB >"$SCRATCH/cpack.log" 2>&1) || { cat "$SCRATCH/cpack.log"; exit 1; }
debs=("$BUILD_DIR"/package/orvane_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single orvane_<version>_<arch>.deb"; exit 1; }
DEB="${debs[0]}"
version=$(sed -n 's/^project(orvane VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
[ "$(basename "$DEB")" = "orvane_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $(basename "$DEB")"
echo "$DEB"
dpkg-deb -f "$DEB" Depends
for lib in libc6 libhidapi-hidraw0 libcurl4 libarchive13 libudev1 libsystemd0; do
  dpkg-deb -f "$DEB" Depends | grep -q "\b$lib\b" || fail "Depends lacks $lib"
done

echo "-- lintian"
# Warnings fail as errors do; the few that are sound to keep are overridden
# (res/debian/lintian-overrides) with their reason.
if lintian --fail-on error,warning "$DEB" >"$SCRATCH/lintian" 2>&1; then rc=0; else rc=$?; fi
grep -v "running with root privileges" "$SCRATCH/lintian" || true
[ $rc = 0 ] || fail "lintian (exit $rc)"

echo "-- unpacked into a scratch root"
R="$SCRATCH/root"
dpkg-deb -x "$DEB" "$R"
dpkg-deb -e "$DEB" "$SCRATCH/control"
for f in usr/bin/orvane-cli usr/lib/udev/rules.d/70-orvane.rules usr/share/mime/packages/io.orvane.Orvane.xml \
         usr/share/icons/hicolor/48x48/apps/orvane.png usr/share/icons/hicolor/scalable/apps/orvane.svg \
         usr/share/man/man1/orvane-cli.1.gz usr/share/bash-completion/completions/orvane-cli \
         usr/share/doc/orvane/copyright usr/share/doc/orvane/changelog.gz; do
  [ -f "$R/$f" ] || fail "$f not installed"
done
# The window and its desktop files come together.
WINDOW=0
[ -f "$R/usr/bin/orvane" ] && WINDOW=1
for f in usr/share/applications/io.orvane.Orvane.desktop usr/share/metainfo/io.orvane.Orvane.metainfo.xml \
         usr/share/man/man1/orvane.1.gz; do
  if [ $WINDOW = 1 ] && [ ! -f "$R/$f" ]; then fail "$f not installed with the window"; fi
  if [ $WINDOW = 0 ] && [ -f "$R/$f" ]; then fail "$f installed without the window"; fi
done
# One menu entry: the one named after the application id.
others=$(find "$R/usr/share" -path '*/applications/*.desktop' ! -name io.orvane.Orvane.desktop)
[ -z "$others" ] || fail "other desktop entries installed: $others"
if ldd "$R/usr/bin/orvane-cli" | grep -q "not found"; then fail "orvane-cli needs a library that is not there"; fi

echo "-- the installed orvane-cli"
CLI="$R/usr/bin/orvane-cli"
"$CLI" --help >"$SCRATCH/help" || fail "orvane-cli --help"
grep -q "^usage: orvane-cli" "$SCRATCH/help" || fail "--help prints no usage"
export XDG_STATE_HOME="$SCRATCH/state"
IMG="$SCRATCH/dev.img"
"$CLI" --virtual-device="$IMG" update "$ROOT/res/samples/demo.qzv" --yes >"$SCRATCH/update" 2>&1 || { cat "$SCRATCH/update"; fail "update of the virtual device"; }
grep -q "^更新成功！$" "$SCRATCH/update" || fail "update did not succeed"
"$CLI" history --json >"$SCRATCH/history" || fail "history"
[ "$(wc -l <"$SCRATCH/history")" = 1 ] && grep -q '"outcome":"success"' "$SCRATCH/history" || fail "history has not the one update"
if [ $WINDOW = 1 ]; then
  if ldd "$R/usr/bin/orvane" | grep -q "not found"; then fail "orvane needs a library that is not there"; fi
  for lib in libqt6widgets6 qt6-qpa-plugins; do
    dpkg-deb -f "$DEB" Depends | grep -q "\b$lib\b" || fail "Depends lacks $lib"
  done
fi

echo "-- desktop entry, metainfo, file type"
if [ $WINDOW = 1 ]; then
  desktop-file-validate "$R/usr/share/applications/io.orvane.Orvane.desktop" || fail "desktop-file-validate"
  appstreamcli validate --no-net "$R/usr/share/metainfo/io.orvane.Orvane.metainfo.xml" || fail "appstreamcli validate"
else
  # Without the window in this build, the files it will install are checked as they are built.
  echo "(no window in this build: checking the desktop entry and metainfo of the build tree)"
  desktop-file-validate "$ROOT/res/desktop/io.orvane.Orvane.desktop" || fail "desktop-file-validate"
  appstreamcli validate --no-net "$BUILD_DIR/res/io.orvane.Orvane.metainfo.xml" || fail "appstreamcli validate"
fi
grep -q "^Exec=orvane %f$" "$ROOT/res/desktop/io.orvane.Orvane.desktop" || fail "desktop entry does not open a file"
mkdir -p "$SCRATCH/mime/packages"
cp "$R/usr/share/mime/packages/io.orvane.Orvane.xml" "$SCRATCH/mime/packages/"
update-mime-database "$SCRATCH/mime" >/dev/null 2>&1 || fail "update-mime-database"
grep -q "^application/x-orvane-update:\*\.qzv$" "$SCRATCH/mime/globs" || fail "*.qzv is not the update file type"
gzip -dc "$R/usr/share/man/man1/orvane-cli.1.gz" | LC_ALL=C.UTF-8 MANWIDTH=80 man -l - >/dev/null 2>"$SCRATCH/man.err" || fail "man page"
[ -s "$SCRATCH/man.err" ] && { cat "$SCRATCH/man.err"; fail "man page warnings"; }
bash -n "$R/usr/share/bash-completion/completions/orvane-cli" || fail "bash completion"

echo "-- maintainer scripts"
# With none of the tools, and with stand-ins that log their calls: both end
# with 0 and call each tool where it is there.
mkdir -p "$SCRATCH/bin"
for tool in udevadm update-desktop-database update-mime-database gtk-update-icon-cache; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$SCRATCH/calls" >"$SCRATCH/bin/$tool"
  chmod +x "$SCRATCH/bin/$tool"
done
for script in postinst postrm; do
  arg=configure; [ $script = postrm ] && arg=remove
  sh -n "$SCRATCH/control/$script" || fail "$script syntax"
  env -i PATH=/nonexistent /bin/sh "$SCRATCH/control/$script" $arg || fail "$script without the tools"
  rm -f "$SCRATCH/calls"
  env -i PATH="$SCRATCH/bin:/usr/bin:/bin" /bin/sh "$SCRATCH/control/$script" $arg || fail "$script with the tools"
  for tool in update-desktop-database update-mime-database gtk-update-icon-cache; do
    grep -q "^$tool" "$SCRATCH/calls" 2>/dev/null || fail "$script did not call $tool"
  done
  if [ -d /run/udev ]; then grep -q "^udevadm control --reload-rules" "$SCRATCH/calls" || fail "$script did not reload udev rules"; fi
done

if [ $fails -ne 0 ]; then echo "$fails package check(s) failed"; exit 1; fi
echo "all package checks passed"
