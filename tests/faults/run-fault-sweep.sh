#!/usr/bin/env bash
# The full fault-injection sweep on the real binary: every call of every function the project's
# shim covers failed once (one case per call), every call of each failed at once, random failures
# at several probabilities and seeds, and libfiu's random failures of posix/io/* (Debian package
# fiu-utils). Three command lines each: /t: with /d:, /m:, and /t: alone. All of it twice: on a
# folder of ten files, which a run stamps on its own thread, and on one whose wildcard matches 40,
# which starts the run's workers. Builds first.
#
#   tests/faults/run-fault-sweep.sh [SWEEP_OPTION...]    default: everything, 20 seeds
#
# Options are mervik_fault_sweep's: --modes, --points, --every, --random P,..., --fiu P,...,
# --seeds N, --matches N,... Environment: MERVIK_BUILD (default build-rel); MERVIK_JOBS reaches
# the program (unset: its default number of workers).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${MERVIK_BUILD:-build-rel}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target mervik mervik_fault_sweep
echo "Fault sweep on $build/mervik: a few minutes; a line starts each kind of case"
"$build/tests/faults/mervik_fault_sweep" "$@"
