#!/usr/bin/env bash
# package-windows.sh [BUILD_DIR] [--test]: the two downloads for Windows users,
# made from a fresh cross build (scripts/build-windows.sh BUILD_DIR, default
# build-win):
#   orvane-VERSION-windows-x64.zip        the portable program: unzip and run
#   orvane-VERSION-windows-x64-setup.exe  the installer (NSIS), per user
# each with a .sha256 beside it (sha256sum's format), in BUILD_DIR/package/.
# Both hold the same folder: orvane.exe, orvane-cli.exe, the Qt DLLs and
# plugins orvane.exe needs (found by following the DLLs' imports, nothing
# more), qt.conf, Qt's Chinese texts, 说明.txt and the licences. VERSION is
# the project's (CMake). Files carry the time of SOURCE_DATE_EPOCH (default:
# the last commit), and the zip lists them in a fixed order, so the same tree
# gives the same zip.
# --test: then installs, runs and uninstalls the installer and runs the
# portable copy in a fresh Wine prefix (tests/windows/package_wine_test.sh).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-build-win}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
say() { echo "package-windows: $*" >&2; }
die() { say "$*"; exit 1; }

"$ROOT/scripts/install-deps.sh" --windows
ORVANE_WINDOWS_GUI=1 "$ROOT/scripts/build-windows.sh" "$BUILD_DIR"

VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")"
[[ "$VERSION" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "no project version in $BUILD_DIR/CMakeCache.txt"
QT_PREFIX="$(sed -n 's/^ORVANE_QT_PREFIX:PATH=//p' "$BUILD_DIR/CMakeCache.txt")"
GUI="$BUILD_DIR/src/gui"
CLI="$BUILD_DIR/src/cli/orvane-cli.exe"
[ -f "$GUI/orvane.exe" ] || die "no orvane.exe in $GUI (Qt for Windows missing?)"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null || echo 315532800)}"
NAME="orvane-$VERSION-windows-x64"
OUT="$BUILD_DIR/package"
STAGE="$OUT/stage/orvane-$VERSION"
rm -rf "$OUT"
mkdir -p "$STAGE"

# The programs without their symbols and debugging sections (a tenth of
# orvane.exe's size); the DLLs keep what they export.
STRIP=x86_64-w64-mingw32-strip
$STRIP --strip-all -o "$STAGE/orvane.exe" "$GUI/orvane.exe"
$STRIP --strip-all -o "$STAGE/orvane-cli.exe" "$CLI"

# The plugins Qt loads for the window on Windows (the offscreen and minimal
# platforms serve the tests only), then every DLL that these and orvane.exe
# import, followed through the imports of what they bring. An import must
# be either beside orvane.exe (Qt's) or part of Windows (an API set, or a DLL
# of Wine's set, which stands for Windows'): anything else would fail on the
# user's machine.
plugins=()
for p in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll imageformats/qsvg.dll \
         iconengines/qsvgicon.dll; do
  [ -f "$GUI/plugins/$p" ] && plugins+=("plugins/$p")
