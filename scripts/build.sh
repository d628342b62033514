#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh <folder> [cmake options...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DIR="$1"; shift
JOBS="$(nproc)"
# New build folders use Ninja: it keeps every core busy across the many test
# programs' links where make's recursion idles, and its .ninja_log gives each
# step's time. A folder made by another generator keeps it (cmake ignores this then).
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S "$ROOT" -B "$DIR" "$@" >"$DIR.configure.log" 2>&1 || { cat "$DIR.configure.log"; exit 1; }
cmake --build "$DIR" -j"$JOBS" >"$DIR.build.log" 2>&1 || { tail -n 80 "$DIR.build.log"; exit 1; }
echo "build: $DIR ready"
