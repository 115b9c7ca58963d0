#!/usr/bin/env bash
# run.sh builds the three programs and, with a display, starts tovi, also when the build tree's
# target list is long. A stand-in cmake records what it is asked to build and, like the real
# one, is itself the writer of the target list.
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/tree/tools" "$tmp/bin"
cp "$src/run.sh" "$tmp/tree/run.sh"
printf '#!/bin/sh\nexit 0\n' >"$tmp/tree/tools/install_deps.sh"
export LOG="$tmp/log"
cat >"$tmp/bin/cmake" <<'EOF'
#!/usr/bin/env bash
args=" $* "
if [[ "$args" == *" --target help "* ]]; then
  printf 'tovi: phony\ntovi-convert: phony\ntovi-play: phony\n'
  exec seq 1 500000
fi
if [[ "$args" == *" --build "* ]]; then
  targets=${args#* --target }
  echo "built:$targets" >>"$LOG"
  mkdir -p build/bin
  for t in $targets; do
    printf '#!/bin/sh\necho "ran %s" >>"$LOG"\n' "$t" >"build/bin/$t"
    chmod +x "build/bin/$t"
  done
fi
exit 0
EOF
chmod +x "$tmp/bin/cmake" "$tmp/tree/tools/install_deps.sh"
status=0
PATH="$tmp/bin:$PATH" DISPLAY=:99 "$tmp/tree/run.sh" >"$tmp/out" 2>&1 || status=$?
fail() {
  echo "FAIL: $1 (status $status)"
  cat "$tmp/out" "$LOG" 2>/dev/null
  exit 1
}
[ "$status" -eq 0 ] || fail "run.sh failed"
for t in tovi tovi-convert tovi-play; do
  grep -Eq "^built:(.* )?$t( |$)" "$LOG" || fail "$t was not built"
done
grep -qx "ran tovi" "$LOG" || fail "tovi was not started"
echo "run.sh built the three programs and started tovi"
