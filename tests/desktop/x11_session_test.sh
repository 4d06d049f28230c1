#!/usr/bin/env bash
# The real program on an X11 desktop without a system tray (a bare Xvfb, as Debian's xvfb-run
# starts it): it comes up on the xcb platform with the desktop portal's platform theme loaded,
# shows its window titled Tessaro, and closing the window (Ctrl+W, the Close command) with
# nothing running ends the program.
# Usage: x11_session_test.sh <path of the built tessaro program>
set -euo pipefail
exe="$1"
inside="${2:-}"
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)"; exit 1; }
done
if [ "$inside" != --inside ]; then
  root="$(mktemp -d)"
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root/run" && chmod 700 "$root/run"
else
  root="$TEST_ROOT"
fi
export HOME="$root" TESSARO_HOME="$root/home" XDG_RUNTIME_DIR="$root/run"
export XDG_DATA_HOME="$root/share" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME TESSARO_AUTH_URL TESSARO_API_URL TESSARO_WEB_URL || true

# Runs inside the X server: prints what was seen, fails on the first thing missing.
session() {
  "$exe" >"$root/program.log" 2>&1 &
  pid=$!
  wid=""
  for _ in $(seq 1 600); do
    wid="$(xdotool search --onlyvisible --name '^Tessaro$' 2>/dev/null | head -n1 || true)"
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before showing its window"; cat "$root/program.log"; return 1; }
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "no window titled Tessaro"; kill "$pid"; return 1; }
  echo "window $wid"
  grep -q 'platforms/libqxcb.so' "/proc/$pid/maps" || { echo "not on the xcb platform"; kill "$pid"; return 1; }
  grep -q 'platformthemes/libqxdgdesktopportal.so' "/proc/$pid/maps" ||
    { echo "the desktop portal platform theme is not loaded"; kill "$pid"; return 1; }
  echo "xcb platform, portal platform theme"
  # Let App fill the menu bar, then close the window from the keyboard.
  sleep 3
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+w
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "closing the last window without a tray left the program running"
    kill "$pid"
    return 1
  fi
  wait "$pid" && code=0 || code=$?
  echo "program ended with $code"
  [ "$code" = 0 ]
}
if [ "$inside" = --inside ]; then
  session
  exit $?
fi
export TEST_ROOT="$root"
# A private session bus, as a desktop session has one (and nothing autolaunched stays behind).
xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- bash "${BASH_SOURCE[0]}" "$exe" --inside
