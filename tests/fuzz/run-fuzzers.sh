#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs each one for a bounded
# time, starting from the seed corpus kept in tests/fuzz/corpus/<target>/.
#
#   tests/fuzz/run-fuzzers.sh [SECONDS_PER_TARGET [TARGET...]]    default: 30 s, every target
#
# Environment: MERVIK_FUZZ_BUILD (default build-fuzz). New inputs the fuzzer finds are kept in
# <build>/fuzz-corpus/<target>/, never in the repository; a failing input is saved as
# <build>/fuzz-artifacts/<target>-crash-... and the script exits 1 after running every target.
# Replay one input with: <build>/tests/fuzz/fuzz_<target> <file>
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-30}
shift || true
build=${MERVIK_FUZZ_BUILD:-build-fuzz}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(time_date switch_parser list_file wildcard host_path specification)

# Longest input per target: room for long paths and list files of several read buffers, small
# enough that each run tries many inputs.
declare -A max_len=([time_date]=64 [switch_parser]=4096 [list_file]=16384 [wildcard]=512
                    [host_path]=4096 [specification]=8192)

CC=clang CXX=clang++ cmake -S . -B "$build" -DMERVIK_FUZZ=ON -DMERVIK_WERROR=ON >/dev/null
cmake --build "$build" --target mervik_fuzzers -j"$(nproc)"

failed=()
for target in "${targets[@]}"; do
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts"
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  echo "fuzz_$target: ${seconds} s"
  if "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="${max_len[$target]:-4096}" \
      -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -dict="tests/fuzz/$target.dict" \
      -artifact_prefix="$artifacts/$target-" "$corpus" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$log" | sed 's/^/  /'
  else
    failed+=("$target")
    tail -n 40 "$log"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/fuzz-artifacts)"
  exit 1
fi
echo "fuzzing: no fault in ${#targets[@]} targets, ${seconds} s each"
