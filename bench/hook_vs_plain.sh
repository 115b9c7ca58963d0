#!/usr/bin/env bash
# A full-HD conversion with the conversion hook (adjustments, one text and one image item on
# every frame) against the same conversion without it. Prints the median wall and processor
# time of each and the ratios (hook / plain; the aim: 1.25 at most with mpeg4, 1.10 with
# libx264).
#
#   bench/hook_vs_plain.sh [BUILD]   BUILD: a Release build folder (build, made when missing)
#
# TOVI_BENCH_SECONDS (10), TOVI_BENCH_RUNS (3) and TOVI_BENCH_VCODEC (libx264) change the source
# length, the number of runs and the encoder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${TOVI_BENCH_SECONDS:-10}
runs=${TOVI_BENCH_RUNS:-3}
vcodec=${TOVI_BENCH_VCODEC:-libx264}

if [ ! -x "$build/bin/hook_convert" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target hook_convert >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/source.mp4"
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$src"

options=("vcodec=$vcodec" "vb=4000000")
run() { # label, extra arguments...
  local label=$1
  shift
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$build/bin/hook_convert" "$@" "$src" \
    "$work/out.mp4" "${options[@]}" >/dev/null 2>"$work/stderr" || {
    cat "$work/stderr" >&2
    exit 1
  }
  awk -v l="$label" '{ printf "%s %.2f %.2f\n", l, $1, $2 + $3 }' "$work/time" >>"$work/results"
}
for ((i = 0; i < runs; ++i)); do
  run plain
  run hook --hook
done
median() { # label, column
  awk -v l="$1" -v c="$2" '$1 == l { print $c }' "$work/results" | sort -n |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
pw=$(median plain 2) pc=$(median plain 3) hw=$(median hook 2) hc=$(median hook 3)
echo "1920x1080, $seconds s, $vcodec, $runs runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf "plain: wall %s s, processor %s s\n" "$pw" "$pc"
printf "hook:  wall %s s, processor %s s\n" "$hw" "$hc"
awk -v a="$hw" -v b="$pw" -v c="$hc" -v d="$pc" \
  'BEGIN { printf "ratio hook/plain: wall %.2f, processor %.2f\n", a / b, c / d }'
