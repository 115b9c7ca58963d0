#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz in a clang build of their own and runs each for a
# bounded time on a scratch copy of its seed corpus (the committed corpus is never written).
# Fails when a target finds a crash, a hang, a leak or runs out of memory; the reproducer is
# kept in <build>/crashes/<target>/ and the full output in <build>/fuzz-logs/<target>.log.
#
#   TOVI_FUZZ_SECONDS  seconds per target (default 30)
#   TOVI_FUZZ_BUILD    build folder (default build-fuzz)
#   TOVI_FUZZ_ARGS     further libFuzzer flags for every target
#   arguments          the targets to run, by corpus name (default: all)
#
# Reproduce a finding: <build>/bin/<target>_fuzzer <reproducer>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${TOVI_FUZZ_BUILD:-build-fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac
seconds=${TOVI_FUZZ_SECONDS:-30}

# Coverage instrumentation everywhere; the sanitizers come with TOVI_SANITIZE.
flags="-O1 -fsanitize=fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVI_SANITIZE=ON -DTOVI_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
cmake --build "$build" --target fuzzers -j 2

# Flags of each target: media inputs are capped so that one run stays quick.
target_flags() {
  case $1 in
    probe_memory | unicode_open) echo "-max_len=65536 -timeout=20" ;;
    file_name) echo "-max_len=4096 -timeout=5" ;;
    *) echo "-max_len=8192 -timeout=10" ;;
  esac
}

targets=("$@")
if ((${#targets[@]} == 0)); then
  for bin in "$build"/bin/*_fuzzer; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    targets+=("${name%_fuzzer}")
  done
fi
if ((${#targets[@]} == 0)); then
  echo "run_fuzzers: no fuzz targets were built" >&2
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
logs=$build/fuzz-logs
mkdir -p "$logs"
failed=()
for name in "${targets[@]}"; do
  bin=$build/bin/${name}_fuzzer
  corpus=$build/fuzz-corpus/$name  # grows from run to run
  crashes=$build/crashes/$name
  log=$logs/$name.log
  mkdir -p "$corpus" "$crashes"
  if [ -d "tests/fuzz/corpus/$name" ]; then
    cp -n "tests/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  fi
  before=$(ls "$crashes" | sort)
  start=$SECONDS
  set +e
  # shellcheck disable=SC2046,SC2086
  (cd "$logs" && "$bin" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$crashes/" -rss_limit_mb=2560 $(target_flags "$name") \
    ${TOVI_FUZZ_ARGS:-} "$corpus") >"$log" 2>&1
  rc=$?
  set -e
  secs=$((SECONDS - start))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  units=$(ls "$corpus" | wc -l)
  echo "fuzz $name: ${runs:-?} runs in $secs s, corpus $units inputs, exit $rc"
  if ((rc != 0)); then
    failed+=("$name")
    grep -aE '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|ERROR: libFuzzer|check failed)' "$log" | head -5 || true
    new=$(comm -13 <(echo "$before") <(ls "$crashes" | sort) | grep -v '^slow-unit-' || true)
    for f in $new; do echo "  reproducer: $crashes/$f"; done
    echo "  log: $log"
  fi
done
if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
