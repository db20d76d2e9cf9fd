#!/usr/bin/env bash
# Runs inside the guest kernel, whose lease-break time it may shorten (never on a shared host): a
# run stopped while it holds a file's lease makes another program's open wait for the lease-break
# time, after which the kernel gives that program the file. Continued, the run must not leave its
# stamp on the file while the other program has it open: the file is held and tried again, and
# stamped if the other program lets go in time. The fault shim stops the run just before its stamp is
# written (MERVIK_STOP_AT), as a Ctrl-Z or a debugger could.
#
#   stopped-run.sh MERVIK FAIL_SHIM
set -euo pipefail
mervik=$1
shim=$2
echo 1 >/proc/sys/fs/lease-break-time
work=$(mktemp -d /tmp/stopped-run.XXXXXX)
cd "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Columns: how long the other program keeps the file after the run is continued (a long hold
# outlasts the run's fifteen attempts, 50 ms apart: the file is refused and keeps its own stamp;
# a short one is let go while the run tries again: the file is stamped then), the workers.
for row in "long 1" "long default" "short 1" "short default"; do
  read -r hold jobs <<<"$row"
  echo "case: $hold hold, workers $jobs"
  rm -f a.txt report
  echo x >a.txt
  touch -d '2001-01-01 00:00:00.123456789' a.txt
  own=$(stat -c %y a.txt)
  # The shim comes before a sanitizer's runtime, in a build with one.
  environment=(TZ=UTC0 LD_PRELOAD="$shim" MERVIK_STOP_AT=futimens:1
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0")
  [ "$jobs" = default ] || environment+=(MERVIK_JOBS="$jobs")
  env "${environment[@]}" "$mervik" /t:12:00:00 /d:10/22/1994 a.txt >report &
  run=$!
  for _ in $(seq 200); do
    [ "$(awk '{ print $3 }' "/proc/$run/stat")" = T ] && break
    sleep 0.05
  done
  [ "$(awk '{ print $3 }' "/proc/$run/stat")" = T ] || fail "the run did not stop at its stamp"
  # The other program's open waits for the lease-break time, then has the file.
  started=$(date +%s%N)
  exec 3<a.txt
  waited=$((($(date +%s%N) - started) / 1000000))
  echo "the other program's open waited $waited ms"
  [ "$waited" -ge 500 ] || fail "the open did not wait for the lease ($waited ms)"
  kill -CONT "$run"
  if [ "$hold" = long ]; then
    # While the other program has the file open, the file keeps its own stamp.
    for _ in $(seq 30); do
      now=$(stat -c %y a.txt)
      [ "$now" = "$own" ] || { fail "stamped under another program's open: $now"; break; }
      sleep 0.1
    done
  fi
  exec 3<&-
  wait "$run" || fail "the run ended with status $?"
  final=$(stat -c %y a.txt)
  if [ "$hold" = long ]; then
    grep -q '^Could not open: a\.txt$' report || fail "report: $(tail -1 report)"
    [ "$final" = "$own" ] || fail "the refused file carries $final"
  else
    grep -q '^10/22/1994 12:00:00  a\.txt$' report || fail "report: $(tail -1 report)"
    [ "$final" = "1994-10-22 12:00:00.000000000 +0000" ] || fail "stamp after the release: $final"
  fi
done
cd /
rm -rf "$work"
echo "stopped-run: $failures failures"
[ "$failures" -eq 0 ]
