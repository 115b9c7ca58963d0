#!/usr/bin/env bash
# The engine against the ffmpeg program on the same conversions, without the custom hook.
# Prints the median wall time, processor time (user + system) and peak memory of each and their
# ratios (engine / ffmpeg; below 1 is better for the engine).
#
#   bench/engine_vs_ffmpeg.sh [BUILD]            one codec thread each (the engine's stages still
#                                                run side by side), same encoders, sizes and rates
#   bench/engine_vs_ffmpeg.sh defaults [BUILD]   each program with its default settings (codec
#                                                threads included): MPEG-4 2 Mbit/s and libx264
#                                                outputs of a 720p and a 1080p source, and the
#                                                PSNR of each output against the source
#
# BUILD: a Release build folder with bin/engine_bench (build-bench, made here when missing).
# TOVI_BENCH_SECONDS (30; 10 for defaults), TOVI_BENCH_SIZE (1280x720; defaults: both sizes)
# and TOVI_BENCH_RUNS (3; 5 for defaults) change the sources and the number of runs. The two
# programs run in turn, so that a changing load falls on both.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=single
if [ "${1:-}" = defaults ]; then
  mode=defaults
  shift
fi
build=${1:-build-bench}
if [ $mode = defaults ]; then
  seconds=${TOVI_BENCH_SECONDS:-10}
  sizes=${TOVI_BENCH_SIZE:-1280x720 1920x1080}
  runs=${TOVI_BENCH_RUNS:-5}
else
  seconds=${TOVI_BENCH_SECONDS:-30}
  sizes=${TOVI_BENCH_SIZE:-1280x720}
  runs=${TOVI_BENCH_RUNS:-3}
fi

if [ ! -x "$build/bin/engine_bench" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target engine_bench >/dev/null
fi
engine="$build/bin/engine_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command; appends "wall-seconds cpu-seconds kilobytes" to the file named first.
measure() {
  local out=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
    cat "$work/stderr" >&2
    exit 1
  }
  awk '{ print $1, $2 + $3, $4 }' "$work/time" >>"$out"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column() { cut -d' ' -f"$1" "$2" | median; }
frames() {
  ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
    -of csv=p=0 "$1"
}
# Average PSNR (dB) of a file's pictures against the source's.
psnr() {
  ffmpeg -hide_banner -nostdin -i "$1" -i "$src" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -n1
}

# Each conversion: a name, the engine's options, the ffmpeg program's output options.
if [ $mode = defaults ]; then
  conversions=(
    "mpeg4 2 Mbit/s + aac|vcodec mpeg4 vb 2000000 acodec aac|-c:v mpeg4 -b:v 2000k -c:a aac"
    "libx264 (its defaults) + aac|vcodec libx264 acodec aac|-c:v libx264 -c:a aac"
  )
else
  conversions=(
    "mpeg4 2 Mbit/s + aac 128 kbit/s|vcodec mpeg4 vb 2000000 acodec aac ab 128000|-c:v mpeg4 -b:v 2000k -c:a aac -b:a 128k"
    "mpeg4 1 Mbit/s + aac 128 kbit/s, scaled to 640x360|vcodec mpeg4 vb 1000000 s 640x360 acodec aac ab 128000|-c:v mpeg4 -b:v 1000k -s 640x360 -sws_flags bicubic -c:a aac -b:a 128k"
  )
fi

echo "$(nproc) processors, load before: $(cut -d' ' -f1-3 /proc/loadavg), mode $mode"
for size in $sizes; do
  src="$work/source.mp4"
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 "$src"
  for c in "${conversions[@]}"; do
    IFS='|' read -r name engine_opts ffmpeg_opts <<<"$c"
    rm -f "$work/engine" "$work/ffmpeg"
    for _ in $(seq 1 "$runs"); do
      if [ $mode = defaults ]; then
        # shellcheck disable=SC2086
        measure "$work/engine" "$engine" "$src" "$work/engine.mp4" $engine_opts
        # shellcheck disable=SC2086
        measure "$work/ffmpeg" ffmpeg -hide_banner -loglevel error -y -i "$src" $ffmpeg_opts \
          "$work/ffmpeg.mp4"
      else
        # shellcheck disable=SC2086
        measure "$work/engine" "$engine" "$src" "$work/engine.mp4" threads 1 $engine_opts
        # shellcheck disable=SC2086
        measure "$work/ffmpeg" ffmpeg -hide_banner -loglevel error -y -threads 1 -i "$src" \
          -threads 1 -filter_threads 1 -ar 44100 -ac 2 $ffmpeg_opts "$work/ffmpeg.mp4"
      fi
    done
    et=$(column 1 "$work/engine") ec=$(column 2 "$work/engine") em=$(column 3 "$work/engine")
    ft=$(column 1 "$work/ffmpeg") fc=$(column 2 "$work/ffmpeg") fm=$(column 3 "$work/ffmpeg")
    echo "$name, $size ($seconds s, median of $runs)"
    printf '  engine: %6.2f s wall %6.2f s cpu %8d kB   ffmpeg: %6.2f s wall %6.2f s cpu %8d kB\n' \
      "$et" "$ec" "$em" "$ft" "$fc" "$fm"
    printf '  ratio engine/ffmpeg: wall %.3f  cpu %.3f  memory %.3f\n' \
      "$(echo "$et / $ft" | bc -l)" "$(echo "$ec / $fc" | bc -l)" "$(echo "$em / $fm" | bc -l)"
    printf '  frames: engine %s  ffmpeg %s\n' "$(frames "$work/engine.mp4")" "$(frames "$work/ffmpeg.mp4")"
    if [ $mode = defaults ]; then
      printf '  PSNR against the source: engine %s dB  ffmpeg %s dB  (bit rate %s / %s)\n' \
        "$(psnr "$work/engine.mp4")" "$(psnr "$work/ffmpeg.mp4")" \
        "$(ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 "$work/engine.mp4")" \
        "$(ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 "$work/ffmpeg.mp4")"
    fi
  done
done
