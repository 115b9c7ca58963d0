#!/usr/bin/env bash
# A batch of short clips: tovi-convert with its default number of tasks at once (or -j
# TOVI_BENCH_JOBS) against the ffmpeg program converting the same clips one after another, each
# with its default threads, with the same encoders and bit rates. Prints the
# best wall time and processor time of each over a few runs and their ratios (tovi / ffmpeg;
# below 1 is faster). The wall time needs an otherwise idle machine with two cores or more.
#
#   bench/batch_vs_ffmpeg.sh [BUILD]      BUILD: the build folder with bin/tovi-convert (build)
#
# TOVI_BENCH_FILES (8), TOVI_BENCH_SECONDS (6 s per clip), TOVI_BENCH_SIZE (640x360),
# TOVI_BENCH_RUNS (3) and TOVI_BENCH_JOBS (the default) change the batch.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/built_convert.sh
files=${TOVI_BENCH_FILES:-8}
seconds=${TOVI_BENCH_SECONDS:-6}
size=${TOVI_BENCH_SIZE:-640x360}
runs=${TOVI_BENCH_RUNS:-3}
jobs=()
[ -n "${TOVI_BENCH_JOBS:-}" ] && jobs=(-j "$TOVI_BENCH_JOBS")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
for i in $(seq 1 "$files"); do
  ffmpeg -hide_banner -loglevel error -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=$((300 + 40 * i)):sample_rate=44100:duration=$seconds" \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 "$work/in/clip$i.mp4"
done

# The same encoders and rates on both sides.
tovi_options=(-x vcodec=libx264 -x vb=1000000 -x acodec=aac -x ab=128000 -e mp4)
ffmpeg_options=(-c:v libx264 -b:v 1000k -c:a aac -b:a 128k)

calc() { awk "BEGIN { print $* }"; }
best() { printf '%s\n' "$@" | sort -g | head -n1; }

# Runs a command; leaves "wall-seconds cpu-seconds" in $work/time (cpu: user + system of the
# command and its children).
measure() {
  /usr/bin/time -f "%e %U %S" -o "$work/time.raw" "$@" >"$work/log" 2>&1 || {
    cat "$work/log" >&2
    exit 1
  }
  awk '{ print $1, $2 + $3 }' "$work/time.raw" >"$work/time"
}

convert_all_with_ffmpeg() {
  for f in "$work"/in/*.mp4; do
    ffmpeg -hide_banner -loglevel error -y -i "$f" "${ffmpeg_options[@]}" "$work/ffmpeg/$(basename "$f")"
  done
}

load=$(cut -d' ' -f1 /proc/loadavg)
export work
export -f convert_all_with_ffmpeg
tovi_wall=() tovi_cpu=() ffmpeg_wall=() ffmpeg_cpu=()
for run in $(seq 1 "$runs"); do
  rm -rf "$work/tovi" "$work/ffmpeg"
  mkdir -p "$work/ffmpeg"
  measure "$convert" -q "${jobs[@]}" "${tovi_options[@]}" -o "$work/tovi" "$work"/in/*.mp4
  read -r wall cpu <"$work/time"
  tovi_wall+=("$wall") tovi_cpu+=("$cpu")
  measure bash -c "$(declare -p ffmpeg_options); convert_all_with_ffmpeg"
  read -r wall cpu <"$work/time"
  ffmpeg_wall+=("$wall") ffmpeg_cpu+=("$cpu")
done

# Both sides made every clip, with its whole length.
for f in "$work"/tovi/*.mp4 "$work"/ffmpeg/*.mp4; do
  d=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$f")
  if [ "$(calc "$d < $seconds - 0.2")" = 1 ]; then
    echo "$f: only $d s" >&2
    exit 1
  fi
done
[ "$(ls "$work"/tovi/*.mp4 | wc -l)" = "$files" ] || { echo "tovi-convert made too few files" >&2; exit 1; }

tw=$(best "${tovi_wall[@]}") tc=$(best "${tovi_cpu[@]}")
fw=$(best "${ffmpeg_wall[@]}") fc=$(best "${ffmpeg_cpu[@]}")
printf 'batch of %d clips, %s s each, %s, best of %d runs (load before: %s)\n' "$files" "$seconds" \
  "$size" "$runs" "$load"
printf '                             wall      cpu\n'
printf '  tovi-convert %-13s %6.2f s  %6.2f s\n' "${jobs[*]:-(default -j):}" "$tw" "$tc"
printf '  ffmpeg, one after another: %6.2f s  %6.2f s\n' "$fw" "$fc"
printf '  ratio tovi / ffmpeg:       %6.2f    %6.2f\n' "$(calc "$tw / $fw")" "$(calc "$tc / $fc")"
