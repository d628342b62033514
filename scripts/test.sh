#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The last lines printed are
# the skips that remain, then ctest's summary of the main build.
#
# A test skipped for want of its environment (display, nginx, sound server, node)
# fails here, as in CI; KAVRO_ALLOW_SKIPS=1 lets it skip on a developer's machine.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

bash scripts/setup.sh || exit 1
mkdir -p build
[ "${KAVRO_ALLOW_SKIPS:-0}" = "1" ] || export KAVRO_SKIPS_FAIL=1

# Windows and the engine need an X display; start a virtual one when there is none.
XVFB_PID=""
BUS_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "$BUS_PID" ] && kill "$BUS_PID" 2>/dev/null
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":$n"
      break
    fi
  done
  # Waits while Xvfb lives: a busy machine may take long to start it.
  until [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; do sleep 0.1; done
fi
# A session bus beside the display, as a desktop has (each test program gets one of
# its own from tests/with-display.sh; this one serves the tests run without it).
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  bus_info="$(mktemp)"
  if dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null >"$bus_info" 2>/dev/null; then
    export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$bus_info")"
    BUS_PID="$(sed -n 2p "$bus_info")"
  fi
  rm -f "$bus_info"
fi
export QTWEBENGINE_DISABLE_SANDBOX=1
JOBS="$(nproc)"
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"  # as scripts/build.sh
status=0
phase_start=0
begin() { echo "== $1"; phase_start=$(date +%s); }
took() { echo "   ($1 took $(( $(date +%s) - phase_start )) s)"; }

# Runs ctest in a build folder; its log stays beside the folder.
run_ctest() {
  local dir="$1"; shift
  ctest --test-dir "$dir" -j"$JOBS" --output-on-failure "$@" > "$dir.ctest.log" 2>&1 || status=1
  grep -E "tests passed|tests failed" "$dir.ctest.log" || true
  grep -qE "tests failed|Errors while running" "$dir.ctest.log" && tail -n 150 "$dir.ctest.log"
}

# The libraries and every unit test under the address and undefined-behaviour
# sanitizers.
begin "sanitizer build: unit tests"
bash scripts/build.sh build/asan -DKAVRO_SANITIZE=ON -DKAVRO_LIBS_ONLY=ON -DCMAKE_BUILD_TYPE=Debug \
  -DKAVRO_UNITS_WHOLE=ON -DKAVRO_UNITS_ONLY=ON || exit 1
ASAN_OPTIONS=detect_leaks=1 run_ctest build/asan -L unit
took "address sanitizer pass"

# The thread tests of the libraries (engine, socket.io, kernel objects, remote log)
# under the thread sanitizer; only those programs are built.
begin "thread-sanitizer build: thread tests"
cmake -S "$ROOT" -B build/tsan -DKAVRO_TSAN=ON -DKAVRO_LIBS_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  > build/tsan.configure.log 2>&1 || { cat build/tsan.configure.log; exit 1; }
cmake --build build/tsan -j"$JOBS" --target thread_tests > build/tsan.build.log 2>&1 || { tail -n 80 build/tsan.build.log; exit 1; }
TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp second_deadlock_stack=1" run_ctest build/tsan -L thread
took "thread sanitizer pass"

# The unit programs ran under the sanitizers above: the main build leaves them out
# (except those that check web pages, which only it draws) and runs everything else.
# It runs no benchmark, so it builds none (scripts/bench.sh builds and runs them).
begin "main build: all tests"
bash scripts/build.sh build/main -DKAVRO_UNITS_SANITIZED_IN="$ROOT/build/asan" -DKAVRO_BENCH=OFF || exit 1
run_ctest build/main
took "main build and tests"

# Every skip that remains, from every pass.
echo "== skipped tests"
grep -h "^SKIPPED \|^FAILED (skipped" build/asan/Testing/Temporary/LastTest.log build/tsan/Testing/Temporary/LastTest.log \
  build/main/Testing/Temporary/LastTest.log 2>/dev/null | sort -u || true
grep -h "(Skipped)\|Not Run" build/asan.ctest.log build/tsan.ctest.log build/main.ctest.log 2>/dev/null | sort -u || true
# The checks that failed, from every pass, where the last lines printed show them.
if [ "$status" != 0 ]; then
  echo "== failed checks"
  grep -h -A4 ": Failure$" build/asan.ctest.log build/tsan.ctest.log build/main.ctest.log 2>/dev/null | head -n 80
  # A sanitizer's finding fails its program without a failed check: its first lines.
  grep -h -A12 "^==[0-9]*==ERROR: \|^WARNING: ThreadSanitizer" build/asan.ctest.log build/tsan.ctest.log \
    build/main.ctest.log 2>/dev/null | head -n 60
fi
grep -E "tests passed|tests failed" build/main.ctest.log
exit $status
