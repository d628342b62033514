#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The last line printed is
# ctest's summary of the main build.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

bash scripts/setup.sh || exit 1
mkdir -p build

# Windows and the engine need an X display; start a virtual one when there is none.
XVFB_PID=""
cleanup() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null; }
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
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
fi
export QTWEBENGINE_DISABLE_SANDBOX=1

status=0
# The libraries and their unit tests once more under the address and
# undefined-behaviour sanitizers.
bash scripts/build.sh build/asan -DKAVRO_SANITIZE=ON -DKAVRO_LIBS_ONLY=ON -DCMAKE_BUILD_TYPE=Debug || exit 1
echo "== sanitizer build: unit tests"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan -j"$(nproc)" --output-on-failure -L unit \
  --timeout 300 > build/asan.ctest.log 2>&1 || status=1
grep -E "tests passed|tests failed" build/asan.ctest.log || true
[ $status -ne 0 ] && tail -n 120 build/asan.ctest.log

bash scripts/build.sh build/main || exit 1
echo "== main build: all tests"
ctest --test-dir build/main -j"$(nproc)" --output-on-failure --timeout 600 || status=1
exit $status
