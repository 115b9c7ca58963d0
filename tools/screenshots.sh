#!/usr/bin/env bash
# Renders every window built so far with real media files loaded into docs/screenshots/*.png,
# on Qt's offscreen platform (no display needed). Uses the test build (build-test/, or
# TOVI_SHOT_BUILD) and a scratch settings folder, so the user's own settings are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${TOVI_SHOT_BUILD:-build-test}
case $build in /*) ;; *) build=$root/$build ;; esac
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target tovi-screenshots tovi_skin -j 2
tests/fixtures/make_fixtures.sh "$build/fixtures"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" docs/screenshots
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export HOME=$scratch/home TOVI_DATA_DIR=$scratch/data XDG_RUNTIME_DIR=$scratch
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
"$build/bin/tovi-screenshots" "$root/docs/screenshots" "$build/fixtures"
