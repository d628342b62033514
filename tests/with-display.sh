#!/usr/bin/env bash
# Runs one test program on an X display of its own (Xvfb picks a free number), so
# windows of tests running in parallel never cover each other's.
#
# LeakSanitizer's own tracer sometimes crashes after the program's checks ran ("Tracer
# caught signal 11 ... LeakSanitizer has encountered a fatal error"): no leak check
# happened, so the program runs once more. A leak report, or a failure of the program's
# own, is never run again.
set -u
dir="$(mktemp -d /tmp/kavro-display-XXXXXX)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
cleanup() { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
# Xvfb writes its number once it accepts clients; on a busy machine that can take
# long, so the wait lasts while Xvfb lives (ctest's timeout bounds a hung one).
until [ -s "$dir/display" ]; do
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.02
done
if [ -s "$dir/display" ]; then
  export DISPLAY=":$(head -n1 "$dir/display")"
else
  echo "with-display: Xvfb did not start; running without a display" >&2
  unset DISPLAY
fi
# Listing the cases (at build time) keeps its streams apart, as the listing is parsed.
case " $* " in *" --gtest_list_tests "*) "$@"; exit $? ;; esac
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
