#!/usr/bin/env bash
# Installs, builds and starts the assistant against the local site simulator.
# Log in with the account "host1" and the password "pass1" (see site-sim/README.md).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh build/main

pids=()
stop() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop EXIT INT TERM

# The simulator on its default ports, which the shipped site.ini names.
node site-sim/main.js &
pids+=($!)
echo "run: started the site simulator (HTTP 18080, room events 8082, remote control 18083, control API 18090)"

if [ -z "${DISPLAY:-}" ]; then
  Xvfb :77 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=:77
  sleep 1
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
  echo "run: KavroTVPlus is not built; the simulator runs until Ctrl-C"
  wait
fi
