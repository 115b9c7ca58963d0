#!/usr/bin/env bash
# Builds the test build (AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
# ffmpeg checks outputs; Xvfb, openbox, xdotool and ImageMagick drive the application on a real
# display; the packaging tools check the Debian package; GNU parallel runs tovi-convert as a
# scheduler does.
extra=(ffmpeg openssl xvfb openbox xdotool x11-utils imagemagick desktop-file-utils appstream lintian
  parallel)
[ "${TOVI_FUZZ:-1}" != 0 ] && extra+=(clang libclang-rt-14-dev)
tools/install_deps.sh "${extra[@]}"
build=${TOVI_TEST_BUILD:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVI_SANITIZE=ON >/dev/null
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$build" && ctest --output-on-failure -j "$(nproc)" -LE soak "$@")
# The Debian package, built from the release build and checked from a throw-away root.
if [ "${TOVI_PACKAGE_CHECK:-1}" != 0 ]; then
  tools/package_check.sh
fi
# The fuzz targets, each for a bounded time (TOVI_FUZZ_SECONDS), in a clang build of their own;
# TOVI_FUZZ=0 skips them.
if [ "${TOVI_FUZZ:-1}" != 0 ] && command -v clang++ >/dev/null; then
  tools/run_fuzzers.sh
fi
