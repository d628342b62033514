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
# This runs once per test case (some two thousand times in CI), so it costs no more
# than the display: no polling, and listing the cases starts none.
set -u
# Listing the cases (at build time) needs no display, and keeps its streams apart,
# as the listing is parsed.
case " $* " in *" --gtest_list_tests "*) unset DISPLAY; exec "$@" ;; esac
dir="$(mktemp -d /tmp/kavro-display-XXXXXX)"
mkfifo "$dir/display"
# Xvfb's GLX loads a software GL driver at every start (about half of its start-up),
# but Qt's offscreen platform makes its shared GL context through the display's GLX
# (programs with the web engine need one) and aborts without it: only a test that
# says so (KAVRO_DISPLAY_GLX=0) gets a display without GLX.
glx=()
[ "${KAVRO_DISPLAY_GLX:-1}" = 0 ] && glx=(-extension GLX)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp "${glx[@]}" 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
bus=""
wm=""
cleanup() {
  [ -n "$bus" ] && kill "$bus" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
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
# A test that asks for one (KAVRO_DISPLAY_WM=openbox) runs under a window manager,
# as every host's desktop has: started here and waited for until it manages windows
# (it names its check window on the root), for as long as it lives.
if [ -n "${KAVRO_DISPLAY_WM:-}" ] && [ -n "$number" ]; then
  "$KAVRO_DISPLAY_WM" --sm-disable >"$dir/wm.log" 2>&1 &
  wm=$!
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    if ! kill -0 "$wm" 2>/dev/null; then
      echo "with-display: the window manager $KAVRO_DISPLAY_WM ended before managing windows:" >&2
      cat "$dir/wm.log" >&2
      exit 1
    fi
    sleep 0.1
  done
fi
if dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$dir/bus" 4>"$dir/bus-pid" \
     </dev/null >/dev/null 2>&1 && [ -s "$dir/bus" ]; then
  bus="$(head -n1 "$dir/bus-pid")"
  export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$dir/bus")"
else
  echo "with-display: no session bus could be started" >&2
fi

# Runs the program with its output shown; its status is in $status.
run() {
  rm -f "$dir/pipe"; mkfifo "$dir/pipe"
  cat <"$dir/pipe" &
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
# The address sanitizer's runtime (GCC 12) takes a dynamic TLS block that starts 16
# bytes into a page for one with the header glibc stopped writing in 2.25, and reads
# the allocator's own words before it as the block's bounds: LeakSanitizer's tracer
# then crashes scanning that range at exit ("Tracer caught signal 11"), whether or
# not anything leaked, and does so again on every run with the same layout. Those
# blocks are heap memory that glibc reaches from each thread's TLS, which the check
# scans anyway, so it loses nothing by not following them. A caller's options come
# after and win; the program's own second processes inherit them.
export ASAN_OPTIONS="intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
run "$@"
exit "$status"
