#!/usr/bin/env bash
# Configures and builds one build folder:
#   scripts/build.sh <folder> [cmake options...] [--target <target>...]
# Without a target it builds everything, tests, benchmarks and fuzz targets included.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DIR="$1"; shift
options=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--target" ]; then targets+=(--target "$2"); shift 2; else options+=("$1"); shift; fi
done
JOBS="$(nproc)"
# New build folders use Ninja: it keeps every core busy across the many test
# programs' links where make's recursion idles, and its .ninja_log gives each
# step's time. A folder made by another generator keeps it (cmake ignores this then).
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S "$ROOT" -B "$DIR" "${options[@]}" >"$DIR.configure.log" 2>&1 || { cat "$DIR.configure.log"; exit 1; }
cmake --build "$DIR" -j"$JOBS" "${targets[@]}" >"$DIR.build.log" 2>&1 || { tail -n 80 "$DIR.build.log"; exit 1; }
echo "build: $DIR ready"
