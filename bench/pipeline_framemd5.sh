#!/usr/bin/env bash
# The decoded output of a set of conversions, as framemd5 lists (every decoded picture and block
# of samples with its timestamps and checksum), so that two builds of the engine can be compared:
#
#   bench/pipeline_framemd5.sh BUILD OUTDIR     then: diff -r OUTDIR_A OUTDIR_B
#
# BUILD: a build folder with bin/engine_bench and bin/hook_convert. The sources are made here
# from the lavfi test patterns, so that both runs convert the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

gen() { ffmpeg -hide_banner -loglevel error -y "$@"; }
gen -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=4" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=4" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 "$work/src.mp4"
gen -i "$work/src.mp4" -c copy -metadata:s:v rotate=90 "$work/rotated.mp4"
gen -f lavfi -i "testsrc2=size=720x576:rate=25:duration=3" \
  -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=3" \
  -c:v mpeg2video -flags +ilme+ildct -b:v 4M -c:a mp2 "$work/interlaced.mpg"

engine=(env "$build/bin/engine_bench")
conversions=(
  "mpeg4_aac|src.mp4|mp4|vcodec mpeg4 vb 2000000 acodec aac"
  "x264_aac|src.mp4|mp4|vcodec libx264 acodec aac"
  "mpeg4_mp3_scaled|src.mp4|avi|vcodec mpeg4 s 640x360 acodec libmp3lame ab 128000"
  "drop_r15|src.mp4|mp4|vcodec mpeg4 r 15 acodec aac"
  "dup_r50|src.mp4|mp4|vcodec mpeg4 r 50 acodec aac"
  "ss_t|src.mp4|mp4|vcodec mpeg4 ss 1 t 2 acodec aac"
  "crop|src.mp4|mp4|vcodec mpeg4 croptop 16 cropbottom 16 cropleft 32 acodec aac"
  "vf|src.mp4|mp4|vcodec mpeg4 vf scale=320:240,hflip acodec aac"
  "rotated|rotated.mp4|mp4|vcodec mpeg4 acodec aac"
  "deinterlace|interlaced.mpg|mp4|vcodec mpeg4 deinterlace 1 acodec aac"
  "flv|src.mp4|flv|vcodec flv s 480x270 acodec libmp3lame ar 44100"
  "wmv|interlaced.mpg|asf|vcodec wmv2 acodec wmav2"
  "video_only|src.mp4|mp4|vcodec mpeg4 an 1"
  "audio_only|src.mp4|m4a|vn 1 acodec aac"
)
for c in "${conversions[@]}"; do
  IFS='|' read -r name src ext opts <<<"$c"
  # shellcheck disable=SC2086
  "${engine[@]}" "$work/$src" "$work/$name.$ext" $opts
  ffmpeg -hide_banner -loglevel error -i "$work/$name.$ext" -f framemd5 "$out/$name.framemd5"
done
# The conversion hook (adjustments, a text and an image) through the engine component.
"$build/bin/hook_convert" --hook "$work/src.mp4" "$work/hook.mp4" vcodec=mpeg4 vb=4000000
ffmpeg -hide_banner -loglevel error -i "$work/hook.mp4" -f framemd5 "$out/hook.framemd5"
"$build/bin/hook_convert" --hook "$work/src.mp4" "$work/hook_x264.mp4" vcodec=libx264 acodec=aac
ffmpeg -hide_banner -loglevel error -i "$work/hook_x264.mp4" -f framemd5 "$out/hook_x264.framemd5"
wc -l "$out"/*.framemd5 | tail -n1
