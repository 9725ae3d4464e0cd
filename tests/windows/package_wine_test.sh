#!/usr/bin/env bash
# The two downloads for Windows users, in a fresh Wine prefix as a new user's
# machine: checksums and version; the installer, run silently (/S), puts the program's
# folder (the zip's, and the uninstaller) under %LOCALAPPDATA%\Programs\Orvane,
# the Start-menu entry and the .qzv file type, and again over itself; the
# installed orvane-cli.exe updates a virtual device (the image checked by the
# Linux program) and keeps its history in the user's folder, nothing beside
# itself; the unzipped copy
# runs as it is, and with orvane.portable beside it keeps its history there;
# the uninstaller, run silently as the system would, leaves nothing but the
# user's history, and takes that too with /DELETEHISTORY. While the tool runs
# (RUNNING_EXE: an orvane.exe that can run without a display), neither
# installer nor uninstaller changes anything.
#   package_wine_test.sh ZIP SETUP_EXE LINUX_BUILD SAMPLE [RUNNING_EXE]
set -euo pipefail
ZIP="$1"
SETUP="$2"
LINUX_CLI="$3/src/cli/orvane-cli"
SAMPLE="$4"
RUNNING_EXE="${5:-}"
WORK="$(mktemp -d)"
export WINEPREFIX="$WORK/prefix"
export WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko prompts, and winemenubuilder off: the Start-menu entry and
# the file type must not reach this machine's own desktop menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
win() { winepath -w "$1" 2>/dev/null; }
# Output through a file: Wine's pipes are slow and late.
run() {
  local rc=0
  wine "$@" >"$WORK/out" 2>&1 </dev/null || rc=$?
  tr -d '\r' <"$WORK/out" >"$WORK/out.txt"
  return $rc
}
# Wine writes its registry to the prefix's files when its server ends.
settle() { wineserver -w; }
# What is in the user's profile and the registry, less what Wine itself
# changes as programs run (temporary files, its own keys, shell caches).
snapshot() {
  (cd "$WINEPREFIX/drive_c/users" && find . -mindepth 1 | grep -v '/Temp\(/\|$\)' | LC_ALL=C sort) >"$1.files"
  grep -h '^\[' "$WINEPREFIX/user.reg" "$WINEPREFIX/system.reg" |
    sed 's/\] [0-9]*$/]/' | grep -v -i '^\[Software\\\\Wine\|MuiCache\|\\\\Explorer\\\\\|Volatile\|^\[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Winlogon' |
    LC_ALL=C sort >"$1.keys"
}
same_as() {  # same_as BEFORE AFTER ALLOWED_REGEX: what AFTER has more than BEFORE must match ALLOWED
  local extra
  extra="$(comm -13 "$1.files" "$2.files"; comm -13 "$1.keys" "$2.keys")"
  [ -n "$3" ] && extra="$(printf '%s\n' "$extra" | grep -v -E "$3" || true)"
  [ -z "$extra" ] || fail "left behind: $extra"
}

# The checksums beside both files.
for f in "$ZIP" "$SETUP"; do
  (cd "$(dirname "$f")" && sha256sum --quiet -c "$(basename "$f").sha256") || fail "checksum of $f"
done
VERSION="$(basename "$ZIP" | sed -n 's/^orvane-\(.*\)-windows-x64\.zip$/\1/p')"
[ -n "$VERSION" ] || fail "no version in the zip's name"
# The installer's version information says the same.
[ "$(strings -e l "$SETUP" | grep -A1 -x ProductVersion | tail -n1)" = "$VERSION" ] ||
  fail "setup.exe's ProductVersion is not $VERSION"

wineboot --init >/dev/null 2>&1 || true
# No X server: Wine's null display driver, so windows can be made at all.
run reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f || fail "reg add Graphics"
settle
PROFILE="$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public -print -quit)"
LOCAL="$PROFILE/AppData/Local"
INST="$LOCAL/Programs/Orvane"
LNK="$PROFILE/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/数据更新服务.lnk"
snapshot "$WORK/fresh"

# Install silently.
run "$SETUP" /S || fail "setup /S: $(cat "$WORK/out.txt")"
settle
[ -f "$INST/orvane.exe" ] && [ -f "$INST/uninstall.exe" ] || fail "not installed in $INST"
[ -f "$LNK" ] || fail "no Start-menu entry"
strings -e l "$LNK" | grep -qi 'AppData\\Local\\Programs\\Orvane\\orvane\.exe$' ||
  fail "the Start-menu entry does not start the installed orvane.exe"
