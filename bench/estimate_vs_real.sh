#!/usr/bin/env bash
# The size estimate against the real size: every shipped profile (its default choices) on three
# sources, each estimated with tovi-convert --estimate and then converted. Prints a Markdown
# table (the README's) and the largest error of the bit-rate and of the rough ("~") estimates.
#
#   bench/estimate_vs_real.sh [BUILD]     BUILD: the build folder with bin/tovi-convert (build)
#
# TOVI_BENCH_SECONDS (15) sets the length of the sources.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/built_convert.sh
seconds=${TOVI_BENCH_SECONDS:-15}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/home" "$work/out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# Pictures and sound with detail everywhere, as camera footage has: rate control can spend the
# bit rate it is given (flat test patterns leave encoders far below it).
v() { echo "testsrc2=size=$1:rate=$2:duration=$seconds,noise=alls=5:allf=t"; }
a() { echo "anoisesrc=color=pink:amplitude=0.3:sample_rate=$1:duration=$seconds"; }
ff -f lavfi -i "$(v 640x480 25)" -f lavfi -i "$(a 44100)" -c:v libx264 -preset veryfast \
  -b:v 900k -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 "$work/vga_h264.mp4"
ff -f lavfi -i "$(v 1280x720 30)" -f lavfi -i "$(a 48000)" -c:v libx264 -preset veryfast \
  -b:v 3000k -pix_fmt yuv420p -c:a aac -b:a 160k -ac 2 "$work/hd_h264.mp4"
ff -f lavfi -i "$(v 320x240 25)" -f lavfi -i "$(a 44100)" -c:v mpeg4 -b:v 600k \
  -c:a libmp3lame -b:a 128k "$work/qvga_mpeg4.avi"

export TOVI_DATA_DIR="$work/data" HOME="$work/home"
echo "| Profile | Source | Estimate (bytes) | Real (bytes) | Error |"
echo "|---|---|---:|---:|---:|"
worst=0
worst_rough=0
for code in $("$convert" --profile list | cut -f1); do
  for src in "$work"/vga_h264.mp4 "$work"/hd_h264.mp4 "$work"/qvga_mpeg4.avi; do
    line=$("$convert" --profile "$code" --estimate "$src" 2>/dev/null | head -n1) || continue
    est=$(sed -E 's/^.*: (~?)[0-9.]+ [KM]B, ([0-9]+) bytes;.*$/\2/' <<<"$line")
    rough=$(sed -E 's/^.*: (~?)[0-9.]+ [KM]B,.*$/\1/' <<<"$line")
    rm -f "$work/out"/*
    if ! "$convert" -q --profile "$code" -o "$work/out/" "$src" >/dev/null 2>&1; then
      echo "| $code | $(basename "$src") | $rough$est | failed | |"
      continue
    fi
    real=$(stat -c %s "$work/out"/*)
    err=$(awk "BEGIN { printf \"%+.1f\", ($est - $real) * 100 / $real }")
    echo "| $code | $(basename "$src") | $rough$est | $real | $err % |"
    abs=${err#[-+]}
    if [ -n "$rough" ]; then
      worst_rough=$(awk "BEGIN { print ($abs > $worst_rough) ? $abs : $worst_rough }")
    else
      worst=$(awk "BEGIN { print ($abs > $worst) ? $abs : $worst }")
    fi
  done
done
echo
echo "largest error: bit-rate estimates $worst %, rough (~) estimates $worst_rough %"
