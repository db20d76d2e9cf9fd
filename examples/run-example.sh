#!/usr/bin/env bash
# Stamps a small sample release: two sources by wildcard and the files named in a list file, all
# with the same date and time. The samples live in a fresh temporary folder.
#
#   examples/run-example.sh [BUILD_DIR]     default: the repository's build/
set -euo pipefail
build_dir=${1:-$(dirname "$0")/../build}
program=$(cd "$build_dir" && pwd)/mervik
if [ ! -x "$program" ]; then
  echo "run-example.sh: no program at $program: build it first (cmake --build $build_dir)" >&2
  exit 1
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"

printf 'int main() { return 0; }\n' > proj1.cpp
printf 'int helper() { return 1; }\n' > proj2.cpp
printf '#pragma once\n' > proj.h
printf 'Read me first.\n' > readme.1st
printf 'old notes\n' > notes.old
# A line that is only a comment counts as an empty name ("Could not find: "), so the comments
# stand behind the names.
cat > miscfils <<'LIST'
proj.h            ; the release's files that the wildcard does not cover
readme.1st        ; shipped beside the program
notes.old         ; not shipped any more /X
LIST

echo "Before:"
ls -l --time-style='+%m/%d/%Y %H:%M:%S' proj1.cpp proj2.cpp proj.h readme.1st notes.old
echo
echo "\$ mervik /t:15:40:00 /d:10-22-94 \"proj*.cpp\" @miscfils"
"$program" /t:15:40:00 /d:10-22-94 "proj*.cpp" @miscfils
echo
echo "After:"
ls -l --time-style='+%m/%d/%Y %H:%M:%S' proj1.cpp proj2.cpp proj.h readme.1st notes.old