# The installed folder is the zip's folder, and the uninstaller.
python3 -c 'import sys, zipfile
for n in zipfile.ZipFile(sys.argv[1]).namelist():
    if not n.endswith("/"): print(n.split("/", 1)[1])' "$ZIP" | LC_ALL=C sort >"$WORK/zip.list"
(cd "$INST" && find . -type f | sed 's|^\./||' | grep -vx uninstall.exe | LC_ALL=C sort) >"$WORK/inst.list"
diff "$WORK/zip.list" "$WORK/inst.list" >/dev/null || fail "installed files differ from the zip: $(diff "$WORK/zip.list" "$WORK/inst.list")"
reg_value() {  # reg_value KEY [VALUE]: the data of the default or named value
  if [ -n "${2:-}" ]; then run reg query "$1" /v "$2"; else run reg query "$1" /ve; fi ||
    fail "no registry value $1 ${2:-}"
  sed -n 's/^ *[^ ].*REG_[A-Z_]* *//p' "$WORK/out.txt" | head -n1
}
[ "$(reg_value 'HKCU\Software\Classes\.qzv')" = Orvane.qzv ] || fail ".qzv is not ours: $(cat "$WORK/out.txt")"
INST_WIN='C:\users\'"$(basename "$PROFILE")"'\AppData\Local\Programs\Orvane'
cmd="$(reg_value 'HKCU\Software\Classes\Orvane.qzv\shell\open\command')"
[ "${cmd,,}" = "\"${INST_WIN,,}\\orvane.exe\" \"%1\"" ] || fail "open command: $cmd"
icon="$(reg_value 'HKCU\Software\Classes\Orvane.qzv\DefaultIcon')"
[ "${icon,,}" = "${INST_WIN,,}\\orvane.exe,0" ] || fail "icon: $icon"
UNINST='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane'
[ "$(reg_value "$UNINST" DisplayVersion)" = "$VERSION" ] || fail "DisplayVersion: $(cat "$WORK/out.txt")"
uninstall="$(reg_value "$UNINST" UninstallString)"
[ "${uninstall,,}" = "\"${INST_WIN,,}\\uninstall.exe\"" ] || fail "UninstallString: $uninstall"
settle
snapshot "$WORK/installed"
# While the tool runs, the installer and the uninstaller refuse (silently:
# exit code 2) and change nothing: its files are in use.
if [ -n "$RUNNING_EXE" ]; then
  WINEQT_QPA_PLATFORM=offscreen wine "$RUNNING_EXE" --virtual-device="$(win "$WORK/held.img")" \
    >/dev/null 2>&1 </dev/null &
  HOLDER=$!
  # The image appears once it connects, long after it took the mutex.
  for _ in $(seq 1 600); do [ -f "$WORK/held.img" ] && break; sleep 0.1; done
  [ -f "$WORK/held.img" ] || fail "the running tool did not start"
  # The uninstaller in place (_?=), so its own exit code comes back.
  rc=0
  run "$SETUP" /S || rc=$?
  [ "$rc" = 2 ] || fail "setup /S while the tool runs: exit code $rc"
  rc=0
  run "$INST/uninstall.exe" /S "_?=$(win "$INST")" || rc=$?
  [ "$rc" = 2 ] || fail "uninstall /S while the tool runs: exit code $rc"
  kill "$HOLDER" 2>/dev/null || true
  wait "$HOLDER" 2>/dev/null || true
  settle
  snapshot "$WORK/refused"
  diff "$WORK/installed.files" "$WORK/refused.files" >/dev/null &&
    diff "$WORK/installed.keys" "$WORK/refused.keys" >/dev/null ||
    fail "changed while the tool ran: $(diff "$WORK/installed.files" "$WORK/refused.files"; diff "$WORK/installed.keys" "$WORK/refused.keys")"
fi

# Installed again over itself (the earlier install's uninstaller runs first):
# the same files, keys and entries.
run reg add "$UNINST" /v Stale /d 1 /f || fail "reg add"
run "$SETUP" /S || fail "setup /S over an install: $(cat "$WORK/out.txt")"
settle
run reg query "$UNINST" /v Stale && fail "the earlier install's uninstaller did not run"
snapshot "$WORK/reinstalled"
diff "$WORK/installed.files" "$WORK/reinstalled.files" >/dev/null &&
  diff "$WORK/installed.keys" "$WORK/reinstalled.keys" >/dev/null ||
  fail "installing over an install changed: $(diff "$WORK/installed.files" "$WORK/reinstalled.files"; diff "$WORK/installed.keys" "$WORK/reinstalled.keys")"

# The installed orvane-cli.exe updates the virtual device; the history goes
# to %LOCALAPPDATA%\orvane, nothing into the program's folder.
cp "$SAMPLE" "$WORK/升级.qzv"
run "$INST/orvane-cli.exe" --virtual-device="$(win "$WORK/dev.img")" update "$(win "$WORK/升级.qzv")" --yes ||
  fail "installed update: $(cat "$WORK/out.txt")"
