# Helpers for driving the desktop tool on an X server (sourced by the demo and
# the real-window test): a private Xvfb, waiting for windows by title,
# screenshots. Needs xvfb, xdotool and imagemagick.

X11_XVFB_PID=""

# Starts Xvfb on a free display and exports DISPLAY. The caller stops it with
# x11_stop (from its EXIT trap). X11_SCREEN sets the screen's size.
x11_start() {
  local fifo dir
  dir="$(mktemp -d)"
  fifo="$dir/display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${X11_SCREEN:-1024x768}x24" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  X11_XVFB_PID=$!
  local number
  if ! read -r -t 10 number <"$fifo"; then
    rm -rf "$dir"
    echo "x11: Xvfb did not start" >&2
    return 1
  fi
  rm -rf "$dir"
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
}

x11_stop() {
  if [ -n "$X11_XVFB_PID" ]; then
    kill "$X11_XVFB_PID" 2>/dev/null || true
    wait "$X11_XVFB_PID" 2>/dev/null || true
    X11_XVFB_PID=""
  fi
}

# x11_wait_window REGEX SECONDS: prints the id of the first visible window
# whose title matches REGEX; fails after SECONDS.
x11_wait_window() {
  local regex="$1" seconds="$2" id
  local tries=$((seconds * 10))
  for _ in $(seq 1 "$tries"); do
    id="$(xdotool search --onlyvisible --name "$regex" 2>/dev/null | head -n 1)"
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# x11_count_windows REGEX: how many visible windows have a matching title.
x11_count_windows() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l
}

# x11_shot FILE: the whole screen as PNG.
x11_shot() {
  import -window root "$1"
}

# x11_key WINDOW KEY: gives WINDOW the keyboard focus and presses KEY.
x11_key() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  xdotool key --clearmodifiers "$2"
}
