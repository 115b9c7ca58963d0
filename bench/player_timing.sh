#!/usr/bin/env bash
# Player timing: plays a 10-second clip with sound (320x240 at 25 frames/s unless
# TOVI_BENCH_SIZE and TOVI_BENCH_RATE say otherwise, e.g. 1920x1080 and 60) through tovi-play
# (offscreen window, SDL's dummy audio device) and checks that
#   - the wall time from opening to the end is within 3 % of the clip's duration,
#   - at most 1 % of the pictures are dropped or skipped,
#   - every shown picture is within 70 ms of the audio clock when it is drawn (a picture is
#     due every 40 ms at 25 frames/s and the audio clock moves in device blocks of 1024
#     samples, 23 ms), and
#     the mean gap stays under 20 ms.
# usage: bench/player_timing.sh [BUILD_DIR (default build)] [RUNS (default 3)]
# Build a release tree first, e.g. cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
play="$build/bin/tovi-play"
[ -x "$play" ] || { echo "no $play: build the tree first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clip="$work/clip10s.mp4"
size=${TOVI_BENCH_SIZE:-320x240} rate=${TOVI_BENCH_RATE:-25}
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=$size:rate=$rate:duration=10" \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$clip"

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
echo "$size at $rate frames/s, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
failed=0
for i in $(seq 1 "$runs"); do
  out=$("$play" --exit-at-end --stats "$clip" 2>/dev/null)
  get() { echo "$out" | awk -v k="$1" '$1 == k { print $2 }'; }
  duration=$(get duration_seconds) wall=$(get wall_seconds)
  queued=$(get pictures_queued) shown=$(get pictures_shown)
  dropped=$(get pictures_dropped) skipped=$(get pictures_skipped)
  maxdiff=$(get av_diff_max_ms) meandiff=$(get av_diff_mean_ms)
  verdict=$(awk -v d="$duration" -v w="$wall" -v q="$queued" -v dr="$dropped" -v s="$skipped" \
                -v m="$maxdiff" -v mean="$meandiff" 'BEGIN {
      err = (w - d) / d * 100; lost = (dr + s) / (q + s) * 100;
      ok = (err <= 3 && err >= -3 && lost <= 1 && m <= 70 && mean <= 20);
      printf "%s wall %+.2f%% lost %.2f%%", ok ? "ok" : "FAIL", err, lost }')
  printf 'run %d: duration %ss wall %ss, pictures %s queued %s shown %s dropped %s skipped, A/V max %s ms mean %s ms -> %s\n' \
    "$i" "$duration" "$wall" "$queued" "$shown" "$dropped" "$skipped" "$maxdiff" "$meandiff" "$verdict"
  case $verdict in ok*) ;; *) failed=1 ;; esac
done
exit $failed
