# Sourced by the bench scripts: sets $build (argument 1, default build) and $convert, the built
# tovi-convert, or stops with how to build it.
build=${1:-build}
convert="$build/bin/tovi-convert"
if [ ! -x "$convert" ]; then
  echo "no $convert: build it first (./run.sh, or cmake --build $build)" >&2
  exit 1
fi
