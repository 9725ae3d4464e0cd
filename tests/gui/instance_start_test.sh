#!/usr/bin/env bash
# The real orvane's start-up when the single-instance channel cannot be used:
# no private folder for it, a fifo at the lock, a folder at the socket, a
# running tool that does not answer. Each start ends with a reason on stderr
# and a non-zero status; none hangs, none leaves its lock or socket anywhere
# else (the current folder, a shared one).
#
# instance_start_test.sh ORVANE
set -euo pipefail
ORVANE="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

# refused NAME PATTERN COMMAND...: the start ends (20 s is only a hang guard)
# with a non-zero status and PATTERN in what it says.
refused() {
  local name="$1" pattern="$2" status=0
  shift 2
  timeout 20 "$@" >"$WORK/out" 2>"$WORK/err" || status=$?
  [ "$status" -ne 124 ] || fail "$name: the start hung"
  [ "$status" -ne 0 ] || fail "$name: the start exited 0"
  grep -q -- "$pattern" "$WORK/err" || fail "$name: the start said: $(cat "$WORK/err")"
}

mkdir -p "$WORK/cwd" "$WORK/tmp" "$WORK/shared"
chmod 1777 "$WORK/shared"
touch "$WORK/a.qzv"
cd "$WORK/cwd"

# No runtime directory, and the fallback is a link to a shared folder.
ln -s "$WORK/shared" "$WORK/tmp/orvane-$(id -u)"
refused "no private folder" "no private folder" env -u XDG_RUNTIME_DIR TMPDIR="$WORK/tmp" "$ORVANE" "$WORK/a.qzv"
[ -z "$(ls -A "$WORK/cwd")" ] || fail "the start left $(ls -A "$WORK/cwd") in the current folder"
[ -z "$(ls -A "$WORK/shared")" ] || fail "the start left $(ls -A "$WORK/shared") in the shared folder"

mkdir -m 700 "$WORK/fifo" "$WORK/folder" "$WORK/held"
mkfifo "$WORK/fifo/QZ_APP_ONE_HANDLE"
refused "fifo at the lock" "QZ_APP_ONE_HANDLE" env XDG_RUNTIME_DIR="$WORK/fifo" "$ORVANE"
mkdir "$WORK/folder/UPDATE_FLASH_CLASS"
refused "folder at the socket" "UPDATE_FLASH_CLASS" env XDG_RUNTIME_DIR="$WORK/folder" "$ORVANE"

# A live holder of the lock (this shell) that never answers: the file is
# not handed over, and the start says so.
exec 9>"$WORK/held/QZ_APP_ONE_HANDLE"
flock -n 9 || fail "cannot hold the lock"
refused "file not handed over" "not given the file" env XDG_RUNTIME_DIR="$WORK/held" "$ORVANE" "$WORK/a.qzv"
refused "nobody answers" "does not answer" env XDG_RUNTIME_DIR="$WORK/held" "$ORVANE"
echo "instance start: ok"
