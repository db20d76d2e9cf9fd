#!/usr/bin/env bash
# Times mervik against GNU touch, against the floor (one utimensat per file) and against the
# calls its rules demand (on one thread and on eight), on N empty files, on the disk and on
# tmpfs, with the default number of workers and with MERVIK_JOBS=1, and prints medians, ratios,
# system calls per file and peak memory. Further parts: a sweep of MERVIK_JOBS, locked files,
# a FUSE file system (bindfs), file server shares (sshfs, directly and behind a delaying relay,
# and bindfs), one-file and ten-file runs, a list of a million lines, and the time zone taken
# from the machine (TZ unset) against TZ=UTC. See bench/README.md for what is measured and how
# to read the figures.
#
#   bench/run-bench.sh [--parts "main sweep locked fuse share small million zone"]
#                      [--sizes "1000 10000 100000"]
#                      [--runs 9] [--disk DIR] [--tmpfs DIR] [--mervik PATH] [--cases REGEX]
#                      [--no-strace] [--no-memory] [--sweep-jobs "1 2 4 8 12 15"]
#                      [--sweep-size 100000] [--fuse-size 20000] [--small-runs 200]
#                      [--million-layout "repeated folders"] [--zone-size 100000] [--locked-runs 3]
#                      [--baseline PATH] [--share-mounts "sshfs relay bindfs"] [--share-size 20000]
#                      [--share-relay-size 1000] [--share-delays "1 5"] [--share-jobs "1 64"]
#                      [--share-runs 3]
#
# --baseline names another build of the program (today's, say) that the locked, main and share
# parts run side by side with this one, as "today".
# The program is taken from build-bench/ (configured and built in Release here when missing)
# unless --mervik names another one.
set -euo pipefail

bench_dir=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$bench_dir")

parts="main sweep locked fuse share small million zone"
sizes="1000 10000 100000"
runs=9
disk_base=/var/tmp
tmpfs_base=/dev/shm
mervik=""
with_strace=1
with_memory=1
only=""
sweep_jobs="1 2 4 8 12 15"
sweep_size=100000
fuse_size=20000
small_runs=200
million_layouts="repeated folders"
zone_size=100000
locked_runs=3
baseline=""
share_mounts="sshfs relay bindfs"
share_size=20000
share_relay_size=1000
share_delays="1 5"
share_jobs="1 64"
share_runs=3

while [ $# -gt 0 ]; do
  case "$1" in
  --parts) parts=$2; shift 2 ;;
  --sizes) sizes=$2; shift 2 ;;
  --runs) runs=$2; shift 2 ;;
  --disk) disk_base=$2; shift 2 ;;
  --tmpfs) tmpfs_base=$2; shift 2 ;;
  --mervik) mervik=$2; shift 2 ;;
  --cases) only=$2; shift 2 ;;
  --no-strace) with_strace=0; shift ;;
  --no-memory) with_memory=0; shift ;;
  --sweep-jobs) sweep_jobs=$2; shift 2 ;;
  --sweep-size) sweep_size=$2; shift 2 ;;
  --fuse-size) fuse_size=$2; shift 2 ;;
  --small-runs) small_runs=$2; shift 2 ;;
  --million-layout) million_layouts=$2; shift 2 ;;
  --zone-size) zone_size=$2; shift 2 ;;
  --locked-runs) locked_runs=$2; shift 2 ;;
  --baseline) baseline=$2; shift 2 ;;
  --share-mounts) share_mounts=$2; shift 2 ;;
  --share-size) share_size=$2; shift 2 ;;
  --share-relay-size) share_relay_size=$2; shift 2 ;;
  --share-delays) share_delays=$2; shift 2 ;;
  --share-jobs) share_jobs=$2; shift 2 ;;
  --share-runs) share_runs=$2; shift 2 ;;
  *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

wants() { grep -qw -- "$1" <<<"$parts"; }

for tool in cc find touch flock bc; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ $with_strace -eq 0 ] || command -v strace >/dev/null ||
  { echo "missing: strace (apt-get install strace), or pass --no-strace" >&2; exit 2; }
{ [ $with_memory -eq 0 ] && ! wants million; } || [ -x /usr/bin/time ] ||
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
if [ -n "$baseline" ]; then
  [ -x "$baseline" ] || { echo "not a program: $baseline" >&2; exit 2; }
  baseline=$(cd "$(dirname "$baseline")" && pwd)/$(basename "$baseline")
fi

# The default number of workers is what the program picks itself; a MERVIK_JOBS of the caller's
# would turn every "default" case into something else.
unset MERVIK_JOBS

work_dirs=()
mounts=()
helpers=()
cleanup() {
  local pid mount dir
  # A mount is taken down before its folders are removed, so that nothing is removed through it,
  # and before the sshd and the relays it talks to.
  for mount in "${mounts[@]}"; do
    fusermount -u "$mount" 2>/dev/null || umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
  done
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${helpers[@]}"; do wait "$pid" 2>/dev/null || true; done
  for dir in "${work_dirs[@]}"; do rm -rf "$dir"; done
}
trap cleanup EXIT

# The floor and the program of the required calls are built once, with the system's C compiler.
tools=$(mktemp -d "$disk_base/bench-tools.XXXXXX")
work_dirs+=("$tools")
floor="$tools/floor"
cc -O2 -o "$floor" "$bench_dir/floor.c"
required="$tools/required"
cc -O2 -pthread -o "$required" "$bench_dir/required.c"

# The new stamp, as each tool spells it: 2000-01-01 12:00:00 local time.
touch_date="2000-01-01 12:00:00"
floor_seconds=$(date -d "$touch_date" +%s)

