#!/usr/bin/env bash
# Soak of the engine component: 200 short conversions through StartTask(2) with pauses, resumes
# and stops mixed in; resident memory, the heap in use and open descriptors are sampled between
# batches and must stay flat after the warm-up (bench/soak.cpp says how flat is judged). Not
# part of ./test.sh.
#
#   bench/soak.sh [BUILD] [SOAK OPTIONS]   BUILD: a build folder with bin/soak (build-soak, a
#                                          Release build made here when missing)
#
# SOAK OPTIONS go to the driver: -n CONVERSIONS (200), -s SAMPLE_EVERY (8), -w WARMUP (40),
# -l RSS_LIMIT_KB (4096), -m HEAP_LIMIT_KB (1024). An AddressSanitizer build also checks for
# leaks at the end, but its memory figures mean nothing (freed memory is held in quarantine).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-soak}
shift || true

if [ ! -x "$build/bin/soak" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j2 --target soak >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
video="testsrc=size=160x120:rate=25:duration=2"
tone="sine=frequency=440:sample_rate=44100:duration=2"
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac -ac 2 "$work/h264_aac.mp4"
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v mpeg2video -c:a mp2 "$work/mpeg2_mp2.ts"
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v mpeg4 -c:a libmp3lame "$work/mpeg4_mp3.avi"
ff -f lavfi -i "$tone" -c:a pcm_s16le "$work/tone.wav"
mkdir "$work/out"

echo "soak: $build/bin/soak on $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/soak" "$@" "$work/out" "$work"/h264_aac.mp4 "$work"/mpeg2_mp2.ts \
  "$work"/mpeg4_mp3.avi "$work"/tone.wav
