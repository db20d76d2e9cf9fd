#!/usr/bin/env bash
# Times mervik against GNU touch and against the floor (one utimensat per file) on N empty files,
# on the disk and on tmpfs, and prints medians, ratios, system calls per file and peak memory.
# See bench/README.md for what is measured and how to read the figures.
#
#   bench/run-bench.sh [--sizes "1000 10000 100000"] [--runs 9] [--disk DIR] [--tmpfs DIR]
#                      [--mervik PATH] [--cases REGEX] [--no-strace] [--no-memory]
#
# The program is taken from build-bench/ (configured and built in Release here when missing)
# unless --mervik names another one.
set -euo pipefail

bench_dir=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$bench_dir")

sizes="1000 10000 100000"
runs=9
disk_base=/var/tmp
tmpfs_base=/dev/shm
mervik=""
with_strace=1
with_memory=1
one_file_runs=200
only=""

while [ $# -gt 0 ]; do
  case "$1" in
  --sizes) sizes=$2; shift 2 ;;
  --runs) runs=$2; shift 2 ;;
  --disk) disk_base=$2; shift 2 ;;
  --tmpfs) tmpfs_base=$2; shift 2 ;;
  --mervik) mervik=$2; shift 2 ;;
  --cases) only=$2; shift 2 ;;
  --no-strace) with_strace=0; shift ;;
  --no-memory) with_memory=0; shift ;;
  *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

for tool in cc find touch; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ $with_strace -eq 0 ] || command -v strace >/dev/null ||
  { echo "missing: strace (apt-get install strace), or pass --no-strace" >&2; exit 2; }
[ $with_memory -eq 0 ] || [ -x /usr/bin/time ] ||
  { echo "missing: /usr/bin/time (apt-get install time), or pass --no-memory" >&2; exit 2; }

if [ -z "$mervik" ]; then
  build="$repo/build-bench"
  if [ ! -x "$build/mervik" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --target mervik -j"$(nproc)" >/dev/null
  fi
  mervik="$build/mervik"
fi
mervik=$(cd "$(dirname "$mervik")" && pwd)/$(basename "$mervik")

work_dirs=()
cleanup() {
  for dir in "${work_dirs[@]}"; do rm -rf "$dir"; done
}
trap cleanup EXIT

# The floor and the program of the required calls are built once, with the system's C compiler.
tools=$(mktemp -d "$disk_base/mervik-bench-tools.XXXXXX")
work_dirs+=("$tools")
floor="$tools/floor"
cc -O2 -o "$floor" "$bench_dir/floor.c"
required="$tools/required"
cc -O2 -o "$required" "$bench_dir/required.c"

# The new stamp, as each tool spells it: 2000-01-01 12:00:00 local time.
touch_date="2000-01-01 12:00:00"
floor_seconds=$(date -d "$touch_date" +%s)

# Each case: a label, the folder it runs in ("sub" or "top"), then the command. The folder "sub"
# holds the N files; "top" is its parent, where "SUB/*.*" names it in upper case.
cases=(
  "floor|sub|$floor . $floor_seconds"
  "required|sub|$required . $floor_seconds"
  "touch|sub|find . -maxdepth 1 -type f -exec touch -m -d \"$touch_date\" {} +"
  "/s *.*|sub|$mervik /s *.*"
  "/t /d *.*|sub|$mervik /t:12:00:00 /d:01/01/2000 *.*"
  "/t *.*|sub|$mervik /t:12:00:00 *.*"
  "/s SUB/*.*|top|$mervik /s SUB/*.*"
  "/t /d SUB/*.*|top|$mervik /t:12:00:00 /d:01/01/2000 SUB/*.*"
  "/t SUB/*.*|top|$mervik /t:12:00:00 SUB/*.*"
  "/s @list|sub|$mervik /s @../list.txt"
  "/t /d @list|sub|$mervik /t:12:00:00 /d:01/01/2000 @../list.txt"
  "/t @list|sub|$mervik /t:12:00:00 @../list.txt"
)

# --cases keeps the floor, touch and the mervik cases whose label matches (an extended regex).
if [ -n "$only" ]; then
  kept=()
  for entry in "${cases[@]}"; do
    label=${entry%%|*}
    case "$label" in floor | required | touch) kept+=("$entry"); continue ;; esac
    if grep -qE -- "$only" <<<"$label"; then kept+=("$entry"); fi
  done
  cases=("${kept[@]}")
