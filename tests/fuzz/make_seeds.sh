#!/usr/bin/env bash
# Remakes the seed corpora of the media fuzz targets: tiny files of many containers, some
# tagged, some cut short. The results are committed; run this only to change them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
probe=$here/corpus/probe_memory
open=$here/corpus/unicode_open
rm -rf "$probe" "$open"
mkdir -p "$probe" "$open"
cd "$probe"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
v="testsrc=size=32x24:rate=5:duration=0.4"
a="sine=frequency=440:sample_rate=8000:duration=0.4"

ff -f lavfi -i "$v" -f lavfi -i "$a" -c:v mpeg4 -q:v 20 -c:a aac -b:a 8k -ac 1 \
   -metadata title=Tiny -metadata creation_time=2009-05-01T10:20:30Z tiny.mp4
ff -f lavfi -i "$v" -c:v libx264 -preset ultrafast -x264-params no-info=1 -pix_fmt yuv420p \
   -aspect 16:9 h264.mov
ff -f lavfi -i "$v" -f lavfi -i "$a" -c:v mpeg4 -q:v 20 -c:a pcm_u8 -ac 1 \
   -metadata:s:a:0 language=eng tiny.mkv
ff -f lavfi -i "$v" -f lavfi -i "$a" -c:v mjpeg -q:v 31 -s 16x16 -c:a pcm_u8 -ac 1 tiny.avi
ff -f lavfi -i "$v" -f lavfi -i "$a" -c:v mpeg2video -r 25 -q:v 20 -c:a mp2 -b:a 32k -ac 1 \
   -metadata service_provider=Fuzz -metadata service_name=Seed tiny.ts
ff -f lavfi -i "$v" -f lavfi -i "$a" -c:v mpeg1video -r 25 -q:v 20 -c:a mp2 -b:a 32k -ac 1 tiny.mpg
ff -f lavfi -i "$v" -c:v flv1 -q:v 20 tiny.flv
ff -f lavfi -i "$v" -c:v ffv1 tiny.nut
ff -f lavfi -i "$v" -c:v libvpx -b:v 20k tiny.webm
ff -f lavfi -i "$v" -frames:v 2 tiny.gif
ff -f lavfi -i "$v" -frames:v 1 tiny.png
ff -f lavfi -i "$v" -frames:v 1 -c:v bmp -f image2pipe tiny.bmp
ff -f lavfi -i "$a" -c:a libmp3lame -b:a 8k -metadata title=Song -metadata artist=Someone \
   -metadata date=2001 -metadata track=3/12 -metadata genre=Noise tiny.mp3
ff -f lavfi -i "$a" -c:a pcm_s16le tiny.wav
ff -f lavfi -i "$a" -c:a libopus -b:a 6k tiny.opus
ff -f lavfi -i "$a" -c:a flac tiny.flac
ff -f lavfi -i "$a" -c:a aac -b:a 8k -f adts tiny.aac
ff -f lavfi -i "$a" -c:a ac3 -b:a 32k tiny.ac3
ff -f lavfi -i "$a" -c:a pcm_s16be tiny.aiff
ff -f lavfi -i "$a" -c:a aac -b:a 8k tiny.m4a
printf '1\n00:00:00,100 --> 00:00:00,300\nHello\n\n2\n00:00:00,300 --> 00:00:00,400\nWorld\n' > tiny.srt
ff -i tiny.srt tiny.ass
printf 'WEBVTT\n\n00:00.100 --> 00:00.300\nHello\n' > tiny.vtt
printf ';FFMETADATA1\ntitle=Chaptered\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=100\ntitle=One\n' > tiny.ffmeta
# Cut short: headers without their data, data without its index.
for f in tiny.mp4 h264.mov tiny.mkv tiny.avi tiny.ts tiny.flac tiny.webm; do
  head -c $(($(stat -c %s "$f") / 2)) "$f" > "cut_$f"
done
head -c 100 tiny.mp4 > head_tiny.mp4
for f in tiny.mp4 tiny.mkv tiny.ts tiny.wav tiny.mp3 tiny.avi cut_tiny.mp4 cut_tiny.mkv; do
  cp "$f" "$open/$f"
done