grep -qx "更新成功！" "$WORK/out.txt" || fail "installed update: $(cat "$WORK/out.txt")"
"$LINUX_CLI" --virtual-device="$WORK/dev.img" info >"$WORK/info" || fail "linux info"
grep -qx "device_version: 20261120" "$WORK/info" || fail "the device was not updated: $(cat "$WORK/info")"
[ -f "$LOCAL/orvane/history" ] || fail "no history under %LOCALAPPDATA%"
(cd "$INST" && find . -type f | sed 's|^\./||' | grep -vx uninstall.exe | LC_ALL=C sort) >"$WORK/inst.after"
diff -q "$WORK/inst.list" "$WORK/inst.after" >/dev/null || fail "the program wrote beside itself"
# orvane.exe starts with what is beside it (DLLs, the Windows platform plugin).
run "$INST/orvane.exe" --version || fail "orvane.exe --version: $(cat "$WORK/out.txt")"
grep -q "$VERSION" "$WORK/out.txt" || fail "orvane.exe --version: $(cat "$WORK/out.txt")"

# The portable copy, unzipped into a folder with Chinese characters: it runs
# as it is and writes nothing beside itself...
PORT="$WINEPREFIX/drive_c/U盘/便携"
mkdir -p "$PORT"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$ZIP" "$PORT"
P="$PORT/orvane-$VERSION"
[ -f "$P/说明.txt" ] && head -c3 "$P/说明.txt" | cmp -s - <(printf '\xef\xbb\xbf') || fail "说明.txt (UTF-8 with BOM)"
run "$P/orvane-cli.exe" --help || fail "portable --help: $(cat "$WORK/out.txt")"
before=$(find "$P" | wc -l)
run "$P/orvane-cli.exe" --virtual-device="$(win "$WORK/p.img")" update "$(win "$WORK/升级.qzv")" --yes ||
  fail "portable update: $(cat "$WORK/out.txt")"
[ "$(find "$P" | wc -l)" = "$before" ] || fail "the portable copy wrote beside itself without being asked"
# ...and with orvane.portable beside it, its history (and the virtual
# device's image) live beside it.
: >"$P/orvane.portable"
lines=$(wc -l <"$LOCAL/orvane/history")
run "$P/orvane-cli.exe" --virtual-device update "$(win "$WORK/升级.qzv")" --yes ||
  fail "portable mode update: $(cat "$WORK/out.txt")"
[ -f "$P/orvane-data/history" ] && [ -f "$P/orvane-data/virtual-device.img" ] ||
  fail "portable mode: not in orvane-data: $(find "$PORT")"
[ "$(wc -l <"$LOCAL/orvane/history")" = "$lines" ] || fail "portable mode wrote the user's history"
run "$P/orvane-cli.exe" history --json || fail "portable history"
grep -q '"name":"升级.qzv"' "$WORK/out.txt" || fail "portable history: $(cat "$WORK/out.txt")"
rm -rf "$WINEPREFIX/drive_c/U盘"

# Uninstall silently as the system would (its copy runs from %TEMP% and the
# first process ends at once: wait for the prefix to be idle). The history stays.
uninstall_now() {  # the program UninstallString names (it is quoted), with /S
  local exe="${uninstall#\"}"
  run "${exe%\"}" /S "${EXTRA[@]}" || fail "uninstall: $(cat "$WORK/out.txt")"
  settle
}
EXTRA=()
uninstall_now
[ ! -e "$INST" ] || fail "left in the program's folder: $(find "$INST")"
[ ! -e "$LNK" ] || fail "the Start-menu entry is left"
[ -f "$LOCAL/orvane/history" ] || fail "the uninstaller took the history without being asked"
snapshot "$WORK/uninstalled"
same_as "$WORK/fresh" "$WORK/uninstalled" '^\./[^/]+/AppData/Local/orvane(/history)?$'
grep -q -i 'orvane\|qzv' "$WINEPREFIX/user.reg" && fail "registry left: $(grep -i 'orvane\|qzv' "$WINEPREFIX/user.reg")"

# Again, and this time the history goes too: nothing is left.
run "$SETUP" /S || fail "second setup /S: $(cat "$WORK/out.txt")"
settle
EXTRA=(/DELETEHISTORY)
uninstall_now
[ ! -e "$LOCAL/orvane" ] || fail "/DELETEHISTORY left: $(find "$LOCAL/orvane")"
snapshot "$WORK/purged"
same_as "$WORK/fresh" "$WORK/purged" ''
echo "packages under Wine: ok"
