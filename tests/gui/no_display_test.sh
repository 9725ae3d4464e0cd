#!/usr/bin/env bash
# orvane --help and --version answer without a display: no X server, no
# Wayland, no platform named; they print and exit 0. Anything else without a
# display is Qt's to refuse.
#
# no_display_test.sh ORVANE
set -euo pipefail
ORVANE="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$ORVANE" "$@"; }

for arg in --help -h "--version-url http://127.0.0.1:1/v.txt --help" "some.qzv --help"; do
  # shellcheck disable=SC2086
  out="$(run $arg)" || fail "orvane $arg exited with $?"
  grep -q '^usage: orvane ' <<<"$out" || fail "orvane $arg printed no usage: $out"
  grep -q -- '--version ' <<<"$out" || fail "the usage does not name --version"
done
out="$(run --version)" || fail "orvane --version exited with $?"
[[ "$out" =~ ^orvane\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "orvane --version printed: $out"
echo "no display: ok"