fi

label_of() { printf '%s' "${1%%|*}"; }
place_of() { local rest=${1#*|}; printf '%s' "${rest%%|*}"; }
command_of() { local rest=${1#*|}; printf '%s' "${rest#*|}"; }

# Runs one case in its folder with the report thrown away; set -f keeps "*.*" away from the shell.
run_case() {
  local top=$1 entry=$2 place command
  place=$(place_of "$entry")
  command=$(command_of "$entry")
  local dir="$top"
  [ "$place" = sub ] && dir="$top/sub"
  (cd "$dir" && set -f && eval "exec $command") >/dev/null 2>&1
}

now_us() { local t=$EPOCHREALTIME; printf '%s' "${t/./}"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Makes N empty files with lower-case names in TOP/sub, and the list file TOP/list.txt of them.
make_files() {
  local top=$1 count=$2
  mkdir -p "$top/sub"
  seq -f 'f%07g.txt' 1 "$count" >"$top/list.txt"
  (cd "$top/sub" && xargs touch <"$top/list.txt")
}

# Every mervik case must report each file once; a run that stamps nothing is fast and wrong.
check_reports() {
  local top=$1 count=$2 entry label lines
  for entry in "${cases[@]}"; do
    label=$(label_of "$entry")
    case "$label" in floor | required | touch) continue ;; esac
    local place command dir
    place=$(place_of "$entry")
    command=$(command_of "$entry")
    dir="$top"
    [ "$place" = sub ] && dir="$top/sub"
    lines=$( (cd "$dir" && set -f && eval "$command") | grep -cE '^[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}  ' || true)
    if [ "$lines" != "$count" ]; then
      echo "error: $label reported $lines of $count files" >&2
      exit 1
    fi
  done
}

# Counts the system calls of one case under strace into OUT; prints the calls per file.
syscalls_per_file() {
  local top=$1 count=$2 entry=$3 out=$4 place command dir
  place=$(place_of "$entry")
  command=$(command_of "$entry")
  dir="$top"
  [ "$place" = sub ] && dir="$top/sub"
  (cd "$dir" && set -f && eval "exec strace -f -c -o \"$out\" $command") >/dev/null 2>&1
  awk -v n="$count" '$NF == "total" { printf "%.2f", $4 / n }' "$out"
}

# The calls counted in OUT, per file, busiest first: "openat 1.00 flock 1.00 ...".
syscall_detail() {
  awk -v n="$1" 'NR > 2 && $1 !~ /^-/ && $NF != "total" && $4 / n >= 0.01 {
      printf "%s %.2f  ", $NF, $4 / n } END { print "" }' "$2"
}

peak_kib() {
  local top=$1 entry=$2 place command dir
  place=$(place_of "$entry")
  command=$(command_of "$entry")
  dir="$top"
  [ "$place" = sub ] && dir="$top/sub"
  (cd "$dir" && set -f && eval "exec /usr/bin/time -v -o \"$tools/time.txt\" $command") >/dev/null 2>&1
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$tools/time.txt"
}

fs_type() { df --output=fstype "$1" | tail -1; }

echo "mervik: $mervik"
echo "cpu:    $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo) ($(nproc) threads)"
echo "kernel: $(uname -sr)"
echo "runs:   $runs per case, interleaved; medians reported"
echo

declare -A median_us
declare -A spread
declare -A peak
for base in "$disk_base" "$tmpfs_base"; do
  fs=$(fs_type "$base")
  for count in $sizes; do
    top=$(mktemp -d "$base/mervik-bench.XXXXXX")
    work_dirs+=("$top")
    make_files "$top" "$count"
    # A listing of a folder changed moments ago is read again at each lookup until the folder
    # has been left alone for two seconds (bench/README.md); the runs measure the steady state.
    sleep 3
    check_reports "$top" "$count"
    declare -A samples=()
    # One round unmeasured, to warm the caches, then the rounds: every case once per round, so
    # that a slow moment of the machine falls on all of them alike, each round starting one case
    # later. Before each case the file system writes back what the previous one changed, so no
    # case pays for another's stamps.
    for round in $(seq 0 "$runs"); do
      for ((i = 0; i < ${#cases[@]}; ++i)); do
        entry=${cases[$(((i + round) % ${#cases[@]}))]}
        sync -f "$top"
        start=$(now_us)
        run_case "$top" "$entry"
        end=$(now_us)
        [ "$round" -eq 0 ] || samples[$(label_of "$entry")]+="$((end - start)) "
      done
    done
    echo "== $fs ($base), N = $count"
    printf '%-18s %10s %7s %8s %7s %7s' case "median ms" spread "us/file" "/floor" "/touch"
    [ $with_strace -eq 0 ] || printf ' %9s' calls/file
    [ $with_memory -eq 0 ] || printf ' %9s' "peak KiB"
    echo
    for entry in "${cases[@]}"; do
      label=$(label_of "$entry")
      median_us["$fs $count $label"]=$(tr ' ' '\n' <<<"${samples[$label]}" | grep . | median)
      spread["$fs $count $label"]=$(tr ' ' '\n' <<<"${samples[$label]}" | grep . | sort -n |
        awk '{ v[NR] = $1 } END { print v[NR] - v[1] }')
    done
    for index in "${!cases[@]}"; do
      entry=${cases[$index]}
      label=$(label_of "$entry")
      m=${median_us["$fs $count $label"]}
      f=${median_us["$fs $count floor"]}
      t=${median_us["$fs $count touch"]}
      printf '%-18s %10.1f %6.0f%% %8.2f %7.2f %7.2f' "$label" "$(bc -l <<<"$m / 1000")" \
        "$(bc -l <<<"100 * ${spread["$fs $count $label"]} / $m")" "$(bc -l <<<"$m / $count")" \
        "$(bc -l <<<"$m / $f")" "$(bc -l <<<"$m / $t")"
      [ $with_strace -eq 0 ] ||
        printf ' %9s' "$(syscalls_per_file "$top" "$count" "$entry" "$tools/strace-$index.txt")"
      if [ $with_memory -eq 1 ]; then
        peak["$fs $count $label"]=$(peak_kib "$top" "$entry")
        printf ' %9s' "${peak["$fs $count $label"]}"
      fi
      echo
    done
    if [ $with_strace -eq 1 ]; then
      for index in "${!cases[@]}"; do
        label=$(label_of "${cases[$index]}")
        printf '  calls per file, %-14s %s\n' "$label:" \
          "$(syscall_detail "$count" "$tools/strace-$index.txt")"
      done
    fi
    echo
    rm -rf "$top"
  done
done

# One file: the whole cost of a run, start-up included, against touch on the same file.
one=$(mktemp -d "$disk_base/mervik-bench-one.XXXXXX")
work_dirs+=("$one")
: >"$one/one.txt"
mervik_one=()
touch_one=()
for round in $(seq 0 "$one_file_runs"); do
  start=$(now_us)
  (cd "$one" && exec "$mervik" /t:12:00:00 /d:01/01/2000 ONE.TXT) >/dev/null 2>&1
  middle=$(now_us)
  (cd "$one" && exec touch -m -d "$touch_date" one.txt) >/dev/null 2>&1
  end=$(now_us)
  [ "$round" -eq 0 ] && continue
  mervik_one+=($((middle - start)))
  touch_one+=($((end - middle)))
done
one_mervik=$(printf '%s\n' "${mervik_one[@]}" | median)
one_touch=$(printf '%s\n' "${touch_one[@]}" | median)
echo "== one file ($(fs_type "$disk_base")), $one_file_runs runs, whole process"
printf '%-18s %10s us\n' "mervik /t /d" "$one_mervik" "touch -m -d" "$one_touch"
printf '%-18s %10.2f\n' "mervik/touch" "$(bc -l <<<"$one_mervik / $one_touch")"
echo

# The targets, judged on the largest size on each file system.
largest=$(tr ' ' '\n' <<<"$sizes" | sort -n | tail -1)
smallest=$(tr ' ' '\n' <<<"$sizes" | sort -n | head -1)
# A target whose figures were not measured (--cases) is left out.
verdict() {
  case "$2" in *"?"*) return ;; esac
  if [ "$(bc -l <<<"$2")" -eq 1 ]; then echo "holds  $1"; else echo "FAILS  $1"; fi
}
ratio() {
  local a=${median_us["$1"]:-} b=${median_us["$2"]:-}
  if [ -z "$a" ] || [ -z "$b" ]; then echo "?"; else bc -l <<<"$a / $b"; fi
}
per_file() {
  local a=${median_us["$1 $2 $3"]:-}
  if [ -z "$a" ]; then echo "?"; else bc -l <<<"$a / $2"; fi
}
fixed() { case "$1" in *"?"*) echo "?" ;; *) printf %.2f "$1" ;; esac; }
echo "== targets at N = $largest"
for base in "$disk_base" "$tmpfs_base"; do
  fs=$(fs_type "$base")
  k="$fs $largest"
  r=$(ratio "$k /s *.*" "$k floor"); verdict "$fs: /s *.* = $(fixed "$r") x floor (<= 2.0)" "$r <= 2.0"
  r=$(ratio "$k /s *.*" "$k touch"); verdict "$fs: /s *.* = $(fixed "$r") x touch (<= 1.0)" "$r <= 1.0"
  r=$(ratio "$k /t *.*" "$k floor"); verdict "$fs: /t *.* = $(fixed "$r") x floor (<= 3.5)" "$r <= 3.5"
  for mode in "/s" "/t /d" "/t"; do
    for form in "SUB/*.*" "@list"; do
      r=$(ratio "$k $mode $form" "$k $mode *.*")
      verdict "$fs: $mode $form = $(fixed "$r") x $mode *.* (<= 1.10)" "$r <= 1.10"
    done
  done
  if [ "$largest" != "$smallest" ]; then
    for mode in "/s" "/t /d" "/t"; do
      for form in "*.*" "SUB/*.*" "@list"; do
        big=$(per_file "$fs" "$largest" "$mode $form")
        small=$(per_file "$fs" "$smallest" "$mode $form")
        r="?"
        [ "$big" = "?" ] || [ "$small" = "?" ] || r=$(bc -l <<<"$big / $small")
        verdict "$fs: $mode $form per file at $largest = $(fixed "$r") x at $smallest (flat: <= 1.25)" "$r <= 1.25"
      done
    done
  fi
done
if [ $with_memory -eq 1 ]; then
  for base in "$disk_base" "$tmpfs_base"; do
    fs=$(fs_type "$base")
    most=0
    for entry in "${cases[@]}"; do
      label=$(label_of "$entry")
      case "$label" in floor | required | touch) continue ;; esac
      kib=${peak["$fs $largest $label"]:-0}
      [ "$kib" -gt "$most" ] && most=$kib
    done
    verdict "$fs: peak memory of mervik = $most KiB (< 16384)" "$most < 16384"
  done
fi
r=$(bc -l <<<"$one_mervik / $one_touch")
verdict "one file: mervik = $(fixed "$r") x touch (<= 1.0)" "$r <= 1.0"
