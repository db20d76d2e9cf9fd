#!/usr/bin/env bash
# The heavy reliability figures on the real binary, each with its checks: a folder of 100,000
# files, 100,000 arguments, a list file of a million lines, rounds of concurrent runs, and paths
# thousands of folders deep. Builds first. Under a minute at the default number of workers, far
# longer with MERVIK_JOBS=1; the lower-case runs keep the smaller counts they had when such
# names were slow to find (see docs/reliability.md).
#
#   tests/reliability/run-heavy.sh [quick]    quick: the counts at a tenth of their size
#
# Environment: MERVIK_BUILD (default build-rel); MERVIK_JOBS reaches every run of the program
# (unset: its default number of workers).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${MERVIK_BUILD:-build-rel}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target mervik mervik_heavy
heavy="$build/tests/reliability/mervik_heavy"

scale=1
[ "${1:-}" = quick ] && scale=10

failed=0
run() {
  "$heavy" "$@" || failed=1
}
run folder $((100000 / scale))
run arguments $((100000 / scale)) upper
run arguments $((5000 / scale)) lower
run list $((1000000 / scale)) upper
run list $((10000 / scale)) lower
run concurrent $((20 / scale + 1)) 2 1000
run concurrent $((20 / scale + 1)) 8 1000
# Deep paths cost next to nothing: always past PATH_MAX.
run deep 2000 8
run deep 100 255
exit $failed
