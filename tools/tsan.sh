#!/usr/bin/env bash
# ThreadSanitizer build of the engine, component, player and jobs suites (build-tsan/), run with the
# suppressions of tools/tsan.supp: reports that lie wholly inside the uninstrumented FFmpeg and
# SDL libraries. Run it before any change to threads or locks; it exits non-zero on a race.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${TOVI_TSAN_BUILD:-build-tsan}
case $build in /*) ;; *) build=$root/$build ;; esac
targets=(engine_task_tests engine_io_tests engine_encoding_units_tests engine_codec_threads_tests
         engine_component_tests player_parts_tests player_tests jobs_tests)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVI_TSAN=ON >/dev/null
cmake --build "$build" --target "${targets[@]}"
tests/fixtures/make_fixtures.sh "$build/fixtures"
export TSAN_OPTIONS="suppressions=$root/tools/tsan.supp halt_on_error=0 exitcode=66 second_deadlock_stack=1"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
# The thread-count test counts the process's threads, and the sanitizer's own background
# thread comes and goes among them.
filter=-CodecThreads.ThreadCountsReachTheCodecs
status=0
for t in "${targets[@]}"; do
  echo "== $t"
  if ! "$build/bin/$t" --gtest_brief=1 --gtest_filter="$filter" >"$build/$t.log" 2>&1; then
    status=1
  fi
  grep -E "WARNING: ThreadSanitizer|FAILED|PASSED" "$build/$t.log" || true
done
races=$(cat "$build"/*.log | grep -c "WARNING: ThreadSanitizer" || true)
echo "tsan: $races reports"
[ "$races" -eq 0 ] || status=1
exit $status