# A case is "label|place|jobs|command": the folder it runs in ("sub", which holds the files, or
# "top", its parent), the MERVIK_JOBS it runs with ("-": not set, the program's default), and the
# command. Labels of mervik cases run with MERVIK_JOBS=N end in " j=N".
label_of() { printf '%s' "${1%%|*}"; }
place_of() { local rest=${1#*|}; printf '%s' "${rest%%|*}"; }
jobs_of() { local rest=${1#*|}; rest=${rest#*|}; printf '%s' "${rest%%|*}"; }
command_of() { local rest=${1#*|}; rest=${rest#*|}; printf '%s' "${rest#*|}"; }
is_reference() { case "$(label_of "$1")" in floor | required* | touch*) return 0 ;; *) return 1 ;; esac; }

# Runs one case of TOP with the report thrown away, behind an optional wrapper (strace, time);
# set -f keeps "*.*" away from the shell.
run_case() {
  local top=$1 entry=$2 wrapper=${3:-} dir jobs command
  dir=$top
  [ "$(place_of "$entry")" = sub ] && dir="$top/sub"
  jobs=$(jobs_of "$entry")
  command=$(command_of "$entry")
  (
    cd "$dir" && set -f
    [ "$jobs" = - ] || export MERVIK_JOBS="$jobs"
    eval "exec $wrapper $command"
  ) >/dev/null 2>&1
}

# The report of one case, for the checks.
report_of() {
  local top=$1 entry=$2 dir jobs command
  dir=$top
  [ "$(place_of "$entry")" = sub ] && dir="$top/sub"
  jobs=$(jobs_of "$entry")
  command=$(command_of "$entry")
  (
    cd "$dir" && set -f
    [ "$jobs" = - ] || export MERVIK_JOBS="$jobs"
    eval "$command" || true
  ) 2>&1
}

report_lines() { grep -cE '^[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}  ' || true; }

now_us() { local t=$EPOCHREALTIME; printf '%s' "${t/./}"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Makes COUNT empty files with lower-case names in TOP/sub, and the list file TOP/list.txt of them.
make_files() {
  local top=$1 count=$2
  mkdir -p "$top/sub"
  seq -f 'f%07g.txt' 1 "$count" >"$top/list.txt"
  (cd "$top/sub" && xargs touch <"$top/list.txt")
}

# Every mervik case of "cases" must report each of COUNT files once; a run that stamps nothing
# is fast and wrong.
check_reports() {
  local top=$1 count=$2 entry lines
  for entry in "${cases[@]}"; do
    is_reference "$entry" && continue
    lines=$(report_of "$top" "$entry" | report_lines)
    if [ "$lines" != "$count" ]; then
      echo "error: $(label_of "$entry") reported $lines of $count files" >&2
      exit 1
    fi
  done
}

# Times every case of "cases" in TOP, ROUNDS rounds after one unmeasured round, into "samples"
# (label -> times in us). Each round runs every case once, each round starting one case later,
# so that a slow moment of the machine falls on all of them alike. Before each case the file
# system writes back what the previous one changed, so no case pays for another's stamps.
declare -A samples
time_cases() {
  local top=$1 rounds=$2 round i entry start end
  samples=()
  for round in $(seq 0 "$rounds"); do
    for ((i = 0; i < ${#cases[@]}; ++i)); do
      entry=${cases[$(((i + round) % ${#cases[@]}))]}
      sync -f "$top"
      start=$(now_us)
      run_case "$top" "$entry"
      end=$(now_us)
      [ "$round" -eq 0 ] || samples[$(label_of "$entry")]+="$((end - start)) "
    done
  done
}

# Counts the system calls of one case under strace into OUT; prints the calls per file.
syscalls_per_file() {
  local top=$1 count=$2 entry=$3 out=$4
  run_case "$top" "$entry" "strace -f -c -o \"$out\""
  awk -v n="$count" '$NF == "total" { printf "%.2f", $4 / n }' "$out"
}

# The calls counted in OUT, per file, busiest first: "openat 1.00 flock 1.00 ...".
syscall_detail() {
  awk -v n="$1" 'NR > 2 && $1 !~ /^-/ && $NF != "total" && $4 / n >= 0.01 {
      printf "%s %.2f  ", $NF, $4 / n } END { print "" }' "$2"
}

peak_kib() {
  run_case "$1" "$2" "/usr/bin/time -f %M -o \"$tools/time.txt\""
  tail -1 "$tools/time.txt"
}

fs_type() { df --output=fstype "$1" | tail -1; }

# Medians and spreads of "samples" under KEY (KEY label -> us).
declare -A median_us
declare -A spread
declare -A peak
declare -A calls
declare -A refused_names
keep_medians() {
  local key=$1 entry label
  for entry in "${cases[@]}"; do
    label=$(label_of "$entry")
    median_us["$key $label"]=$(tr ' ' '\n' <<<"${samples[$label]}" | grep . | median)
    spread["$key $label"]=$(tr ' ' '\n' <<<"${samples[$label]}" | grep . | sort -n |
      awk '{ v[NR] = $1 } END { print v[NR] - v[1] }')
  done
}

# Times the cases on the COUNT files of TOP and keeps their medians under KEY. A listing of a
# folder changed moments ago is read again at each lookup until the folder has been left alone
# (50 ms on a local file system that keeps fractions of a second, two seconds elsewhere;
# bench/README.md): the pause first lets the runs measure the steady state on any file system.
time_settled_folder() {
  local top=$1 count=$2 key=$3
  sleep 3
  check_reports "$top" "$count"
  time_cases "$top" "$runs"
  keep_medians "$key"
}

# Prints the table of the cases under KEY for COUNT files; each further argument "name=label"
# adds a column of ratios to that case, headed "/name". STRACE and MEMORY (0 or 1) add the
# calls per file and the peak memory, each from a run of its own.
print_table() {
  local key=$1 count=$2 top=$3 strace_on=$4 memory_on=$5
  shift 5
  local refs=("$@") ref entry label m index
  printf '%-20s %10s %7s %8s' case "median ms" spread "us/file"
  for ref in "${refs[@]}"; do printf ' %7s' "/${ref%%=*}"; done
  [ "$strace_on" -eq 0 ] || printf ' %9s' calls/file
  [ "$memory_on" -eq 0 ] || printf ' %9s' "peak KiB"
  echo
  for index in "${!cases[@]}"; do
    entry=${cases[$index]}
    label=$(label_of "$entry")
    m=${median_us["$key $label"]}
    printf '%-20s %10.1f %6.0f%% %8.2f' "$label" "$(bc -l <<<"$m / 1000")" \
      "$(bc -l <<<"100 * ${spread["$key $label"]} / $m")" "$(bc -l <<<"$m / $count")"
    for ref in "${refs[@]}"; do
      printf ' %7.2f' "$(bc -l <<<"$m / ${median_us["$key ${ref#*=}"]}")"
    done
    if [ "$strace_on" -eq 1 ]; then
      calls["$key $label"]=$(syscalls_per_file "$top" "$count" "$entry" "$tools/strace-$index.txt")
      printf ' %9s' "${calls["$key $label"]}"
    fi
    if [ "$memory_on" -eq 1 ]; then
      peak["$key $label"]=$(peak_kib "$top" "$entry")
      printf ' %9s' "${peak["$key $label"]}"
    fi
    echo
  done
  if [ "$strace_on" -eq 1 ]; then
    for index in "${!cases[@]}"; do
      label=$(label_of "${cases[$index]}")
      printf '  calls per file, %-20s %s\n' "$label:" \
        "$(syscall_detail "$count" "$tools/strace-$index.txt")"
    done
  fi
}

# The mervik commands of the main table, each run with the default and with MERVIK_JOBS=1.
main_commands=(
  "/s *.*|sub|$mervik /s *.*"
  "/t /d *.*|sub|$mervik /t:12:00:00 /d:01/01/2000 *.*"
  "/t *.*|sub|$mervik /t:12:00:00 *.*"
  "/d *.*|sub|$mervik /d:01/01/2000 *.*"
  "/s SUB/*.*|top|$mervik /s SUB/*.*"
  "/t /d SUB/*.*|top|$mervik /t:12:00:00 /d:01/01/2000 SUB/*.*"
  "/t SUB/*.*|top|$mervik /t:12:00:00 SUB/*.*"
  "/s @list|sub|$mervik /s @../list.txt"
  "/t /d @list|sub|$mervik /t:12:00:00 /d:01/01/2000 @../list.txt"
  "/t @list|sub|$mervik /t:12:00:00 @../list.txt"
)
references=(
  "floor|sub|-|$floor . $floor_seconds"
  "required|sub|-|$required . $floor_seconds 1"
  "required x8|sub|-|$required . $floor_seconds 8"
  "touch|sub|-|find . -maxdepth 1 -type f -exec touch -m -d \"$touch_date\" {} +"
)
with_jobs() { # "label|place|command" and jobs ("-" or N): the case
  local label=${1%%|*} rest=${1#*|}
  local place=${rest%%|*} command=${rest#*|}
  if [ "$2" = - ]; then printf '%s|%s|-|%s' "$label" "$place" "$command"
  else printf '%s j=%s|%s|%s|%s' "$label" "$2" "$place" "$2" "$command"; fi
}

echo "mervik: $mervik"
[ -z "$baseline" ] || echo "today:  $baseline"
echo "commit: $(git -C "$repo" log -1 --format='%h %s' 2>/dev/null || echo unknown)"
echo "cpu:    $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo) ($(nproc) processors)"
echo "kernel: $(uname -sr)"
echo "runs:   $runs per case, interleaved; medians reported"
echo "parts:  $parts"
echo

if wants main; then
  cases=("${references[@]}")
  for entry in "${main_commands[@]}"; do
    # --cases keeps the reference cases and the mervik cases whose label matches (an extended regex).
    for jobs in - 1; do
      one=$(with_jobs "$entry" "$jobs")
      if [ -z "$only" ] || grep -qE -- "$only" <<<"$(label_of "$one")"; then cases+=("$one"); fi
    done
  done
  # The baseline build on the goal's commands, so that no unlocked run is slower than it was.
  if [ -n "$baseline" ]; then
    for entry in "/s *.* base|sub|$baseline /s *.*" "/t *.* base|sub|$baseline /t:12:00:00 *.*"; do
      for jobs in - 1; do cases+=("$(with_jobs "$entry" "$jobs")"); done
    done
  fi
  for base in "$disk_base" "$tmpfs_base"; do
    fs=$(fs_type "$base")
    for count in $sizes; do
      top=$(mktemp -d "$base/bench-main.XXXXXX")
      work_dirs+=("$top")
      make_files "$top" "$count"
      time_settled_folder "$top" "$count" "$fs $count"
      echo "== $fs ($base), N = $count"
      print_table "$fs $count" "$count" "$top" "$with_strace" "$with_memory" \
        floor=floor req=required touch=touch
      echo
      rm -rf "$top"
    done
  done
fi

# MERVIK_JOBS from 1 up on the two commands of the goals, so that the default's cap can be set
# where more workers stop paying: "/prev" is the time over that of the next smaller count.
if wants sweep; then
  for base in "$disk_base" "$tmpfs_base"; do
    fs=$(fs_type "$base")
    cases=("${references[@]:1:3}")
    for command in "/s *.*|sub|$mervik /s *.*" "/t *.*|sub|$mervik /t:12:00:00 *.*"; do
      for jobs in $sweep_jobs; do cases+=("$(with_jobs "$command" "$jobs")"); done
    done
    top=$(mktemp -d "$base/bench-sweep.XXXXXX")
    work_dirs+=("$top")
    make_files "$top" "$sweep_size"
    time_settled_folder "$top" "$sweep_size" "sweep $fs"
    declare -A previous=()
    first=${sweep_jobs%% *}
    echo "== MERVIK_JOBS sweep, $fs ($base), N = $sweep_size"
    printf '%-20s %10s %7s %7s %7s %7s\n' case "median ms" spread "/touch" "/j=$first" "/prev"
    for entry in "${cases[@]}"; do
      label=$(label_of "$entry")
      m=${median_us["sweep $fs $label"]}
      t=${median_us["sweep $fs touch"]}
      printf '%-20s %10.1f %6.0f%% %7.2f' "$label" "$(bc -l <<<"$m / 1000")" \
        "$(bc -l <<<"100 * ${spread["sweep $fs $label"]} / $m")" "$(bc -l <<<"$m / $t")"
      case "$label" in
      *" j="*)
        base_label=${label% j=*}
        printf ' %7.2f' "$(bc -l <<<"$m / ${median_us["sweep $fs $base_label j=$first"]}")"
        if [ -n "${previous[$base_label]:-}" ]; then
          printf ' %7.2f' "$(bc -l <<<"$m / ${median_us["sweep $fs ${previous[$base_label]}"]}")"
        fi
        previous[$base_label]=$label
        ;;
      esac
      echo
    done
    unset previous
    echo
    rm -rf "$top"
  done
fi

# Locked files: a helper process holds an exclusive flock on some files for the whole case;
# each of them costs its attempts and pauses, and the question is whether other files go on
# meanwhile. Each case "label|files|locked" (locked: "all", "adjacent N" in the middle, or
# "spread N") runs with the default, with MERVIK_JOBS=1 when its locked files are few enough
# that one after another (0.75 s each) takes seconds, not minutes, and with the baseline.
# Then the cases where the run could compete with itself or grow: 5,000 hard links to one file
# (also with the first stamp delayed 1 s by an LD_PRELOAD shim), a list of 50,000 names with a
# comment line after every 15, and 5,000 files 100 folders deep (25.6 KB paths, peak memory).
locked_cases=(
  "8 of 8|8|all"
  "15 of 15|15|all"
  "16 of 16|16|all"
  "64 of 64|64|all"
  "4 adjacent of 10000|10000|adjacent 4"
  "100 of 1000|1000|spread 100"
  "1000 of 1000|1000|all"
)
# Locks a set of the files of TOP/sub in a helper that holds them until it is killed.
hold_locks() {
  local top=$1 total=$2 spec=$3 count first i names=()
  case "$spec" in
  all) for ((i = 1; i <= total; ++i)); do names+=("$(printf 'f%07d.txt' "$i")"); done ;;
  adjacent*)
    count=${spec#* }
    first=$((total / 2))
    for ((i = first; i < first + count; ++i)); do names+=("$(printf 'f%07d.txt' "$i")"); done
    ;;
  spread*)
    count=${spec#* }
    for ((i = 1; i <= count; ++i)); do names+=("$(printf 'f%07d.txt' $((i * total / count - total / count / 2)))"); done
    ;;
  esac
  rm -f "$top/locked"
  (
    ulimit -n $((${#names[@]} + 64))
    cd "$top/sub"
    for name in "${names[@]}"; do
      exec {fd}<"$name"
      flock -x -n "$fd" || exit 1
    done
    : >"$top/locked"
    exec sleep 100000
  ) >/dev/null 2>&1 &
  helpers+=($!)
  for _ in $(seq 200); do [ -e "$top/locked" ] && break; sleep 0.05; done
  [ -e "$top/locked" ] || { echo "error: the helper could not lock the files" >&2; exit 1; }
  locked_now=${#names[@]}
}
# Prints "label: median ms (spread)" and ratios for the cases under KEY; the first case is the
# one the others are compared with.
print_side_by_side() {
  local key=$1 entry label m first_m
  first_m=${median_us["$key $(label_of "${cases[0]}")"]}
  for entry in "${cases[@]}"; do
    label=$(label_of "$entry")
    m=${median_us["$key $label"]}
    printf '  %-34s %10.1f ms %5.0f%%   /default %6.2f\n' "$label" "$(bc -l <<<"$m / 1000")" \
      "$(bc -l <<<"100 * ${spread["$key $label"]} / $m")" "$(bc -l <<<"$m / $first_m")"
  done
}
# Every mervik case of "cases" must give the report COUNT stamped lines and REFUSED "Could not
# open: " lines; the files of TOP/sub not refused then carry the stamp of /t:12:00:00.
check_locked_reports() {
  local top=$1 stamped=$2 refused=$3 entry report s r
  for entry in "${cases[@]}"; do
    report=$(report_of "$top" "$entry")
    s=$(report_lines <<<"$report")
    r=$(grep -c '^Could not open: ' <<<"$report" || true)
    if [ "$s" != "$stamped" ] || [ "$r" != "$refused" ]; then
      echo "error: $(label_of "$entry") stamped $s and could not open $r files" >&2
      exit 1
    fi
  done
}
check_stamped_at_noon() {
  local dir=$1 expected=$2 found
  found=$(find "$dir" -maxdepth 1 -type f -newermt "$(date +%F) 11:59:59" ! -newermt "$(date +%F) 12:00:00" | wc -l)
  if [ "$found" != "$expected" ]; then
    echo "error: $found files of $dir carry the stamp reported, not $expected" >&2
    exit 1
  fi
}
# Times the cases in TOP side by side, ROUNDS rounds, checking before and after that STAMPED
# files of TOP/sub carry the stamp reported; keeps the medians under KEY and prints them under
# TITLE.
time_checked() {
  local top=$1 rounds=$2 stamped=$3 key=$4 title=$5
  check_stamped_at_noon "$top/sub" "$stamped"
  time_cases "$top" "$rounds"
  check_stamped_at_noon "$top/sub" "$stamped"
  keep_medians "$key"
  echo "$title"
  print_side_by_side "$key"
}
if wants locked; then
  echo "== locked files, $(fs_type "$disk_base") ($disk_base), mervik /t:12:00:00 *.*, whole run, $locked_runs runs"
  for spec in "${locked_cases[@]}"; do
    IFS='|' read -r name total which <<<"$spec"
    top=$(mktemp -d "$disk_base/bench-locked.XXXXXX")
    work_dirs+=("$top")
    make_files "$top" "$total"
    hold_locks "$top" "$total" "$which"
    cases=("default|sub|-|$mervik /t:12:00:00 *.*")
    [ "$locked_now" -gt 16 ] || cases+=("j=1|sub|1|$mervik /t:12:00:00 *.*")
    [ -z "$baseline" ] || [ "$locked_now" -gt 64 ] || cases+=("baseline|sub|-|$baseline /t:12:00:00 *.*")
    check_locked_reports "$top" $((total - locked_now)) "$locked_now"
    time_checked "$top" "$locked_runs" $((total - locked_now)) "locked $name" "$name:"
    [ "$locked_now" -gt 16 ] && echo "  (j=1: $locked_now x 0.75 s, one after another by design; not run)"
    [ -n "$baseline" ] && [ "$locked_now" -gt 64 ] && echo "  (baseline: not run, about 58 s a run)"
    kill "${helpers[-1]}" 2>/dev/null || true
    rm -rf "$top"
  done

  # 5,000 hard links to one file, "*"; then the same with the first stamp delayed one second.
  top=$(mktemp -d "$disk_base/bench-links.XXXXXX")
  work_dirs+=("$top")
  mkdir -p "$top/sub"
  : >"$top/sub/f0000000.txt"
  (cd "$top/sub" && for ((i = 1; i <= 5000; ++i)); do ln f0000000.txt "$(printf 'f%07d.txt' "$i")"; done)
  cc -O2 -shared -fPIC -o "$tools/slow_stamp.so" "$bench_dir/slow_stamp.c" -ldl
  cases=("default|sub|-|$mervik /t:12:00:00 *" "j=1|sub|1|$mervik /t:12:00:00 *")
  [ -z "$baseline" ] || cases+=("baseline|sub|-|$baseline /t:12:00:00 *")
  cases+=("delayed default|sub|-|env LD_PRELOAD=$tools/slow_stamp.so $mervik /t:12:00:00 *"
    "delayed j=1|sub|1|env LD_PRELOAD=$tools/slow_stamp.so $mervik /t:12:00:00 *")
  [ -z "$baseline" ] || cases+=("delayed baseline|sub|-|env LD_PRELOAD=$tools/slow_stamp.so $baseline /t:12:00:00 *")
  for entry in "${cases[@]}"; do
    report=$(report_of "$top" "$entry")
    refused=$(grep -c '^Could not open: ' <<<"$report" || true)
    refused_names["$(label_of "$entry")"]=$refused
    echo "  check: $(label_of "$entry"): $(report_lines <<<"$report") stamped, $refused refused"
  done
  time_checked "$top" "$locked_runs" 5001 "links" "5,001 names of one file (hard links), /t:12:00:00 *:"
  rm -rf "$top"

  # A list of 50,000 names with a comment line after every 15.
  top=$(mktemp -d "$disk_base/bench-comments.XXXXXX")
  work_dirs+=("$top")
  make_files "$top" 50000
  awk '{ print } NR % 15 == 0 { print "; a comment" }' "$top/list.txt" >"$top/commented.txt"
  cases=("default|sub|-|$mervik /t:12:00:00 @../commented.txt" "j=1|sub|1|$mervik /t:12:00:00 @../commented.txt")
  [ -z "$baseline" ] || cases+=("baseline|sub|-|$baseline /t:12:00:00 @../commented.txt")
  check_locked_reports "$top" 50000 0
  time_checked "$top" "$runs" 50000 "comments" "a list of 50,000 names, a comment after every 15, /t:12:00:00 @list:"
  rm -rf "$top"

  # 5,000 files 100 folders deep: peak memory.
  top=$(mktemp -d "$disk_base/bench-deep.XXXXXX")
  work_dirs+=("$top")
  deep=""
  (
    cd "$top"
    for ((i = 0; i < 100; ++i)); do
      component=$(printf "%0255d" "$i")
      mkdir "$component" && cd "$component" || exit 1
    done
    seq -f 'f%07g.txt' 1 5000 | xargs touch
  )
  for ((i = 0; i < 100; ++i)); do deep+="$(printf "%0255d" "$i")/"; done
  cases=("default|top|-|$mervik /t:12:00:00 $deep*" "j=1|top|1|$mervik /t:12:00:00 $deep*")
  [ -z "$baseline" ] || cases+=("baseline|top|-|$baseline /t:12:00:00 $deep*")
  check_locked_reports "$top" 5000 0
  echo "5,000 files 100 folders deep (25.6 KB paths), /t:12:00:00, peak memory:"
  for entry in "${cases[@]}"; do
    peak["deep $(label_of "$entry")"]=$(peak_kib "$top" "$entry")
    printf '  %-34s %10s KiB\n' "$(label_of "$entry")" "${peak["deep $(label_of "$entry")"]}"
  done
  rm -rf "$top"
  echo
fi

# A FUSE file system, where every call is a round trip to another process: bindfs shows a folder
# of the disk again under a mount point.
fuse_skipped=""
if wants fuse; then
  if [ ! -e /dev/fuse ]; then
    fuse_skipped="no /dev/fuse"
  elif ! command -v bindfs >/dev/null; then
    fuse_skipped="bindfs is not installed (apt-get install bindfs)"
  else
    source_top=$(mktemp -d "$disk_base/bench-fuse-source.XXXXXX")
    work_dirs+=("$source_top")
    top=$(mktemp -d "$disk_base/bench-fuse-mount.XXXXXX")
    work_dirs+=("$top")
    make_files "$source_top" "$fuse_size"
    if ! message=$(bindfs "$source_top" "$top" 2>&1); then
      fuse_skipped="bindfs could not mount: $message"
    else
      mounts+=("$top")
      cases=(
        "${references[@]:1:3}"
        "/s *.*|sub|-|$mervik /s *.*"
        "/s *.* j=1|sub|1|$mervik /s *.*"
        "/t *.*|sub|-|$mervik /t:12:00:00 *.*"
        "/t *.* j=1|sub|1|$mervik /t:12:00:00 *.*"
      )
      time_settled_folder "$top" "$fuse_size" "fuse"
      echo "== bindfs over $(fs_type "$source_top") ($(fs_type "$top") at $disk_base), N = $fuse_size"
      print_table "fuse" "$fuse_size" "$top" "$with_strace" 0 req=required touch=touch
      echo
    fi
  fi
  [ -z "$fuse_skipped" ] || { echo "== bindfs: skipped: $fuse_skipped"; echo; }
fi

# File server shares: an sshd of the script's own on 127.0.0.1 serves folders of the disk through
# sshfs, directly and behind a relay that delays each direction (a server a network away), and
# bindfs shows one again as a FUSE file system of this machine. Every run of every case starts
# from files stamped otherwise, and the files beneath the mount are checked afterwards: a case
# that reports stamps the file system dropped shows it in "stamped".
share_skipped=""
share_mount_names=()
declare -A share_stamped
declare -A share_reported
declare -A share_count
if wants share; then
  # The packages the part needs, installed when missing; sshfs takes fuse3 with it.
  share_missing=()
  for package in openssh-server sshfs bindfs python3; do
    dpkg -s "$package" >/dev/null 2>&1 || share_missing+=("$package")
  done
  if [ ${#share_missing[@]} -gt 0 ]; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    echo "Installing ${share_missing[*]}"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      "${share_missing[@]}" >/dev/null || share_skipped="could not install ${share_missing[*]}"
  fi
  [ -e /dev/fuse ] || share_skipped="no /dev/fuse"
fi
if wants share && [ -z "$share_skipped" ]; then
  share=$(mktemp -d "$disk_base/bench-share.XXXXXX")
  work_dirs+=("$share")
  free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
  }
  ssh-keygen -q -t ed25519 -N '' -f "$share/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$share/user_key"
  cp "$share/user_key.pub" "$share/authorized_keys"
  sshd_port=$(free_port)
  cat >"$share/sshd_config" <<CONFIG
Port $sshd_port
ListenAddress 127.0.0.1
HostKey $share/host_key
AuthorizedKeysFile $share/authorized_keys
PidFile $share/sshd.pid
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
LogLevel ERROR
CONFIG
  [ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
  /usr/sbin/sshd -D -e -f "$share/sshd_config" 2>"$share/sshd.log" &
  helpers+=($!)
  ssh_options=(-o IdentityFile="$share/user_key" -o StrictHostKeyChecking=no
    -o UserKnownHostsFile="$share/known_hosts" -o BatchMode=yes)
  share_user=$(id -un)
  for _ in $(seq 100); do
    ssh -p "$sshd_port" "${ssh_options[@]}" "$share_user@127.0.0.1" true 2>/dev/null && break
    sleep 0.1
  done
  ssh -p "$sshd_port" "${ssh_options[@]}" "$share_user@127.0.0.1" true 2>"$share/ssh.log" ||
    share_skipped="the sshd did not answer: $(cat "$share/sshd.log" "$share/ssh.log")"
fi
if wants share && [ -z "$share_skipped" ]; then
  # mount name, the folder beneath it, and its number of files.
  declare -A share_source
  # An sshfs mount with its default options, reached at PORT.
  mount_sshfs() {
    local name=$1 port=$2 count=$3 source="$share/data-$1" point="$share/mount-$1"
    make_files "$source" "$count"
    mkdir -p "$point"
    sshfs -p "$port" "${ssh_options[@]}" "$share_user@127.0.0.1:$source" "$point" ||
      { echo "error: sshfs could not mount $name" >&2; exit 1; }
    mounts+=("$point")
    share_source[$name]=$source
    share_count[$name]=$count
    share_mount_names+=("$name")
  }
  for mount in $share_mounts; do
    case "$mount" in
    sshfs) mount_sshfs sshfs "$sshd_port" "$share_size" ;;
    relay)
      for delay in $share_delays; do
        relay_port=$(free_port)
        python3 "$bench_dir/delay_relay.py" "$relay_port" "$sshd_port" "$delay" "$share/relay-$delay.ready" &
        helpers+=($!)
        for _ in $(seq 100); do [ -e "$share/relay-$delay.ready" ] && break; sleep 0.05; done
        mount_sshfs "relay-${delay}ms" "$relay_port" "$share_relay_size"
      done
      ;;
    bindfs)
      make_files "$share/data-bindfs" "$share_size"
      mkdir -p "$share/mount-bindfs"
      bindfs "$share/data-bindfs" "$share/mount-bindfs" ||
        { echo "error: bindfs could not mount" >&2; exit 1; }
      mounts+=("$share/mount-bindfs")
      share_source[bindfs]="$share/data-bindfs"
      share_count[bindfs]=$share_size
      share_mount_names+=(bindfs)
      ;;
    *) echo "unknown share mount: $mount" >&2; exit 2 ;;
    esac
  done

  share_command="/t:12:00:00 /d:01/01/2000 *.*"
  share_cases=(
    "required|sub|-|$required . $floor_seconds 1"
    "required x32|sub|-|$required . $floor_seconds 32"
    "touch|sub|-|find . -maxdepth 1 -type f -exec touch -c -m -d \"$touch_date\" {} +"
    "mervik|sub|-|$mervik $share_command"
  )
  for jobs in $share_jobs; do share_cases+=("mervik j=$jobs|sub|$jobs|$mervik $share_command"); done
  [ -z "$baseline" ] || share_cases+=("today|sub|-|$baseline $share_command")

  # Files of FOLDER that carry the stamp of the runs.
  stamped_files() { find "$1" -maxdepth 1 -type f -printf '%T@\n' | grep -c "^$floor_seconds\.0*\$" || true; }
  for name in "${share_mount_names[@]}"; do
    top="$share/mount-$name"
    source=${share_source[$name]}
    count=${share_count[$name]}
    cases=("${share_cases[@]}")
    sleep 3
    samples=()
    for round in $(seq 0 "$share_runs"); do
      for ((i = 0; i < ${#cases[@]}; ++i)); do
        entry=${cases[$(((i + round) % ${#cases[@]}))]}
        label=$(label_of "$entry")
        # Beneath the mount, so that the share's own caches are not asked.
        find "$source/sub" -maxdepth 1 -type f -exec touch -c -m -d "2001-02-03 04:05:06" {} +
        sync -f "$source"
        start=$(now_us)
        (
          cd "$top/sub" && set -f
          jobs=$(jobs_of "$entry")
          [ "$jobs" = - ] || export MERVIK_JOBS="$jobs"
          eval "exec $(command_of "$entry")"
        ) >"$share/report.txt" 2>&1 || true
        end=$(now_us)
        stamped=$(stamped_files "$source/sub")
        reported=$(report_lines <"$share/report.txt")
        key="share $name $label"
        # The fewest of any run.
        if [ -z "${share_stamped[$key]:-}" ] || [ "$stamped" -lt "${share_stamped[$key]}" ]; then
          share_stamped[$key]=$stamped
        fi
        is_reference "$entry" && reported=-
        if [ "$reported" != - ] && { [ -z "${share_reported[$key]:-}" ] ||
          [ "$reported" -lt "${share_reported[$key]}" ]; }; then
          share_reported[$key]=$reported
        fi
        [ "$reported" != - ] || share_reported[$key]=-
        [ "$round" -eq 0 ] || samples[$label]+="$((end - start)) "
      done
    done
    keep_medians "share $name"
    echo "== $name ($(fs_type "$top") over $(fs_type "$source")), N = $count, /t /d *.*, $share_runs runs"
    printf '%-20s %10s %7s %8s %7s' case "median ms" spread "us/file" "/touch"
    [ -z "$baseline" ] || printf ' %7s' "/today"
    printf ' %9s %9s\n' stamped reported
    for entry in "${cases[@]}"; do
      label=$(label_of "$entry")
      key="share $name $label"
      m=${median_us[$key]}
      printf '%-20s %10.1f %6.0f%% %8.2f %7.2f' "$label" "$(bc -l <<<"$m / 1000")" \
        "$(bc -l <<<"100 * ${spread[$key]} / $m")" "$(bc -l <<<"$m / $count")" \
        "$(bc -l <<<"$m / ${median_us["share $name touch"]}")"
      [ -z "$baseline" ] || printf ' %7.2f' "$(bc -l <<<"$m / ${median_us["share $name today"]}")"
      printf ' %9s %9s\n' "${share_stamped[$key]}" "${share_reported[$key]}"
    done
    echo
  done
fi
[ -z "$share_skipped" ] || { echo "== shares: skipped: $share_skipped"; echo; }

# One file and ten files: the whole cost of a run, start-up included, with the default against
# MERVIK_JOBS=1 and against touch on the same files, in one interleaved loop.
if wants small; then
  small=$(mktemp -d "$disk_base/bench-small.XXXXXX")
  work_dirs+=("$small")
  mkdir -p "$small/one/sub" "$small/ten/sub"
  : >"$small/one/sub/one.txt"
  (cd "$small/ten/sub" && touch f00.txt f01.txt f02.txt f03.txt f04.txt f05.txt f06.txt f07.txt f08.txt f09.txt)
  small_cases=(
    "one|one: mervik|sub|-|$mervik /t:12:00:00 /d:01/01/2000 ONE.TXT"
    "one|one: mervik j=1|sub|1|$mervik /t:12:00:00 /d:01/01/2000 ONE.TXT"
    "one|one: touch|sub|-|touch -m -d \"$touch_date\" one.txt"
    "ten|ten: mervik|sub|-|$mervik /t:12:00:00 /d:01/01/2000 *.*"
    "ten|ten: mervik j=1|sub|1|$mervik /t:12:00:00 /d:01/01/2000 *.*"
    "ten|ten: touch|sub|-|touch -m -d \"$touch_date\" f00.txt f01.txt f02.txt f03.txt f04.txt f05.txt f06.txt f07.txt f08.txt f09.txt"
  )
  sleep 3
  for item in "${small_cases[@]}"; do
    folder=${item%%|*}
    entry=${item#*|}
    case "$(label_of "$entry")" in *touch*) continue ;; esac
    lines=$(report_of "$small/$folder" "$entry" | report_lines)
    want=1
    [ "$folder" = ten ] && want=10
    [ "$lines" = "$want" ] || { echo "error: $(label_of "$entry") reported $lines of $want files" >&2; exit 1; }
  done
  samples=()
  for round in $(seq 0 "$small_runs"); do
    for ((i = 0; i < ${#small_cases[@]}; ++i)); do
      item=${small_cases[$(((i + round) % ${#small_cases[@]}))]}
      folder=${item%%|*}
      entry=${item#*|}
      start=$(now_us)
      run_case "$small/$folder" "$entry"
      end=$(now_us)
      [ "$round" -eq 0 ] || samples[$(label_of "$entry")]+="$((end - start)) "
    done
  done
  cases=()
  for item in "${small_cases[@]}"; do cases+=("${item#*|}"); done
  keep_medians "small"
  echo "== one file and ten files, $(fs_type "$disk_base") ($disk_base), $small_runs runs, whole process"
  printf '%-20s %10s %7s %7s %7s\n' case "median us" spread "/j=1" "/touch"
  for entry in "${cases[@]}"; do
    label=$(label_of "$entry")
    group=${label%%:*}
    m=${median_us["small $label"]}
    printf '%-20s %10d %6.0f%% %7.2f %7.2f\n' "$label" "$m" \
      "$(bc -l <<<"100 * ${spread["small $label"]} / $m")" \
      "$(bc -l <<<"$m / ${median_us["small $group: mervik j=1"]}")" \
      "$(bc -l <<<"$m / ${median_us["small $group: touch"]}")"
  done
  echo
fi

# A list of a million lines: the walk may run ahead of the workers only by a bounded window, so
# the memory stays flat however long the list is. "repeated": 1,000 files in one folder, each
# named 1,000 times; "folders": 1,000,000 files, 1,000 in each of 1,000 folders, each named once.
if wants million; then
  echo "== a list of 1,000,000 lines, tmpfs ($tmpfs_base), /s @list, peak memory (/usr/bin/time %M)"
  printf '%-38s %9s %9s %9s\n' layout "peak KiB" seconds stamped
  for layout in $million_layouts; do
    top=$(mktemp -d "$tmpfs_base/bench-million.XXXXXX")
    work_dirs+=("$top")
    mkdir -p "$top/sub"
    case "$layout" in
    repeated)
      seq -f 'f%07g.txt' 1 1000 >"$top/names.txt"
      (cd "$top/sub" && xargs touch <"$top/names.txt")
      for _ in $(seq 1000); do cat "$top/names.txt"; done >"$top/list.txt"
      description="1,000 files named 1,000 times"
      ;;
    folders)
      for d in $(seq -f 'd%04g' 1 1000); do
        mkdir "$top/sub/$d"
        seq -f "$d/f%07g.txt" 1 1000
      done >"$top/list.txt"
      (cd "$top/sub" && xargs touch <"$top/list.txt")
      description="1,000,000 files in 1,000 folders"
      ;;
    *) echo "unknown layout: $layout" >&2; exit 2 ;;
    esac
    sleep 3
    for jobs in - 1; do
      entry="m|sub|$jobs|$mervik /s @../list.txt"
      label="$description"
      [ "$jobs" = - ] || label="$label, j=$jobs"
      (
        cd "$top/sub"
        [ "$jobs" = - ] || export MERVIK_JOBS="$jobs"
        /usr/bin/time -f '%M %e' -o "$tools/time.txt" "$mervik" /s @../list.txt
      ) 2>/dev/null | report_lines >"$tools/stamped.txt"
      read -r kib seconds <"$tools/time.txt"
      printf '%-38s %9s %9s %9s\n' "$label" "$kib" "$seconds" "$(cat "$tools/stamped.txt")"
      [ "$jobs" = - ] && peak["million $layout"]=$kib
      [ "$(cat "$tools/stamped.txt")" = 1000000 ] || { echo "error: $label stamped $(cat "$tools/stamped.txt") of 1000000" >&2; exit 1; }
    done
    rm -rf "$top"
  done
  echo
fi

# The time zone: with TZ unset the C library takes the machine's zone file, and a conversion that
# went back to it each time would pay for it on every stamp it works out. /t: alone works out one
# for each file, from the file's own date; the files carry a thousand different dates, which the
# runs keep. After the timing each case runs once more and every file must carry 12:00 on the
# date it had, both read in the case's own zone.
zone_stamps() { # TOP and the zone's env arguments: "name date time" of every file, sorted
  (cd "$1/sub" && env "${@:2}" find . -type f -printf '%f %TY-%Tm-%Td %TT\n') |
    awk '{ sub(/\..*/, "", $3); print }' | sort
}
if wants zone; then
  top=$(mktemp -d "$tmpfs_base/bench-zone.XXXXXX")
  work_dirs+=("$top")
  make_files "$top" "$zone_size"
  (
    cd "$top/sub"
    # 1,000 dates, one a day from 2001 on, each on a thousandth of the files.
    awk '{ print int((NR - 1) % 1000) " " $0 }' "$top/list.txt" | sort -n -s -k1,1 |
      awk -v first="$(date -u -d 2001-01-01 +%s)" 'NR == 1 || $1 != day { if (NR > 1) print ""; day = $1
          printf "%d", first + 86400 * day } { printf " %s", $2 } END { print "" }' |
      while read -r seconds names; do touch -d "@$seconds" $names; done
  )
  cases=(
    "/t *.* TZ unset|sub|-|env -u TZ $mervik /t:12:00:00 *.*"
    "/t *.* TZ=UTC|sub|-|env TZ=UTC $mervik /t:12:00:00 *.*"
    "/t /d *.* TZ unset|sub|-|env -u TZ $mervik /t:12:00:00 /d:01/01/2000 *.*"
    "/t /d *.* TZ=UTC|sub|-|env TZ=UTC $mervik /t:12:00:00 /d:01/01/2000 *.*"
  )
  time_settled_folder "$top" "$zone_size" "zone"
  echo "== time zone, $(fs_type "$tmpfs_base") ($tmpfs_base), N = $zone_size, 1,000 dates"
  print_table "zone" "$zone_size" "$top" 0 0 utc="/t *.* TZ=UTC"
  for zone in "-u TZ" "TZ=UTC"; do
    # shellcheck disable=SC2086 # the zone's words are the env arguments
    expected=$(zone_stamps "$top" $zone | awk '{ print $1, $2, "12:00:00" }')
    entry="/t check|sub|-|env $zone $mervik /t:12:00:00 *.*"
    run_case "$top" "$entry"
    # shellcheck disable=SC2086
    if [ "$(zone_stamps "$top" $zone)" != "$expected" ]; then
      echo "error: /t:12:00:00 with env $zone left files without their own date at 12:00:00" >&2
      exit 1
    fi
  done
  echo "stamps checked: every file at 12:00:00 on its own date, with TZ unset and TZ=UTC"
  echo
  rm -rf "$top"
fi

# The verdicts. A target whose figures were not measured (--parts, --cases) is left out.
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
largest=$(tr ' ' '\n' <<<"$sizes" | sort -n | tail -1)
smallest=$(tr ' ' '\n' <<<"$sizes" | sort -n | head -1)

echo "== goals of the run on several workers (default workers unless j=1 is named)"
if wants main; then
  for base in "$disk_base" "$tmpfs_base"; do
    fs=$(fs_type "$base")
    k="$fs $largest"
    r=$(ratio "$k /s *.*" "$k touch"); verdict "$fs, N = $largest: /s *.* = $(fixed "$r") x touch (<= 0.5)" "$r <= 0.5"
    r=$(ratio "$k /t *.*" "$k touch"); verdict "$fs, N = $largest: /t *.* = $(fixed "$r") x touch (<= 0.8)" "$r <= 0.8"
    r=$(ratio "$k /s @list" "$k /s *.*"); verdict "$fs, N = $largest: /s @list = $(fixed "$r") x /s *.* (<= 1.25)" "$r <= 1.25"
    r=$(ratio "$k /s *.* j=1" "$k required"); verdict "$fs, N = $largest: /s *.* j=1 = $(fixed "$r") x required (<= 1.15)" "$r <= 1.15"
    # Only one half given: the file's own other half is read on the one open that writes.
    for half in "/t" "/d"; do
      r=$(ratio "$k $half *.*" "$k /s *.*"); verdict "$fs, N = $largest: $half *.* = $(fixed "$r") x /s *.* (<= 1.2)" "$r <= 1.2"
      if [ -n "${calls["$k $half *.*"]:-}" ] && [ -n "${calls["$k /s *.*"]:-}" ]; then
        verdict "$fs, N = $largest: $half *.* makes ${calls["$k $half *.*"]} calls per file, /s *.* ${calls["$k /s *.*"]} (as many)" \
          "${calls["$k $half *.*"]} <= ${calls["$k /s *.*"]} + 0.05"
      fi
    done
    if [ -n "$baseline" ]; then
      for mode in "/s" "/t"; do
        for jobs in "" " j=1"; do
          r=$(ratio "$k $mode *.*$jobs" "$k $mode *.* base$jobs")
          verdict "$fs, N = $largest: $mode *.*$jobs = $(fixed "$r") x the baseline's (<= 1.05)" "$r <= 1.05"
        done
      done
    fi
  done
fi
if wants locked; then
  for spec in "${locked_cases[@]}"; do
    name=${spec%%|*}
    s=$(bc -l <<<"${median_us["locked $name default"]} / 1000000")
    verdict "locked, $name: the run = $(printf %.2f "$s") s (<= 1.0)" "$s <= 1.0"
  done
  r=$(ratio "links default" "links j=1"); verdict "5,001 hard links: default = $(fixed "$r") x j=1 (<= 1.5)" "$r <= 1.5"
  n=${refused_names["delayed default"]:-?}
  verdict "5,001 hard links, one stamp delayed 1 s: $n names refused (none)" "$n == 0"
  r=$(ratio "comments default" "comments j=1"); verdict "list with a comment every 15: default = $(fixed "$r") x j=1 (<= 0.5)" "$r <= 0.5"
  d=${peak["deep default"]}; o=${peak["deep j=1"]}
  verdict "5,000 files 100 folders deep: peak $d KiB, j=1 $o KiB (<= j=1 + 16384)" "$d <= $o + 16384"
fi
if wants fuse; then
  if [ -n "$fuse_skipped" ]; then
    echo "skip   bindfs: $fuse_skipped"
  else
    r=$(ratio "fuse /s *.*" "fuse touch"); verdict "bindfs, N = $fuse_size: /s *.* = $(fixed "$r") x touch (<= 0.6)" "$r <= 0.6"
  fi
fi
if wants share; then
  if [ -n "$share_skipped" ]; then
    echo "skip   shares: $share_skipped"
  fi
  for name in "${share_mount_names[@]}"; do
    count=${share_count[$name]}
    k="share $name"
    case "$name" in
    sshfs)
      [ -z "$baseline" ] || { r=$(ratio "$k mervik" "$k today"); verdict "sshfs, N = $count: mervik = $(fixed "$r") x today's (<= 0.6)" "$r <= 0.6"; }
      r=$(ratio "$k mervik" "$k touch"); verdict "sshfs, N = $count: mervik = $(fixed "$r") x touch (<= 0.13)" "$r <= 0.13"
      ;;
    relay-*)
      r=$(ratio "$k mervik" "$k touch"); verdict "sshfs behind ${name#relay-} each way, N = $count: mervik = $(fixed "$r") x touch (<= 0.1)" "$r <= 0.1"
      ;;
    bindfs)
      made=${share_stamped["$k mervik"]}
      verdict "bindfs, N = $count: mervik made $made of $count stamps it reported (every one)" "$made == $count"
      r=$(ratio "$k mervik" "$k touch"); verdict "bindfs, N = $count: mervik = $(fixed "$r") x touch (<= 0.5)" "$r <= 0.5"
      ;;
    esac
    for entry in "${share_cases[@]}"; do
      label=$(label_of "$entry")
      is_reference "$entry" && continue
      reported=${share_reported["$k $label"]}
      [ "$reported" = "$count" ] || echo "FAILS  $name: $label reported $reported of $count files"
    done
  done
fi
if wants small; then
  for group in one ten; do
    r=$(ratio "small $group: mervik" "small $group: mervik j=1")
    what="one file"
    [ "$group" = one ] || what="ten files"
    verdict "$what, $small_runs runs: default = $(fixed "$r") x j=1 (<= 1.05)" "$r <= 1.05"
  done
fi
if wants zone; then
  r=$(ratio "zone /t *.* TZ unset" "zone /t *.* TZ=UTC")
  verdict "N = $zone_size: /t *.* with TZ unset = $(fixed "$r") x with TZ=UTC (<= 1.05)" "$r <= 1.05"
fi
if wants million; then
  for layout in $million_layouts; do
    kib=${peak["million $layout"]}
    verdict "list of 1,000,000 lines ($layout): peak memory = $kib KiB (< 32768)" "$kib < 32768"
  done
fi
echo

echo "== earlier targets (default workers)"
if wants main; then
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
          small_pf=$(per_file "$fs" "$smallest" "$mode $form")
          r="?"
          [ "$big" = "?" ] || [ "$small_pf" = "?" ] || r=$(bc -l <<<"$big / $small_pf")
          verdict "$fs: $mode $form per file at $largest = $(fixed "$r") x at $smallest (flat: <= 1.25)" "$r <= 1.25"
        done
      done
    fi
  done
  if [ $with_memory -eq 1 ]; then
    for base in "$disk_base" "$tmpfs_base"; do
      fs=$(fs_type "$base")
      most=0
      for key in "${!peak[@]}"; do
        case "$key" in "$fs $largest "*) ;; *) continue ;; esac
        case "${key#"$fs $largest "}" in floor | required* | touch) continue ;; esac
        [ "${peak[$key]}" -gt "$most" ] && most=${peak[$key]}
      done
      verdict "$fs: peak memory of mervik = $most KiB (< 16384)" "$most < 16384"
    done
  fi
fi
if wants small; then
  r=$(ratio "small one: mervik" "small one: touch")
  verdict "one file: mervik = $(fixed "$r") x touch (<= 1.0)" "$r <= 1.0"
fi
