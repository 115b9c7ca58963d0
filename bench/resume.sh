#!/usr/bin/env bash
# Resuming a killed conversion: a 120 s 720p H.264/AAC source converted by tovi-convert
#   plain:    in one piece (--segment 0), as before stretches existed;
#   cut:      in stretches (--segment N, the default 10), never interrupted;
#   resumed:  in stretches, killed with SIGKILL at 90 % of the output time, then the same command
#             again: only that second run is timed.
# Prints the wall time of each, cut / plain (target <= 1.03) and resumed / cut (target <= 0.20).
#
#   bench/resume.sh [BUILD]      BUILD: the build folder with bin/tovi-convert (build)
#
# TOVI_BENCH_SECONDS (120), TOVI_BENCH_SIZE (1280x720) and TOVI_BENCH_SEGMENT (10) change the
# source and the stretch length.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/built_convert.sh
seconds=${TOVI_BENCH_SECONDS:-120}
size=${TOVI_BENCH_SIZE:-1280x720}
segment=${TOVI_BENCH_SEGMENT:-10}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/source.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 3000k -c:a aac -b:a 128k -ac 2 "$src"
options=(-x vcodec=libx264 -x vb=2000000 -x acodec=aac -x ab=128000)

# Runs tovi-convert into $1 with the further arguments; leaves the wall seconds in $work/time.
timed() {
  local out=$1
  shift
  /usr/bin/time -f "%e" -o "$work/time" "$convert" -q "${options[@]}" "$@" -o "$out" "$src"
}

timed "$work/plain.mp4" --segment 0
plain=$(cat "$work/time")
timed "$work/cut.mp4" --segment "$segment"
cut=$(cat "$work/time")

# Killed once the progress line shows 90 % of the output time.
target=$((seconds * 9 / 10))
"$convert" "${options[@]}" --segment "$segment" -o "$work/resumed.mp4" "$src" 2>"$work/progress" &
pid=$!
reached() {
  tr '\r' '\n' <"$work/progress" | grep -o '[0-9]:[0-9][0-9]:[0-9][0-9]/' |
    awk -F'[:/]' -v t="$target" '{ if ($1 * 3600 + $2 * 60 + $3 >= t) { print "yes"; exit } }'
}
while kill -0 "$pid" 2>/dev/null && [ -z "$(reached)" ]; do sleep 0.2; done
kill -KILL "$pid" 2>/dev/null || { echo "the run ended before 90 %" >&2; exit 1; }
wait "$pid" 2>/dev/null || true
[ ! -e "$work/resumed.mp4" ] || { echo "the killed run left a file at the output name" >&2; exit 1; }
timed "$work/resumed.mp4" --segment "$segment"
resumed=$(cat "$work/time")

echo "source: $seconds s $size H.264/AAC; output H.264 2000 kbit/s + AAC; stretches of $segment s"
echo "plain (one piece):        ${plain} s"
echo "cut, never interrupted:   ${cut} s"
echo "resumed after kill at 90%: ${resumed} s"
echo "cut / plain:     $(awk "BEGIN { printf \"%.3f\", $cut / $plain }") (target <= 1.03)"
echo "resumed / cut:   $(awk "BEGIN { printf \"%.3f\", $resumed / $cut }") (target <= 0.20)"
for f in plain cut resumed; do
  printf '%-8s frames %s, duration %s\n' "$f" \
    "$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$work/$f.mp4")" \
    "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/$f.mp4")"
done
