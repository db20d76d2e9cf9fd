#!/usr/bin/env bash
# Runs the examples of a document against the built program and compares their output, the way
# cram tests do, so that an example that stops being true fails. With --messages, checks instead
# that every message the document quotes is one the program gives: its text stands in the
# program's sources, or in the output an example of the document expects (which the examples'
# test runs).
#
#   tests/docs/run-document-tests.sh markdown|roff DOCUMENT BUILD_DIR
#   tests/docs/run-document-tests.sh --messages markdown|roff DOCUMENT SOURCE_DIR
#
# The forms of an example are described in extract_examples.awk. Each test runs in a fresh
# temporary folder, in one bash with the build's mervik first on PATH, TZ=UTC0, the C.UTF-8 locale,
# no MERVIK_JOBS and standard input from /dev/null; standard error goes with standard output.
# A command that ends with a status other than 0 is followed by the line "[status]". An expected
# line that ends in " (re)" is an extended regular expression the whole line must match.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
checkMessages=0
if [ "${1:-}" = --messages ]; then
  checkMessages=1
  shift
fi
if [ $# -ne 3 ]; then
  echo "usage: $0 [--messages] markdown|roff DOCUMENT BUILD_DIR|SOURCE_DIR" >&2
  exit 2
fi
format=$1
document=$2
folder=$3

records=$(awk -v format="$format" -f "$here/extract_examples.awk" "$document")
if grep -q '^X ' <<<"$records"; then
  sed -n 's/^X //p' <<<"$records" >&2
  exit 1
fi

if [ "$checkMessages" -eq 1 ]; then
  # Every text in the program's own sources, the tests' left out. A message stands there at the
  # start of a string literal, or of a line in one.
  sources=$(find "$folder/front" "$folder/stamp" "$folder/support" "$folder/platform" \
    \( -name '*.cpp' -o -name '*.h' \) ! -name '*_test.cpp' -exec cat {} +)
  expected=$(sed -n 's/^E //p' <<<"$records")
  marked=$(sed -n 's/^M [^ ]* //p' <<<"$records")
  failures=0
  count=0
  while IFS= read -r record; do
    place=${record%% *}
    text=${record#* }
    count=$((count + 1))
    if ! grep -qF -e "\"$text" -e "\\n$text" <<<"$sources" &&
      ! grep -qF -- "$text" <<<"$expected"; then
      echo "$place: \"$text\" is in no source of the program and in no example's output" >&2
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^M //p' <<<"$records")
  # Bold text that reads like a message must be one of the marked ones.
  while IFS= read -r record; do
    place=${record%% *}
    text=${record#* }
    if ! grep -qxF -- "$text" <<<"$marked"; then
      echo "$place: \"$text\" looks like a message: mark it (.\\\" message) or word it otherwise" >&2
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^Q //p' <<<"$records")
  if [ "$count" -eq 0 ]; then
    echo "$document: no message is marked" >&2
    exit 1
  fi
  [ "$failures" -eq 0 ] || exit 1
  echo "$count messages of $document checked"
  exit 0
fi

program_folder=$(cd "$folder" && pwd)
if [ ! -x "$program_folder/mervik" ]; then
  echo "no program at $program_folder/mervik" >&2
  exit 1
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mervik-doc.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
marker="@@ document test chunk @@"

failures=0
tests=0
test_place=
script=
declare -a expected_lines=()
declare -a chunk_commands=()
declare -a chunk_places=()

# Runs the script of one test and compares each chunk's output with the lines expected of it.
run_test() {
  [ -n "$test_place" ] || return 0
  tests=$((tests + 1))
  local work="$scratch/test$tests"
  mkdir "$work"
  printf '%s' "$script" >"$work.sh"
  (cd "$work" && env -u MERVIK_JOBS PATH="$program_folder:$PATH" TZ=UTC0 LC_ALL=C.UTF-8 \
    HOME="$work" bash "$work.sh" </dev/null >"$work.out" 2>&1) || true
  local chunks=${#chunk_commands[@]}
  local index=0 actual line want got
  # The output of each chunk: what the run printed between its marker and the next.
  declare -a actual_chunks=()
  local current=-1
  while IFS= read -r line || [ -n "$line" ]; do
    if [ "$line" = "$marker" ]; then
      current=$((current + 1))
      actual_chunks[current]=
      continue
    fi
    [ "$current" -ge 0 ] || continue
    actual_chunks[current]+="$line"$'\n'
  done <"$work.out"
  for ((index = 0; index < chunks; ++index)); do
    actual=${actual_chunks[index]-}
    local want_text=${expected_lines[index]-}
    if ! matches "$want_text" "$actual"; then
      failures=$((failures + 1))
      {
        echo "FAILED ${chunk_places[index]} (test of $test_place)"
        echo "  command:"
        sed 's/^/    /' <<<"${chunk_commands[index]}"
        echo "  expected:"
        printf '%s' "$want_text" | sed 's/^/    | /'
        echo "  got:"
        printf '%s' "$actual" | sed 's/^/    | /'
      } >&2
      if [ "$index" -ge "${#actual_chunks[@]}" ]; then
        echo "  (the test's shell stopped before this command)" >&2
      fi
    fi
  done
}

# True when every line matches: equal, or for an expected line ending in " (re)" the regular
# expression before it matches the whole line.
matches() {
  local want=$1 got=$2
  [ "$want" = "$got" ] && return 0
  local -a want_lines got_lines
  mapfile -t want_lines <<<"${want%$'\n'}"
  mapfile -t got_lines <<<"${got%$'\n'}"
  [ -n "$want" ] || want_lines=()
  [ -n "$got" ] || got_lines=()
  [ "${#want_lines[@]}" -eq "${#got_lines[@]}" ] || return 1
  local i pattern
  for ((i = 0; i < ${#want_lines[@]}; ++i)); do
    [ "${want_lines[i]}" = "${got_lines[i]}" ] && continue
    case ${want_lines[i]} in
    *' (re)')
      pattern=${want_lines[i]% (re)}
      [[ ${got_lines[i]} =~ ^($pattern)$ ]] || return 1
      ;;
    *) return 1 ;;
    esac
  done
}

# The status line after a command that failed, in cram's form.
status_check='__status=$?; [ "$__status" -eq 0 ] || echo "[$__status]"'
chunk=-1
while IFS= read -r record; do
  kind=${record:0:1}
  text=${record:2}
  case $kind in
  T)
    [ "$chunk" -lt 0 ] || script+=$'\n'"$status_check"$'\n'
    run_test
    test_place=$text
    script=""
    expected_lines=()
    chunk_commands=()
    chunk_places=()
    chunk=-1
    ;;
  C)
    [ "$chunk" -lt 0 ] || script+=$'\n'"$status_check"$'\n'
    chunk=$((chunk + 1))
    script+="echo '$marker'"$'\n'"$text"
    chunk_commands[chunk]=$text
    chunk_places[chunk]="command $((chunk + 1))"
    expected_lines[chunk]=
    ;;
  K)
    script+=$'\n'"$text"
    chunk_commands[chunk]+=$'\n'"$text"
    ;;
  E)
    expected_lines[chunk]+="$text"$'\n'
    ;;
  esac
done <<<"$records"
[ "$chunk" -lt 0 ] || script+=$'\n'"$status_check"$'\n'
run_test

if [ "$tests" -eq 0 ]; then
  echo "$document: no example is marked as a test" >&2
  exit 1
fi
if [ "$failures" -ne 0 ]; then
  echo "$failures of the examples of $document do not give what it shows" >&2
  exit 1
fi
echo "$tests tests of $document pass"
