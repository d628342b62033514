#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh <folder> [cmake options...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DIR="$1"; shift
JOBS="$(nproc)"
cmake -S "$ROOT" -B "$DIR" "$@" >"$DIR.configure.log" 2>&1 || { cat "$DIR.configure.log"; exit 1; }
cmake --build "$DIR" -j"$JOBS" >"$DIR.build.log" 2>&1 || { tail -n 80 "$DIR.build.log"; exit 1; }
echo "build: $DIR ready"
