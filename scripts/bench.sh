#!/usr/bin/env bash
# Builds the programs and the benchmarks in build-bench/ (release) and runs every
# bench_* program. Each prints its own speeds and its ratio against a reference tool
# of the same run. JOBS sets the build's parallel jobs (all cores by default).
# Benchmarks named as arguments (`scripts/bench.sh windowcapture`) are the only ones
# built and run, with what they depend on.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
# A folder of its own, outside build/: a build configured there (cmake -B build)
# keeps its own benchmarks in build/bench, whose test list this build would replace.
DIR="build-bench"
JOBS="${JOBS:-$(nproc)}"

# The references (obs-studio, node's socket.io, nginx, ffmpeg...) come with the
# project's packages; setup only checks when everything is there.
bash scripts/setup.sh

mkdir -p "$DIR"
cmake -S . -B "$DIR" -DCMAKE_BUILD_TYPE=Release -DKAVRO_LIBS_ONLY=OFF -DKAVRO_BENCH=ON \
  >"$DIR/configure.log" 2>&1 || { cat "$DIR/configure.log"; exit 1; }
targets=$(cmake --build "$DIR" --target help | grep -o 'bench_[A-Za-z0-9_]*' | sort -u)
[ -n "$targets" ] || { echo "bench: no bench_* targets"; exit 1; }
# shellcheck disable=SC2206  # target names hold no spaces
build=(kavro_install_list $targets)
if [ $# -gt 0 ]; then
  all="$targets"
  targets=""
  for name in "$@"; do
    name="bench_${name#bench_}"
    grep -qx "$name" <<<"$all" || { echo "bench: no target $name"; exit 1; }
    targets="$targets $name"
  done
  # shellcheck disable=SC2206
  build=($targets)
fi
# The whole program folder (programs, skins, modules) unless benchmarks were named,
# then the benchmarks.
cmake --build "$DIR" -j"$JOBS" --target "${build[@]}" >"$DIR/build.log" 2>&1 \
  || { tail -n 80 "$DIR/build.log"; exit 1; }

status=0
for target in $targets; do
  program="$DIR/bench/$target"
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  # Those with windows get an X display of their own.
  bash tests/with-display.sh "$program" || { echo "$(basename "$program") failed"; status=1; }
done
exit $status
