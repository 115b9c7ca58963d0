#!/usr/bin/env bash
# Builds the release build into build/ and runs the program.
set -euo pipefail
cd "$(dirname "$0")"
tools/install_deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only the programs: the tests belong to ./test.sh. The dependencies above include Qt, so all
# three exist.
cmake --build build --target tovi tovi-convert tovi-play
if [ -x build/bin/tovi ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/bin/tovi "$@"
fi
out="${TMPDIR:-/tmp}/tovi-sample"
mkdir -p "$out"
if build/bin/tovi-convert -h >/dev/null 2>&1; then
  build/bin/tovi-convert -o "$out" samples/*.mp4
  echo "Converted the sample clip into $out"
else
  build/bin/tovi-convert --version
fi
