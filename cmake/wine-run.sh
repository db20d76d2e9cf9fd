#!/bin/sh
# Runs a Windows program of the cross build under wine:
#   wine-run.sh PREFIX PROGRAM [ARGUMENTS...]    run it in the wine prefix PREFIX
#   wine-run.sh PREFIX --stop                    end the prefix's wineserver now
#
# Every test case is a process of its own, and a cold start of wine (its server and the system's
# services) costs half a second or more. So the first run creates the prefix and starts one
# persistent wineserver and the services, with their output sent nowhere: a service started by a
# test would hold that test's output pipes open, and CTest would wait for it. The server ends by
# itself five minutes after the last program.
set -eu

prefix=$1
shift
export WINEPREFIX="$prefix"
# Debian's wine makes the wineserver's folder under $TMPDIR and leaves it there when the server
# ends; beside the prefix, it goes with the build instead of staying in /tmp.
export TMPDIR="$prefix-tmp"
mkdir -p "$TMPDIR"
export WINEDEBUG=-all
# Without the .NET and HTML engines wine does not try to install them when it creates a prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

find_wine() {
  for candidate in "$@"; do
    if [ -x "$candidate" ]; then
      echo "$candidate"
      return 0
    fi
    if command -v "$candidate" >/dev/null 2>&1; then
      command -v "$candidate"
      return 0
    fi
  done
  echo "wine-run.sh: wine is not installed (apt-get install wine wine64)" >&2
  return 1
}

wine=$(find_wine /usr/lib/wine/wine64 wine64 wine)
wineserver=$(find_wine /usr/lib/wine/wineserver wineserver)

if [ "${1:-}" = "--stop" ]; then
  "$wineserver" -k 2>/dev/null || true
  exit 0
fi

mkdir -p "$prefix"
(
  flock 9
  if ! "$wineserver" -k0 2>/dev/null; then
    # The lock is not handed down: the server and the services would hold it for their lifetime.
    "$wineserver" -p300 </dev/null >/dev/null 2>&1 9>&- || true
    "$wine" wineboot </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$prefix.lock"

exec "$wine" "$@"
