#!/usr/bin/env bash
# Installs, builds and starts the assistant against the local site simulator, with an
# RTMP server (nginx) behind the simulator's push address, so that going live and the
# speed test work. Log in with the account "host1" and the password "pass1" (see
# site-sim/README.md).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/setup.sh site-sim
mkdir -p build
# The program folder only: the tests, benchmarks and fuzz targets are scripts/test.sh's.
bash scripts/build.sh build/main --target programs

pids=()
stop() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop EXIT INT TERM
# The servers and the display stand for the site and the desktop: each runs in a
# session of its own, so that Ctrl-C in this terminal reaches the assistant alone, which
# ends in order while they still answer; they are stopped once it has ended.

# Whether something answers on a loopback port.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The simulator on its default ports, which the shipped site.ini names. Its first line
# of output gives the ports in use, among them the RTMP port of its push addresses.
ports="build/main/site-sim.ports"
rm -f "$ports"
setsid node site-sim/main.js >"$ports" &
sim=$!
pids+=("$sim")
until grep -q '}' "$ports" 2>/dev/null || ! kill -0 "$sim" 2>/dev/null; do sleep 0.1; done
if ! kill -0 "$sim" 2>/dev/null; then
  echo "run: the site simulator did not start (its ports are taken: is another run going?)"
  exit 1
fi
echo "run: started the site simulator (HTTP 18080, room events 8082, remote control 18083, control API 18090)"

# nginx with its RTMP module on the port of the push addresses, as the site's ingest
# server: its configuration, log, pid and recordings stay in build/main/rtmp.
rtmp_port="$(sed -n 's/.*"rtmp":\([0-9]*\).*/\1/p' "$ports")"
push="rtmp://127.0.0.1:$rtmp_port/live"
rtmp="$ROOT/build/main/rtmp"
if listening "$rtmp_port"; then
  echo "run: another program listens on port $rtmp_port already; going live publishes to it ($push)"
else
  mkdir -p "$rtmp/rec"
  while IFS= read -r line; do
    line="${line//@FOLDER@/$rtmp}"
    line="${line//@PORT@/$rtmp_port}"
    printf '%s\n' "${line//@RECORD_SUFFIX@/-%Y%m%d-%H%M%S.flv}"
  done <site-sim/nginx-rtmp.conf.in >"$rtmp/nginx.conf"
  setsid bash site-sim/nginx-rtmp.sh "$rtmp" &
  nginx=$!
  pids+=("$nginx")
  until listening "$rtmp_port" || ! kill -0 "$nginx" 2>/dev/null; do sleep 0.1; done
  if kill -0 "$nginx" 2>/dev/null; then
    echo "run: started the RTMP server (nginx) at $push; host1's stream plays with"
    echo "       ffplay $push/room10001_f104916a"
    echo "     and every stream it takes is recorded in build/main/rtmp/rec/"
  else
    echo "run: the RTMP server (nginx) did not start (see build/main/rtmp/error.log); going live will fail"
  fi
fi

if [ -z "${DISPLAY:-}" ]; then
  setsid Xvfb :77 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  export DISPLAY=:77
  # Waits while Xvfb lives: a busy machine may take long to start it.
  until [ -e /tmp/.X11-unix/X77 ] || ! kill -0 "$xvfb" 2>/dev/null; do sleep 0.1; done
  echo "run: no display was set; started a virtual one (Xvfb :77)"
fi
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

if [ -x build/main/dist/KavroTVPlus ]; then
  # Started as a host's start goes: the splash fetches the logo pack and the
  # decoration lists and asks for an update (the simulator offers none), then the
  # login shows.
  echo "run: starting KavroTVPlus from build/main/dist (close its window to stop)"
  build/main/dist/KavroTVPlus || true
else
  echo "run: KavroTVPlus is not built (build/main is a libraries-only build); the simulator runs until Ctrl-C"
  wait
fi
