#!/usr/bin/env bash
# The engine benchmark (engine_vs_ffmpeg.sh) with every engine conversion made by tovi-convert,
# that is through the engine component and the command-line converter instead of a bare task.
#
#   bench/engine_vs_ffmpeg_cli.sh [BUILD]   BUILD: a Release build folder with bin/tovi-convert
#                                           (build-bench, made here when missing)
#
# The settings of engine_vs_ffmpeg.sh (TOVI_BENCH_SECONDS, TOVI_BENCH_SIZE, TOVI_BENCH_RUNS) apply.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
if [ ! -x "$build/bin/tovi-convert" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target tovi-convert >/dev/null
fi
convert="$(cd "$build/bin" && pwd)/tovi-convert"

# A stand-in for engine_bench with its command line (INPUT OUTPUT [NAME VALUE]...) that hands the
# conversion to tovi-convert; exec keeps the time and memory measured those of tovi-convert.
shim=$(mktemp -d)
trap 'rm -rf "$shim"' EXIT
mkdir -p "$shim/bin"
cat >"$shim/bin/engine_bench" <<EOF
#!/usr/bin/env bash
input=\$1 output=\$2
shift 2
options=()
while [ \$# -ge 2 ]; do
  options+=(-x "\$1=\$2")
  shift 2
done
exec "$convert" -q "\${options[@]}" -o "\$output" -- "\$input"
EOF
chmod +x "$shim/bin/engine_bench"
echo "engine conversions made by $convert"
bench/engine_vs_ffmpeg.sh "$shim"
