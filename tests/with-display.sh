#!/usr/bin/env bash
# Runs one test program on an X display of its own (Xvfb picks a free number), so
# windows of tests running in parallel never cover each other's, and with a session
# bus of its own, as a desktop has: without one, the toolkit's accessibility bridge
# has libdbus fork a helper to start a bus at the first window's showing, with the
# UI thread waiting on it (seen to hang a window test under the address sanitizer).
#
# When the program ends, what it started and left behind (a crashed test's servers)
# and that still holds its output is ended: ctest would otherwise wait silently for
# its time limit. A program ended by a signal says so.
#
# LeakSanitizer's own tracer sometimes crashes after the program's checks ran ("Tracer
# caught signal 11 ... LeakSanitizer has encountered a fatal error"): no leak check
# happened, so the program runs once more (at most twice more). A leak report, or a failure of the program's
# own, is never run again. The program's own second processes (the engine tests'
# phases) get the same through leak-checked-run.sh.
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
bus=""
cleanup() {
  [ -n "$bus" ] && kill "$bus" 2>/dev/null
  kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"
}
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
if dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$dir/bus" 4>"$dir/bus-pid" \
     </dev/null >/dev/null 2>&1 && [ -s "$dir/bus" ]; then
  bus="$(head -n1 "$dir/bus-pid")"
  export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$dir/bus")"
else
  echo "with-display: no session bus could be started" >&2
fi

# Runs the program with its output shown and kept in $dir/output; its status is in
# $status.
run() {
  rm -f "$dir/pipe"; mkfifo "$dir/pipe"
  tee "$dir/output" <"$dir/pipe" &
  local shown=$!
  "$@" >"$dir/pipe" 2>&1
  status=$?
  end_holders "$shown" TERM
  local waited=0
  while kill -0 "$shown" 2>/dev/null && [ "$waited" -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
  end_holders "$shown" KILL
  wait "$shown" 2>/dev/null
  if [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
    echo "with-display: the program was ended by signal $((status - 128)) ($(kill -l "$status" 2>/dev/null))"
  fi
}
# Ends the processes other than the reader that still hold the program's output:
# what the program started and left behind.
end_holders() {
  local reader="$1" signal="$2" pid
  for pid in $(find /proc/[0-9]*/fd -maxdepth 1 -lname "$dir/pipe" 2>/dev/null | cut -d/ -f3 | sort -u); do
    [ "$pid" = "$reader" ] && continue
    echo "with-display: ending $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-120)), left running by the program"
    kill "-$signal" "$pid" 2>/dev/null
  done
}
source "$(dirname "$0")/leak-tracer.sh"
# A test program's own second processes run through the same check.
KAVRO_LEAK_CHECKED_RUN="$(cd "$(dirname "$0")" && pwd)/leak-checked-run.sh"
export KAVRO_LEAK_CHECKED_RUN
run "$@"
# At most two more runs: on a loaded machine the tracer crashed twice in a row.
for again in 1 2; do
  [ "$status" != 0 ] && tracer_crashed "$dir/output" || break
  echo "with-display: the leak checker itself crashed (no leak was reported); running the program once more"
  run "$@"
done
exit "$status"
