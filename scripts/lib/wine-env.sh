# Sourced: the Wine environment of a Windows build dir (`. wine-env.sh BUILD_DIR`).
# The prefix lives in BUILD_DIR/wineprefix, never the user's ~/.wine; Wine's
# own messages, Mono and Gecko stay off.
export WINEPREFIX="$1/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
unset DISPLAY

# Debian's wineserver ends with each program unless one is kept running:
# every test would pay its start-up again.
# The first program of a fresh server also starts Wine's own services: that
# start is taken here, so no test (nor a test listing) waits for it.
wine_server_start() {
  wineserver -p >/dev/null 2>&1 &
  sleep 0.5
  timeout 120 wine cmd /c exit >/dev/null 2>&1 || true
  # The desktop (explorer.exe) ends a few seconds after its last program, and
  # the next program that needs it starts it again, handing it its own output:
  # CTest then waits for that test until every program on the desktop has
  # ended. A program that only waits holds the desktop until the server ends.
  wine cmd /c "ping -n 86400 127.0.0.1 >nul" </dev/null >/dev/null 2>&1 &
}
wine_server_stop() {
  wineserver -k >/dev/null 2>&1 || true
}
