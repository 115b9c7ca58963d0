#!/usr/bin/env bash
# The engine against the ffmpeg program on the same conversions (same encoders, sizes, bit rates
# and one thread each), without the custom hook. Prints the median wall time and peak memory of
# each and their ratios (engine / ffmpeg; below 1 is better for the engine).
#
#   bench/engine_vs_ffmpeg.sh [BUILD]   BUILD: a Release build folder with bin/engine_bench
#                                       (build-bench, made here when missing)
#
# TOVI_BENCH_SECONDS (30), TOVI_BENCH_SIZE (1280x720) and TOVI_BENCH_RUNS (3) change the source
# and the number of runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
seconds=${TOVI_BENCH_SECONDS:-30}
size=${TOVI_BENCH_SIZE:-1280x720}
runs=${TOVI_BENCH_RUNS:-3}

if [ ! -x "$build/bin/engine_bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target engine_bench >/dev/null
fi
engine="$build/bin/engine_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$work/source.mp4"
ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 "$src"

# Each conversion: a name, the engine's options, the ffmpeg program's output options.
conversions=(
  "mpeg4 2 Mbit/s + aac 128 kbit/s, $size|vcodec mpeg4 vb 2000000 acodec aac ab 128000|-c:v mpeg4 -b:v 2000k -c:a aac -b:a 128k"
  "mpeg4 1 Mbit/s + aac 128 kbit/s, scaled to 640x360|vcodec mpeg4 vb 1000000 s 640x360 acodec aac ab 128000|-c:v mpeg4 -b:v 1000k -s 640x360 -sws_flags bicubic -c:a aac -b:a 128k"
)

# Runs a command; appends "seconds kilobytes" to the file named first.
measure() {
  local out=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
    cat "$work/stderr" >&2
    exit 1
  }
  cat "$work/time" >>"$out"
}

run_engine() { # options...
  # shellcheck disable=SC2086
  measure "$work/engine" "$engine" "$src" "$work/engine.mp4" "$@"
}
run_ffmpeg() { # output options...
  measure "$work/ffmpeg" ffmpeg -hide_banner -loglevel error -y -threads 1 -i "$src" \
    -threads 1 -filter_threads 1 -ar 44100 -ac 2 "$@" "$work/ffmpeg.mp4"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for c in "${conversions[@]}"; do
  IFS='|' read -r name engine_opts ffmpeg_opts <<<"$c"
  rm -f "$work/engine" "$work/ffmpeg"
  for _ in $(seq 1 "$runs"); do
    # shellcheck disable=SC2086
    run_engine $engine_opts
    # shellcheck disable=SC2086
    run_ffmpeg $ffmpeg_opts
  done
  et=$(cut -d' ' -f1 "$work/engine" | median)
  em=$(cut -d' ' -f2 "$work/engine" | median)
  ft=$(cut -d' ' -f1 "$work/ffmpeg" | median)
  fm=$(cut -d' ' -f2 "$work/ffmpeg" | median)
  echo "$name ($seconds s, median of $runs)"
  printf '  engine: %6.2f s %8d kB   ffmpeg: %6.2f s %8d kB\n' "$et" "$em" "$ft" "$fm"
  printf '  ratio engine/ffmpeg: time %.3f  memory %.3f\n' \
    "$(echo "$et / $ft" | bc -l)" "$(echo "$em / $fm" | bc -l)"
  printf '  frames: engine %s  ffmpeg %s\n' \
    "$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$work/engine.mp4")" \
    "$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$work/ffmpeg.mp4")"
done
