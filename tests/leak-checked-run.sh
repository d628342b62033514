#!/usr/bin/env bash
# Runs a program (a test program's second process, for one of its phases) with its
# output shown, and once more when only LeakSanitizer's tracer crashed.
set -u
source "$(dirname "$0")/leak-tracer.sh"
output="$(mktemp /tmp/kavro-phase-XXXXXX)"
trap 'rm -f "$output"' EXIT
"$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
for again in 1 2; do
  [ "$status" != 0 ] && tracer_crashed "$output" || break
  echo "leak-checked-run: the leak checker itself crashed (no leak was reported); running once more"
  "$@" 2>&1 | tee "$output"
  status=${PIPESTATUS[0]}
done
exit "$status"
