# Driving orvane.exe under Wine on an X server (sourced after x11.sh and
# update_server.sh by the Windows demo and the real-window test): a prefix of
# its own whose dialog fonts are a CJK font of Debian's, the screen's DPI, an
# archiver found through App Paths, the window's start and end, and the
# online road through the window.
#
# The caller sets WINEPREFIX (never the build's: that one has the null display
# driver) and WINE_WINDOW_EXE (orvane.exe), and x11_start has run.

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
WINE_WINDOW_PID=""
WINE_WINDOW_ID=""

# wine_window_cleanup WORK [SERVER_PID]: at the end, however it ends: the
# window, the local server, Wine's server and the X server stopped, WORK gone.
wine_window_cleanup() {
  [ -n "$WINE_WINDOW_PID" ] && kill "$WINE_WINDOW_PID" 2>/dev/null || true
  [ -n "${2:-}" ] && kill "$2" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  x11_stop
  wait 2>/dev/null || true
  rm -rf "$1"
}

wine_window_reg() { wine reg add "$@" /f >/dev/null 2>&1; }

# wine_window_prefix CJK_FONT [framed]: the prefix, made once; its server kept
# running; the dialog faces and the ones Qt falls back to for Chinese mapped
# to the font. "framed": Wine draws the frames and captions itself, as
# Windows does (for an X server without a window manager: Xvfb); otherwise
# the window manager does.
wine_window_prefix() {
  local font="$1" framed="${2:-}" face
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w  # wineboot returns before the prefix is ready
  fi
  wineserver -p >/dev/null 2>&1 &
  sleep 0.5
  wine_window_reg 'HKCU\Software\Wine\X11 Driver' /v Decorated /d "$([ "$framed" = framed ] && echo N || echo Y)"
  cp -f "$font" "$WINEPREFIX/drive_c/windows/Fonts/$(basename "$font")"
  # Marlett draws the caption buttons; Wine's own fonts (fonts-wine) are not
  # looked up where Debian puts them.
  [ ! -f /usr/share/wine/fonts/marlett.ttf ] || cp -f /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "Segoe UI" "Microsoft YaHei" "Microsoft YaHei UI" "SimSun" \
    "NSimSun" "MS Sans Serif" "Arial"; do
    wine_window_reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "WenQuanYi Micro Hei"
  done
}

# wine_window_dpi DPI: the screen's dots per inch (96 is 100 %) for the next start.
wine_window_dpi() {
  wine_window_reg 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1"
  wine_window_reg 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels \
    /t REG_DWORD /d "$1"
  # Read when the display driver starts: a fresh server for the new value.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p >/dev/null 2>&1 &
  sleep 0.5
}

# wine_window_7zip SEVEN_Z_EXE: registers the folder of a 7z.exe as 7-Zip's
# (its App Paths key), where the archiver table finds it. Wine has no tar.exe,
# the row Windows itself provides.
wine_window_7zip() {
  wine_window_reg 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\7zFM.exe' /v Path /t REG_SZ \
    /d "$(winepath -w "$(dirname "$1")" 2>/dev/null)"
}

# wine_window_start LOG ARGS...: starts orvane.exe with ARGS, its output to
# LOG, and waits for the connected title; sets WINE_WINDOW_PID and
# WINE_WINDOW_ID. Fails when no window says so within 90 s.
wine_window_start() {
  local log="$1"
  shift
  wine "$WINE_WINDOW_EXE" "$@" >"$log" 2>&1 </dev/null &
  WINE_WINDOW_PID=$!
  WINE_WINDOW_ID="$(x11_wait_window '连接成功.*当前版本：' 90)"
}

# wine_window_stop: Escape closes the window; fails when the program does not
# end within 20 s or ends with an error.
wine_window_stop() {
  x11_key "$WINE_WINDOW_ID" Escape
  for _ in $(seq 1 200); do kill -0 "$WINE_WINDOW_PID" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$WINE_WINDOW_PID" 2>/dev/null; then
    echo "orvane.exe did not end after Escape" >&2
    return 1
  fi
  local rc=0
  wait "$WINE_WINDOW_PID" || rc=$?
  WINE_WINDOW_PID=""
  [ "$rc" -eq 0 ] || { echo "orvane.exe exited with $rc" >&2; return 1; }
}

# wine_window_shot FILE: the screen cut to what is drawn.
wine_window_shot() { x11_shot "$1" && mogrify -trim +repage "$1"; }

# wine_window_online_road STEM SUFFIX: the window started without a file
# (after update_server_forget) finds the online version; Enter sends the
# online archive (download, unpacking, write); the verdict box comes and goes
# and a device that took the update is read again. Screenshots
# STEM{connected,updating,verdict}SUFFIX.png; WINE_WINDOW_VERDICT_TITLE is the
# verdict box's title (the window's caption for success, none of its own for
# a failure).
wine_window_online_road() {
  local stem="$1" suffix="$2" box
  WINE_WINDOW_VERDICT_TITLE=""
  update_server_served ver.txt 60 || { echo "the window did not fetch the version file" >&2; return 1; }
  sleep 1.5  # the status line and its first paint
  wine_window_shot "${stem}connected$suffix.png"
  # Send has the focus: Enter sends the online archive.
  x11_key "$WINE_WINDOW_ID" Return
  update_server_served update.zip 60 || { echo "the window did not download the archive" >&2; return 1; }
  sleep 3  # unpacked, and some way into the write
  wine_window_shot "${stem}updating$suffix.png"
  box="$(x11_wait_window '^(数据更新服务|orvane|orvane\.exe)$' 180)" || { echo "no verdict box" >&2; return 1; }
  sleep 1
  wine_window_shot "${stem}verdict$suffix.png"
  WINE_WINDOW_VERDICT_TITLE="$(xdotool getwindowname "$box")"
  x11_key "$box" Return
  # A success reads the device again: its new version in the title.
  [ "$WINE_WINDOW_VERDICT_TITLE" != "数据更新服务" ] || x11_wait_window '当前版本：20261120' 30 >/dev/null || {
    echo "the device was not read again" >&2
    return 1
  }
}

# wine_window_last_job CLI_EXE: the newest job of this user's update history
# as orvane-cli.exe reads it (one JSON line; through a file: Wine's pipes are
# slow and late).
wine_window_last_job() {
  local out
  out="$(mktemp)"
  wine "$1" history --last 1 --json >"$out" 2>/dev/null </dev/null || true
  tr -d '\r' <"$out"
  rm -f "$out"
}

# wine_window_verdict_of JSON_LINE: the verdict a history line holds.
wine_window_verdict_of() {
  printf '%s\n' "$1" | grep -o '"verdict":"[^"]*"' | sed 's/^"verdict":"//; s/"$//'
}