done
[ -f "$GUI/plugins/platforms/qwindows.dll" ] || die "the Windows platform plugin is missing in $GUI/plugins"
WINE_DLLS=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
[ -d "$WINE_DLLS" ] || die "Wine's system DLLs are not at $WINE_DLLS"
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
windows_dll() {  # an API set (api-ms-win-*, ext-ms-win-*) or a DLL Wine has
  case "${1,,}" in api-ms-win-*|ext-ms-win-*) return 0 ;; esac
  [ -n "$(find "$WINE_DLLS" -maxdepth 1 -iname "$1" -print -quit)" ]
}
declare -A shipped=()
queue=(orvane.exe "${plugins[@]}")
files=(orvane.exe orvane-cli.exe "${plugins[@]}")
while [ ${#queue[@]} -gt 0 ]; do
  item="${queue[0]}"; queue=("${queue[@]:1}")
  while read -r dll; do
    [ -n "$dll" ] || continue
    key="${dll,,}"
    [ -n "${shipped[$key]:-}" ] && continue
    beside="$(find "$GUI" -maxdepth 1 -iname "$dll" -print -quit)"
    if [ -n "$beside" ]; then
      shipped[$key]=1
      files+=("$(basename "$beside")")
      queue+=("$(basename "$beside")")
    elif ! windows_dll "$dll"; then
      die "$item imports $dll, which is neither beside orvane.exe nor part of Windows"
    fi
  done < <(imports "$GUI/$item")
done
imports "$STAGE/orvane-cli.exe" | while read -r dll; do
  windows_dll "$dll" || die "orvane-cli.exe imports $dll, which is not part of Windows"
done
for f in "${files[@]}"; do
  case "$f" in orvane.exe|orvane-cli.exe) continue ;; esac
  mkdir -p "$STAGE/$(dirname "$f")"
  $STRIP --strip-unneeded -o "$STAGE/$f" "$GUI/$f"
done
cp "$ROOT/res/windows/qt.conf" "$STAGE/"
if [ -d "$GUI/translations" ]; then cp -r "$GUI/translations" "$STAGE/"; fi

# Texts for Notepad: UTF-8 with a byte order mark, CRLF line ends.
notepad_text() {  # notepad_text SOURCE TARGET: @VERSION@ and @QT_SOURCE@ filled in
  { printf '\xef\xbb\xbf'; sed -e "s|@VERSION@|$VERSION|g" -e "s|@QT_BASE@|$QT_BASE|g" -e "s|@QT_SVG@|$QT_SVG|g" \
      -e "s|@QT_PATCHES@|$QT_PATCHES|g" -e 's/$/\r/' "$1"; } >"$2"
}
# Qt's sources: the Debian 12 source packages the Qt shipped was built from
# (build-qt-windows.sh records them in its install), with our patches
# (shipped beside the licence).
SOURCES="$QT_PREFIX/debian-sources.txt"
QT_BASE="$(grep '^qt6-base ' "$SOURCES" 2>/dev/null)" || die "no qt6-base version in $SOURCES"
QT_SVG="$(grep '^qt6-svg ' "$SOURCES" 2>/dev/null)" || QT_SVG="(qt6-svg: not used by this build)"
mkdir -p "$STAGE/licenses/qt"
QT_PATCHES=""
for p in "$ROOT"/scripts/qt-windows-patches/*.patch; do
  [ -f "$p" ] || continue
  cp "$p" "$STAGE/licenses/qt/"
  QT_PATCHES="$QT_PATCHES licenses/qt/$(basename "$p")"
done
QT_PATCHES="${QT_PATCHES# }"
notepad_text "$ROOT/packaging/windows/readme-zh.txt" "$STAGE/说明.txt"
notepad_text "$ROOT/packaging/windows/qt-source.txt" "$STAGE/licenses/qt/SOURCE.txt"
# Our licence is the one the Debian package states.
sed -n '/^Files: \*/,/^$/p' "$ROOT/res/debian/copyright" | sed -e '/^Files:/d' -e 's/^ \.$//' -e 's/^ //' -e 's/$/\r/' \
  >"$STAGE/licenses/ORVANE.txt"
[ -s "$STAGE/licenses/ORVANE.txt" ] || die "no licence statement in res/debian/copyright"
for l in LGPL-3 GPL-3; do
  [ -f "/usr/share/common-licenses/$l" ] || die "/usr/share/common-licenses/$l is missing"
  sed 's/$/\r/' "/usr/share/common-licenses/$l" >"$STAGE/licenses/qt/$l.txt"
done
find "$STAGE" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# The zip: entries sorted, names in UTF-8 (flagged, so Explorer shows 说明.txt
# as it is), the fixed time, no owners or modes of this machine.
python3 - "$OUT/stage" "$OUT/$NAME.zip" "$SOURCE_DATE_EPOCH" <<'PY'
import os, sys, time, zipfile
root, target, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip times start in 1980
entries = []
for folder, dirs, files in os.walk(root):
    rel = os.path.relpath(folder, root)
    if rel != ".":
        entries.append(rel.replace(os.sep, "/") + "/")
    entries += [os.path.join(rel, f).replace(os.sep, "/").removeprefix("./") for f in files]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for name in sorted(entries):
        info = zipfile.ZipInfo(name, stamp)
        info.create_system = 0  # MS-DOS attributes
        if name.endswith("/"):
            info.external_attr = 0x10
            z.writestr(info, b"")
        else:
            info.external_attr = 0x20
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(root, name), "rb") as f:
                z.writestr(info, f.read())
PY

# The installer: the same folder, listed for NSIS in a fixed order (what the
# uninstaller removes is exactly what was installed).
NSH="$OUT/nsis"
mkdir -p "$NSH"
(
  cd "$STAGE"
  : >"$NSH/install.nsh"
  : >"$NSH/uninstall.nsh"
  find . -type d | LC_ALL=C sort | while read -r d; do
    d="${d#./}"; d="${d#.}"
    win="${d//\//\\}"
    echo "SetOutPath \"\$INSTDIR${win:+\\$win}\"" >>"$NSH/install.nsh"
    find "${d:-.}" -maxdepth 1 -type f | LC_ALL=C sort | while read -r f; do
      f="${f#./}"
      echo "File \"$STAGE/$f\"" >>"$NSH/install.nsh"
      echo "Delete \"\$INSTDIR\\${f//\//\\}\"" >>"$NSH/uninstall.nsh"
    done
  done
  # Folders deepest first, each only when empty.
  find . -mindepth 1 -type d | LC_ALL=C sort -r | while read -r d; do
    d="${d#./}"
    echo "RMDir \"\$INSTDIR\\${d//\//\\}\"" >>"$NSH/uninstall.nsh"
  done
)
ICON="$GUI/orvane-resources/orvane.ico"
[ -f "$ICON" ] || die "no icon at $ICON"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$VERSION" -DOUTFILE="$OUT/$NAME-setup.exe" -DICON="$ICON" \
  -DFILES="$NSH/install.nsh" -DUNFILES="$NSH/uninstall.nsh" "$ROOT/packaging/windows/orvane.nsi" >&2 ||
  die "makensis failed"

(cd "$OUT" && for f in "$NAME.zip" "$NAME-setup.exe"; do sha256sum "$f" >"$f.sha256"; done)
say "made $OUT/$NAME.zip and $OUT/$NAME-setup.exe (with .sha256)"

if [ "${2:-}" = "--test" ]; then
  LINUX_BUILD="${ORVANE_LINUX_BUILD:-$ROOT/build}"
  [ -x "$LINUX_BUILD/src/cli/orvane-cli" ] || die "--test needs a Linux build (ORVANE_LINUX_BUILD, default build/)"
  # Wine now and then fails to start a program at all (as the Windows stage's
  # ctest run knows): a failed run gets one more, in a new prefix. A fault
  # of the packages fails both.
  for attempt in 1 2; do
    if "$ROOT/tests/windows/package_wine_test.sh" "$OUT/$NAME.zip" "$OUT/$NAME-setup.exe" "$LINUX_BUILD" \
         "$ROOT/res/samples/demo.qzv" "$GUI/orvane.exe"; then
      exit 0
    fi
    [ $attempt = 1 ] && say "the package test failed; once more"
  done
  exit 1
fi
