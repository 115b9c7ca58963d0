#!/usr/bin/env bash
# The application on a real X display (Xvfb, the xcb platform, a window manager), driven with
# real input events: select a row, trim it with the keys, convert it, exit; then a restart
# opens the window where it was left. Fails when tovi crashes, hangs or misplaces its window.
# Usage: desktop_smoke.sh TOVI FIXTURES_DIR OUTPUT_DIR
set -euo pipefail
tovi=$1 fixtures=$2 artifacts=$3
mkdir -p "$artifacts"
scratch=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "desktop: $*" >&2
  import -display "$DISPLAY" -window root "$artifacts/failure.png" 2>/dev/null || true
  # What the window manager said, and what it put on the screen, for the failure's cause.
  cp "$scratch/wm.log" "$artifacts/wm.log" 2>/dev/null || true
  xprop -display "$DISPLAY" -root >"$artifacts/root-properties.txt" 2>&1 || true
  exit 1
}

# Waits (polling, N s at most) until the command succeeds.
wait_for_seconds() {
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}
wait_for() { wait_for_seconds 30 "$@"; }

# A display of its own: the first free number from 90 on.
for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
wait_for xdpyinfo || fail "Xvfb did not start"
# Starts the window manager and waits until it has claimed the screen and named window
# activation among what it supports (a moment later; activation needs it).
start_wm() {
  openbox >>"$scratch/wm.log" 2>&1 &
  wm=$!
  pids+=("$wm")
  wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window' &&
    wait_for sh -c 'xprop -root _NET_SUPPORTED | grep -q _NET_ACTIVE_WINDOW'
}
# A start at the busy beginning of a test run once never named it; a second start is tried.
if ! start_wm; then
  echo "desktop: the window manager did not get ready; starting it again" >&2
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  start_wm || fail "the window manager did not start, or does not activate windows"
fi

# A fresh data folder sending the outputs to out/; an opener that notes what it is asked to open.
export TOVI_DATA_DIR=$scratch/data HOME=$scratch/home XDG_RUNTIME_DIR=$scratch
export QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=suppressions=$(cd "$(dirname "$0")" && pwd)/lsan_system.supp
mkdir -p "$TOVI_DATA_DIR" "$HOME" "$scratch/out" "$scratch/bin"
printf '[settings]\nOutPutDir=%s\nFormatCode=103\n' "$scratch/out" \
  >"$TOVI_DATA_DIR/toviflvvideoconverter.ini"
printf '#!/bin/sh\necho "$@" >>%s/opened\n' "$scratch" >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"
export PATH=$scratch/bin:$PATH
cp "$fixtures/play10s.mp4" "$scratch/first.mp4"
cp "$fixtures/join10s.mp4" "$scratch/second.mp4"

main_window() { xdotool search --onlyvisible --name '^Tovi .*Video Converter' | head -1; }
window_named() { xdotool search --onlyvisible --name "^$1\$" | head -1; }
has_window() { [ -n "$(window_named "$1")" ]; }
no_window() { [ -z "$(window_named "$1")" ]; }
start_tovi() {
  "$tovi" "$@" >>"$artifacts/tovi.log" 2>&1 &
  tovi_pid=$!
  pids+=("$tovi_pid")
  wait_for sh -c "[ -n \"\$(xdotool search --onlyvisible --name '^Tovi .*Video Converter' | head -1)\" ]" ||
    fail "the main window did not appear"
  main=$(main_window)
}
# Exits through the window manager's close and the question box; tovi must end with status 0.
exit_tovi() {
  xdotool windowactivate --sync "$main" key --clearmodifiers alt+F4
  wait_for has_window Warning || fail "no question on exit"
  xdotool key --clearmodifiers Return
  local end=$((SECONDS + 30))
  while kill -0 "$tovi_pid" 2>/dev/null; do
    ((SECONDS < end)) || fail "tovi did not end after Exit"
    sleep 0.2
  done
  wait "$tovi_pid" || fail "tovi ended with status $?"
}
position() { xdotool getwindowgeometry "$1" | sed -n 's/ *Position: \([0-9]*,[0-9]*\).*/\1/p'; }

start_tovi "$scratch/first.mp4" "$scratch/second.mp4"
# A click on the first row selects it and gives the list the keyboard; the context menu key
# opens the Edit menu for it, and T opens the trim window.
xdotool windowactivate --sync "$main"
wait_for sh -c "[ \"\$(xdotool getactivewindow)\" = $main ]" || fail "the main window has no focus"
# Keys typed before the window has settled its focus may be lost: try again a few times, closing
# a menu that a try left open first. The window may take long to open on a busy machine, so each
# try waits generously.
for try in 1 2 3 4; do
  xdotool key --clearmodifiers Escape
  xdotool mousemove --window "$main" 60 122 click 1  # the first row
  xdotool key --clearmodifiers Menu t
  wait_for_seconds 15 has_window Trim && break
done
has_window Trim || fail "the trim window did not open"
trim=$(window_named Trim)
wait_for sh -c "xdotool getwindowgeometry $trim" || fail "no trim geometry"
# The end marker sits at the right end of the range bar: click it, then three seconds back.
# The markers take input once the file is open; until then try again. The marker is drawn red:
# when the spot it was on is no longer red, it moved.
red_at() {
  [ "$(import -window "$trim" png:- 2>/dev/null |
        /usr/bin/convert - -crop "1x1+$1+$2" -format '%[hex:p{0,0}]' info: 2>/dev/null)" = C02020 ]
}
wait_for_seconds 20 red_at 862 480 || fail "no end marker at the end of the range bar"
for try in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove --window "$trim" 862 483 click 1
  xdotool key --clearmodifiers Left Left Left
  wait_for_seconds 2 sh -c "! { $(declare -f red_at); trim=$trim; red_at 862 480; }" && break
done
red_at 862 480 && fail "the end marker did not move with the keys"
xdotool mousemove --window "$trim" 750 573 click 1  # Ok
wait_for no_window Trim || fail "the trim window did not close"

# Start from the keyboard: the Edit menu's Start.
xdotool windowactivate --sync "$main" key --clearmodifiers Menu s
output="$scratch/out/first_(new).mp4"
wait_for test -s "$output" || fail "no output was started"
end=$((SECONDS + 60))
until [ -f "$scratch/opened" ]; do
  ((SECONDS < end)) || fail "the batch did not end"
  kill -0 "$tovi_pid" 2>/dev/null || fail "tovi died during the batch"
  sleep 0.5
done
import -window "$main" "$artifacts/main_after_batch.png" || true
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$output")
awk -v d="$duration" 'BEGIN { exit !(d > 6.8 && d < 7.2) }' ||
  fail "the trimmed output lasts $duration s, not 7 s"
[ -s "$scratch/out/second_(new).mp4" ] || fail "the second job was not converted"

before=$(position "$main")
exit_tovi
start_tovi
after=$(position "$main")
[ "$before" = "$after" ] || fail "the window opened at $after, not where it was left ($before)"
exit_tovi
echo "desktop: passed (output $duration s, window at $after)"
