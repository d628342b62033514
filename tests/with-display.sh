#!/usr/bin/env bash
# Runs one test program on an X display of its own (Xvfb picks a free number), so
# windows of tests running in parallel never cover each other's.
#
# LeakSanitizer's own tracer sometimes crashes after the program's checks ran ("Tracer
# caught signal 11 ... LeakSanitizer has encountered a fatal error"): no leak check
# happened, so the program runs once more. A leak report, or a failure of the program's
# own, is never run again.
#
# This runs once per test case (some two thousand times in CI), so it costs no more
# than the display: no polling, and listing the cases starts none.
set -u
# Listing the cases (at build time) needs no display, and keeps its streams apart,
# as the listing is parsed.
case " $* " in *" --gtest_list_tests "*) unset DISPLAY; exec "$@" ;; esac
dir="$(mktemp -d /tmp/kavro-display-XXXXXX)"
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
# Xvfb writes its number once it accepts clients; on a busy machine that can take
# long, so the wait lasts while Xvfb lives: the read ends at the number, or at the
# end of the pipe when Xvfb exits without one (ctest's timeout bounds a hung one).
number=""
read -r number < "$dir/display"
if [ -n "$number" ]; then
  export DISPLAY=":$number"
else
  echo "with-display: Xvfb did not start; running without a display" >&2
  unset DISPLAY
fi
tracer_crashed() {
  grep -q "LeakSanitizer has encountered a fatal error" "$1" &&
    ! grep -q "ERROR: LeakSanitizer: detected memory leaks" "$1" &&
    ! grep -q "^\[  FAILED  \]" "$1"
}
"$@" 2>&1 | tee "$dir/output"
status=${PIPESTATUS[0]}
if [ "$status" != 0 ] && tracer_crashed "$dir/output"; then
  echo "with-display: the leak checker itself crashed (no leak was reported); running the program once more"
  "$@"
  status=$?
fi
exit "$status"
