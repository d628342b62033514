#!/usr/bin/env bash
# Installs, builds, and starts what the project has so far.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh build/main

pids=()
stop() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap stop EXIT INT TERM

if [ -f site-sim/main.js ]; then
  node site-sim/main.js &
  pids+=($!)
  echo "run: started the site simulator (site-sim/main.js) on its default ports"
fi
echo "run: built the program folder at build/main/dist; the programs themselves are not built yet"
echo "run: press Ctrl-C to stop"
wait
