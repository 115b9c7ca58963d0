#!/usr/bin/env bash
# Stream copy against encoding again: a 60 s 720p H.264/AAC MP4 that already is what the H.264
# MP4 profile asks for, converted by tovi-convert --profile 103 (both streams copied) and with
# --no-copy (both encoded). Prints the wall time of each, their ratio (copy / encode) and
# whether the copy's packets are the source's (ffmpeg framemd5 without decoding).
#
#   bench/copy_vs_encode.sh [BUILD]      BUILD: the build folder with bin/tovi-convert (build)
#
# TOVI_BENCH_SECONDS (60) and TOVI_BENCH_SIZE (1280x720) change the source.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/built_convert.sh
seconds=${TOVI_BENCH_SECONDS:-60}
size=${TOVI_BENCH_SIZE:-1280x720}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/home"
src="$work/source.mp4"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 3000k -c:a aac -b:a 128k -ac 2 "$src"

# The profile's choices: the source's size, rate and sound, bit rates at or above the source's.
cat >"$work/data/toviflvvideoconverter.ini" <<INI
[formatInfo103]
paraVideoEncoder=libx264
paraVideoSize=$size
paraVideoBitRate=4000
paraFrameRate=25
paraAudioEncoder=aac
paraSampleRate=44100
paraAudioBitRate=192
paraChannel=2
INI

# Runs tovi-convert; prints its final line, leaves the wall seconds in $work/time.
run() {
  local out=$1
  shift
  TOVI_DATA_DIR="$work/data" HOME="$work/home" /usr/bin/time -f "%e" -o "$work/time" \
    "$convert" -q --profile 103 -y -o "$out" "$@" "$src"
}
packets() {
  ffmpeg -nostdin -v error -i "$1" -map 0 -c copy -f framemd5 - | grep -v '^#' | cut -d, -f1,5,6 | md5sum
}

echo "source: $seconds s $size H.264 3000 kbit/s, AAC 128 kbit/s ($(stat -c %s "$src") bytes)"
run "$work/copy.mp4"
copy=$(cat "$work/time")
run "$work/encode.mp4" --no-copy
encode=$(cat "$work/time")
echo "copy:   ${copy} s"
echo "encode: ${encode} s"
echo "ratio (copy / encode): $(awk "BEGIN { printf \"%.4f\", $copy / $encode }")"
if [ "$(packets "$src")" = "$(packets "$work/copy.mp4")" ]; then
  echo "copy packets: identical to the source's"
else
  echo "copy packets: DIFFER from the source's" >&2
  exit 1
fi
ffmpeg -nostdin -v error -i "$work/copy.mp4" -f null - 2>&1 | head -5
