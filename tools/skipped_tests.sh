#!/bin/sh
# Lists the tests of the last ctest run in a build directory that skipped
# themselves, one a line with the reason each gave (most often a tool
# that is not installed), so that the end of make test shows what did
# not run: tools/skipped_tests.sh BUILD_DIR. The reasons are read from
# ctest's log of every test's output, Testing/Temporary/LastTest.log,
# where GoogleTest writes a skip as
#
#   /path/to/test.cc:123: Skipped
#   mandoc is not installed
#   [  SKIPPED ] ManualPage.MandocLintReportsNothing (0 ms)
#
# Prints nothing when no test was skipped; exits 0 but for a missing log.
set -eu
log="${1:?usage: tools/skipped_tests.sh BUILD_DIR}/Testing/Temporary/LastTest.log"
if [ ! -f "$log" ]; then
  echo "tools/skipped_tests.sh: no $log: ctest has not run there" >&2
  exit 1
fi
awk -v dir="$1" '
  # The reason: the lines after "FILE:LINE: Skipped", up to the
  # "[  SKIPPED ]" line that names the test.
  /^[^ ].*:[0-9]+: Skipped$/ { in_reason = 1; reason = ""; next }
  in_reason && /^\[  SKIPPED \] [^ ]+ \(/ {
    lines[++n] = "  " $4 ": " (reason == "" ? "(no reason given)" : reason)
    in_reason = 0
    next
  }
  in_reason { reason = reason == "" ? $0 : reason "; " $0 }
  END {
    if (n == 0) exit 0
    printf "%s: %d test%s skipped, not run:\n", dir, n, n == 1 ? "" : "s"
    for (i = 1; i <= n; i++) print lines[i] | "LC_ALL=C sort"
  }
' "$log"
