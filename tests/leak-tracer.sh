# Sourced by the test runners. LeakSanitizer's own tracer sometimes crashes after a
# program's checks ran ("Tracer caught signal 11 ... LeakSanitizer has encountered a
# fatal error"): no leak check happened. tracer_crashed FILE tells that case from a
# leak report or a failure of the program's own, which are never run again.
tracer_crashed() {
  grep -q "LeakSanitizer has encountered a fatal error" "$1" &&
    ! grep -q "ERROR: LeakSanitizer: detected memory leaks" "$1" &&
    ! grep -q "^\[  FAILED  \]" "$1"
}
