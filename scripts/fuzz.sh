#!/usr/bin/env bash
# Fuzzes the parsers of outside bytes for real, with libFuzzer:
#   scripts/fuzz.sh [target|all] [seconds per target]     (default: all, 600)
# The targets (fuzz/<name>.cpp) are built with clang under the address and
# undefined-behaviour sanitizers in build-fuzz/; clang and its fuzzer runtime are
# installed from Debian when missing, so only machines that fuzz pay for them.
# Each target starts from its kept inputs (fuzz/corpus/<name>) and the inputs of
# earlier runs (build-fuzz/work/<name>). A finding stops its target and is kept
# in fuzz/corpus/<name>/ (crash-*, leak-*, oom-*, timeout-*), where the ordinary
# tests replay it from then on; the run then fails. FUZZ_JOBS=n fuzzes n targets
# side by side (default 1); FUZZ_BUILD_JOBS=n builds with n jobs (default: all cores).
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
WANT="${1:-all}"
SECONDS_EACH="${2:-600}"
JOBS="${FUZZ_JOBS:-1}"
# Outside build/: a build configured there keeps its own fuzz targets in build/fuzz.
BUILD="$ROOT/build-fuzz"

have_fuzzer_runtime() {
  command -v clang++ >/dev/null 2>&1 &&
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1
}
if ! have_fuzzer_runtime; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "fuzz: installing clang and its fuzzer runtime"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null ||
    { echo "fuzz: cannot install clang" >&2; exit 1; }
fi

ALL_TARGETS=()
for f in fuzz/*.cpp; do
  name="$(basename "$f" .cpp)"
  [ "$name" = ReplayMain ] || ALL_TARGETS+=("$name")
done
if [ "$WANT" = all ]; then
  TARGETS=("${ALL_TARGETS[@]}")
else
  [ -f "fuzz/$WANT.cpp" ] || { echo "fuzz: no target $WANT (have: ${ALL_TARGETS[*]})" >&2; exit 2; }
  TARGETS=("$WANT")
fi

# Coverage for the fuzzer in every library; libFuzzer's main only in the targets.
# The libraries-only build still has the barrage tool's library when sanitizers
# are not asked of the project itself.
# Pointer overflows are reported without stopping so that fuzz/ubsan.supp can let
# the one in RapidJSON's headers pass; halt_on_error stops on every other report.
SAN="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fsanitize-recover=pointer-overflow"
SAN="$SAN -fno-omit-frame-pointer -g"
mkdir -p "$BUILD"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DKAVRO_FUZZ=ON -DKAVRO_LIBS_ONLY=ON -DKAVRO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$SAN" -DCMAKE_CXX_FLAGS="$SAN" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >"$BUILD/configure.log" 2>&1 ||
  { tail -n 40 "$BUILD/configure.log"; exit 1; }
BUILT=()
for t in "${TARGETS[@]}"; do
  if cmake --build "$BUILD" -j"${FUZZ_BUILD_JOBS:-$(nproc)}" --target "fuzz_$t" >>"$BUILD/build.log" 2>&1; then
    BUILT+=("$t")
  else
    echo "fuzz: fuzz_$t does not build (see $BUILD/build.log)" >&2
    tail -n 30 "$BUILD/build.log"
    exit 1
  fi
done

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$ROOT/fuzz/ubsan.supp"
# Scratch files (ini writes sync each file) on a memory file system when there is one.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
fuzz_one() {
  local t="$1" work="$BUILD/work/$1" kept="$ROOT/fuzz/corpus/$1"
  mkdir -p "$work" "$kept"
  local log="$BUILD/work/$t.log"
  "$BUILD/fuzz/fuzz_$t" "$work" "$kept" -max_total_time="$SECONDS_EACH" -timeout=30 \
    -malloc_limit_mb=512 -rss_limit_mb=2048 -artifact_prefix="$kept/" -print_final_stats=1 >"$log" 2>&1
  local rc=$?
  local execs
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n1)"
  if [ $rc -eq 0 ]; then
    printf '%-16s %12s executions in %ss, no finding\n' "$t" "${execs:-?}" "$SECONDS_EACH"
  else
    printf '%-16s %12s executions, FINDING (kept in fuzz/corpus/%s, log %s)\n' "$t" "${execs:-?}" "$t" "$log"
    grep -m1 -E "ERROR: |runtime error|property broken" "$log"
  fi
  return $rc
}

status=0
running=0
for t in "${BUILT[@]}"; do
  fuzz_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
