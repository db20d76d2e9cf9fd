#!/usr/bin/env bash
# Runs inside the guest kernel (vfat and exfat loaded): what a FAT directory entry holds after a
# stamp, read from the image (by mtools; exFAT's by exfat_entry.py), against the report and stat.
# The vfat driver stores the moment converted by the mount's rule (tz=UTC, time_offset=MINUTES,
# else the kernel's zone: UTC here), so the entry shows the report's time only where the run's
# zone and the mount's rule agree: tz=UTC with TZ=UTC0, or a time_offset with a zone of that
# offset and no daylight saving. The exFAT driver stores UTC, and marks the entry so, whatever
# the mount says.
#
#   fat-entries.sh MERVIK
set -euo pipefail
mervik=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/fat-entries.XXXXXX)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The entry's date and time as mdir shows them ("1994-10-22 15:40"): to the minute.
entry_of() {
  { mdir -i "$1" "::/$2" || true; } |
    awk -v name="${2%%.*}" '$1 == name { printf "%s %05s\n", $4, $5 }' | sed 's/ \([0-9]\):/ 0\1:/'
}

# Columns: the mount's options, the run's zone, files, the entry expected for a report of
# 10/22/1994 15:40:00 (summer in New York: UTC-4), and what the case shows.
cases=(
  "flush,tz=UTC|UTC0|200|1994-10-22 15:40|the recipe: tz=UTC and TZ=UTC0 agree"
  "flush,time_offset=-300|EST5|20|1994-10-22 15:40|the recipe: an offset and a zone without daylight saving"
  "flush|UTC0|20|1994-10-22 15:40|no option: the kernel's zone, UTC here"
  "flush,tz=UTC|America/New_York|20|1994-10-22 19:40|tz=UTC with a local zone: the entry is UTC"
  "flush,time_offset=-300|America/New_York|20|1994-10-22 14:40|a fixed offset misses daylight saving"
)
for row in "${cases[@]}"; do
  IFS='|' read -r options zone count entry what <<<"$row"
  for jobs in 1 default; do
    echo "case: $options, TZ=$zone, $count files, workers $jobs ($what)"
    image=$work/v.img
    rm -f "$image"
    truncate -s 64M "$image"
    mkfs.vfat -n STICK "$image" >/dev/null
    mkdir -p "$work/m"
    mount -o "loop,shortname=mixed,utf8=1,showexec,$options" "$image" "$work/m"
    names=$(seq -f 'F%03g.TXT' 1 "$count")
    for name in $names; do echo "$name" >"$work/m/$name"; done
    environment=(TZ="$zone")
    [ "$jobs" = default ] || environment+=(MERVIK_JOBS="$jobs")
    (cd "$work/m" && env "${environment[@]}" "$mervik" /t:15:40:00 /d:10/22/1994 '*.TXT') >"$work/report"
    lines=$(grep -c '^10/22/1994 15:40:00  F[0-9]*\.TXT$' "$work/report" || true)
    [ "$lines" -eq "$count" ] || fail "$lines of $count files reported stamped"
    # stat, in the run's zone, agrees with the report.
    for file in "$work"/m/F*.TXT; do
      shown=$(TZ=$zone stat -c %y "$file" | cut -c1-19)
      [ "$shown" = "1994-10-22 15:40:00" ] || { fail "stat shows $shown for $file"; break; }
    done
    # A second run reads the stamps back: only its date is given, each file keeps its time.
    (cd "$work/m" && env "${environment[@]}" "$mervik" /d:10/22/1994 F001.TXT) >"$work/again"
    grep -q '^10/22/1994 15:40:00  F001\.TXT$' "$work/again" || fail "read back: $(tail -1 "$work/again")"
    umount "$work/m"
    for name in $(echo "$names" | sed -n '1p;$p'); do
      found=$(entry_of "$image" "$name")
      [ "$found" = "$entry" ] || fail "entry of $name: '$found', expected '$entry'"
    done
  done
done
# exFAT: the entry holds the moment in UTC with an offset of zero, so a reader that takes the
# offset into account (Windows) shows the report's moment in its own zone. Columns: the mount's
# options, the run's zone, the entry expected for a report of 10/22/1994 15:40:18.
exfat_cases=(
  "|America/New_York|1994-10-22 19:40:18 UTC+00:00"
  "time_offset=-300|EST5|1994-10-22 20:40:18 UTC+00:00"
  "|UTC0|1994-10-22 15:40:18 UTC+00:00"
)
for row in "${exfat_cases[@]}"; do
  IFS='|' read -r options zone entry <<<"$row"
  echo "case: exFAT ${options:-(no option)}, TZ=$zone"
  image=$work/e.img
  rm -f "$image"
  truncate -s 64M "$image"
  mkfs.exfat "$image" >/dev/null
  mkdir -p "$work/m"
  mount -t exfat -o "loop${options:+,$options}" "$image" "$work/m"
  echo x >"$work/m/A.TXT"
  (cd "$work/m" && TZ=$zone "$mervik" /t:15:40:18 /d:10/22/1994 A.TXT) >"$work/report"
  grep -q '^10/22/1994 15:40:18  A\.TXT$' "$work/report" || fail "report: $(tail -1 "$work/report")"
  shown=$(TZ=$zone stat -c %y "$work/m/A.TXT" | cut -c1-19)
  [ "$shown" = "1994-10-22 15:40:18" ] || fail "stat shows $shown"
  umount "$work/m"
  found=$(python3 "$here/exfat_entry.py" "$image" A.TXT)
  [ "$found" = "$entry" ] || fail "exFAT entry: '$found', expected '$entry'"
done
rm -rf "$work"
echo "fat-entries: $failures failures"
[ "$failures" -eq 0 ]
