#!/usr/bin/env bash
# Held files where no lease shows another program's open, under a real kernel's NFS 4.2 client
# and server (the machine running the tests may lack both): the Debian kernel booted in qemu by
# guest-kernel, with an export of the guest's own mounted over 127.0.0.1. A list file and a master
# file are read on the share and refused while another program holds a write lock on them; a file
# stamped there is stamped at its first attempt when free and refused after every attempt when
# locked, with one worker and the default number. Then, on the guest's local file systems, leases
# turned off (/proc/sys/fs/leases-enable 0, set in the guest alone): every hold the kernel still
# weighs (an open for reading or writing, a mapping, a running program) and every lock holds the
# file as before.
#
#   tests/guest/nfs-held.sh MERVIK_BINARY
#
# guest-kernel is found as $MERVIK_GUEST_KERNEL or on the PATH; without it, qemu or a kernel
# image in /boot the script says why and exits 77 (CTest's skip). Inside the guest it runs again
# with MERVIK_IN_GUEST=1, and exits 1 after the first failed check, naming it.
set -uo pipefail

binary=${1:?usage: nfs-held.sh MERVIK_BINARY}
script=$(readlink -f "$0")

if [ "${MERVIK_IN_GUEST:-}" != 1 ]; then
  guest=${MERVIK_GUEST_KERNEL:-$(command -v guest-kernel || true)}
  if [ -z "$guest" ] || [ ! -x "$guest" ]; then
    echo "SKIP: no guest-kernel (set MERVIK_GUEST_KERNEL to its path)"
    exit 77
  fi
  if ! command -v qemu-system-x86_64 >/dev/null; then
    echo "SKIP: qemu-system-x86_64 is not installed (Debian package qemu-system-x86)"
    exit 77
  fi
  if ! compgen -G '/boot/vmlinuz-*' >/dev/null; then
    echo "SKIP: no kernel image in /boot (Debian package linux-image-amd64)"
    exit 77
  fi
  for tool in exportfs rpc.nfsd python3 strace; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (Debian packages nfs-kernel-server, python3, strace)"
      exit 77
    fi
  done
  binary=$(readlink -f "$binary")
  "$guest" --modules ext4,nfsd,nfsv4 -- env MERVIK_IN_GUEST=1 bash "$script" "$binary"
  status=$?
  # The guest could not run the command at all: no verdict on the program.
  [ "$status" -eq 125 ] && echo "SKIP: the guest kernel did not start" && exit 77
  exit "$status"
fi

export TZ=UTC0
checks=0
fail() {
  echo "FAIL: $*"
  exit 1
}
pass() {
  checks=$((checks + 1))
  echo "ok: $*"
}
milliseconds() { echo $(($(date +%s%N) / 1000000)); }
stamp_of() { date -u -r "$1" '+%m/%d/%Y %H:%M:%S'; }

# Another program holding a file, in the background until `let_go`: one of the holds below.
holder=
hold() {
  local kind=$1 file=$2
  rm -f /tmp/held.ready
  case $kind in
  reading) python3 -c 'import sys,time; f=open(sys.argv[1]); open("/tmp/held.ready","w"); time.sleep(60)' "$file" & ;;
  writing) python3 -c 'import sys,time; f=open(sys.argv[1],"a"); open("/tmp/held.ready","w"); time.sleep(60)' "$file" & ;;
  mapped) python3 -c 'import sys,time,mmap,os; d=os.open(sys.argv[1],os.O_RDONLY); m=mmap.mmap(d,1,prot=mmap.PROT_READ); os.close(d); open("/tmp/held.ready","w"); time.sleep(60)' "$file" & ;;
  flock) python3 -c 'import sys,time,fcntl; f=open(sys.argv[1],"r+"); fcntl.flock(f,fcntl.LOCK_EX); open("/tmp/held.ready","w"); time.sleep(60)' "$file" & ;;
  record) python3 -c 'import sys,time,fcntl; f=open(sys.argv[1],"r+"); fcntl.lockf(f,fcntl.LOCK_EX|fcntl.LOCK_NB,1); open("/tmp/held.ready","w"); time.sleep(60)' "$file" & ;;
  running) "./$file" 60 & ;;
  esac
  holder=$!
  for _ in $(seq 200); do
    if [ "$kind" = running ]; then
      # Busy once the program runs: an open for writing is refused then.
      if ! (: >>"$file") 2>/dev/null; then return 0; fi
    elif [ -e /tmp/held.ready ]; then
      return 0
    fi
    sleep 0.02
  done
  fail "the $kind hold of $file was never taken"
}
let_go() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  holder=
}

# Runs the program in the current folder with the given workers ("" for the default), keeping
# its report in $report, its exit status in $status, its time in $elapsed and the writable
# reopens it made (one per attempt at a file stamped on a share) in $reopens. A build with
# AddressSanitizer runs without its leak check here: that check cannot work under strace.
run() {
  local jobs=$1
  shift
  local start
  start=$(milliseconds)
  report=$(env ${jobs:+MERVIK_JOBS=$jobs} ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -e trace=openat -o /tmp/held.trace "$binary" "$@")
  status=$?
  elapsed=$(($(milliseconds) - start))
  reopens=$(grep -c '/proc/self/task/[0-9]*/fd/.*O_RDWR' /tmp/held.trace)
}

# --- The share ---
mount -t tmpfs nfsstate /var/lib/nfs && mkdir -p /var/lib/nfs/v4recovery /var/lib/nfs/rpc_pipefs &&
  touch /var/lib/nfs/etab /var/lib/nfs/rmtab && mount -t nfsd nfsd /proc/fs/nfsd &&
  echo 10 >/proc/fs/nfsd/nfsv4gracetime && echo 10 >/proc/fs/nfsd/nfsv4leasetime &&
  truncate -s 128M /tmp/e.img && mkfs.ext4 -q -F /tmp/e.img && mkdir /tmp/export /tmp/nfs &&
  mount -o loop /tmp/e.img /tmp/export &&
  exportfs -o rw,no_root_squash,no_subtree_check,fsid=0,insecure 127.0.0.1:/tmp/export &&
  (rpc.mountd -F -N 2 -N 3 >/dev/null 2>&1 &) && rpc.nfsd -N 3 --no-udp 8 &&
  mount -t nfs4 -o vers=4.2 127.0.0.1:/ /tmp/nfs || fail "the NFS export could not be mounted"
[ "$(stat -f -c %T /tmp/nfs)" = nfs ] || fail "/tmp/nfs is no NFS mount"
# The server takes no lock during its grace time (10 s, set above).
sleep 11

cd /tmp/nfs || fail "no /tmp/nfs"
for jobs in 1 ""; do
  workers=${jobs:+one worker}
  workers=${workers:-default workers}
  fresh() {
    rm -f ./*.bin ./*.txt ./*.lst
    echo m >master.bin && touch -d '2001-02-03 04:05:06' master.bin
    echo x >a.txt && touch -d '1999-01-02 03:04:06' a.txt
    echo a.txt >list.lst
  }

  fresh
  run "$jobs" /m:master.bin a.txt
  [ "$status" -eq 0 ] && [ "$(stamp_of a.txt)" = "02/03/2001 04:05:06" ] ||
    fail "master file on NFS ($workers): $report"
  pass "a master file is read on NFS ($workers)"

  fresh
  run "$jobs" /t:10:20:30 /d:01/02/2003 @list.lst
  [[ "$report" == *"01/02/2003 10:20:30  a.txt"* ]] && [ "$(stamp_of a.txt)" = "01/02/2003 10:20:30" ] ||
    fail "list file on NFS ($workers): $report"
  [ "$reopens" -eq 1 ] || fail "a free target on NFS took $reopens attempts ($workers)"
  pass "a list file is read on NFS, its free target stamped at the first attempt ($workers)"

  for locked in list.lst master.bin; do
    fresh
    hold record "$locked"
    if [ "$locked" = list.lst ]; then
      run "$jobs" /t:10:20:30 /d:01/02/2003 @list.lst
      expected="Could not open: list.lst"
    else
      run "$jobs" /m:master.bin a.txt
      expected="Could not open master.bin"
    fi
    let_go
    [[ "$report" == *"$expected"* ]] && [ "$(stamp_of a.txt)" = "01/02/1999 03:04:06" ] ||
      fail "a locked $locked on NFS ($workers): $report"
    [ "$elapsed" -ge 750 ] || fail "a locked $locked on NFS was given up after $elapsed ms"
    pass "a $locked that another program locks on NFS is refused after every attempt ($workers)"
  done

  fresh
  hold record a.txt
  run "$jobs" /t:10:20:30 /d:01/02/2003 a.txt
  let_go
  [[ "$report" == *"Could not open: a.txt"* ]] && [ "$(stamp_of a.txt)" = "01/02/1999 03:04:06" ] ||
    fail "a locked target on NFS ($workers): $report"
  [ "$reopens" -eq 15 ] || fail "a locked target on NFS took $reopens attempts ($workers)"
  pass "a target that another program locks on NFS is refused after its 15 attempts ($workers)"
done

# Enough files for the workers, each with a table of descriptors of its own: each file is opened
# again for writing as itself, so every line's file, and only it, carries the stamp.
for jobs in "" 16; do
  rm -f ./*.bin ./*.txt ./*.lst
  for i in $(seq 1000 1199); do echo "f$i" >"f$i.txt"; done
  touch -d '1999-01-02 03:04:06' f*.txt
  run "$jobs" /t:10:20:30 /d:01/02/2003 'f*.txt'
  lines=$(grep -c '^01/02/2003 10:20:30  f1[01][0-9][0-9]\.txt$' <<<"$report")
  stamped=0
  for i in $(seq 1000 1199); do
    [ "$(stamp_of "f$i.txt")" = "01/02/2003 10:20:30" ] && [ "$(cat "f$i.txt")" = "f$i" ] &&
      stamped=$((stamped + 1))
  done
  [ "$status" -eq 0 ] && [ "$lines" -eq 200 ] && [ "$stamped" -eq 200 ] && [ "$reopens" -eq 200 ] ||
    fail "200 files on NFS, MERVIK_JOBS=${jobs:-default}: $lines lines, $stamped stamped, $reopens reopens"
  pass "200 files on NFS are each stamped as themselves on the workers (MERVIK_JOBS=${jobs:-default})"
done
cd / || fail "no /"

# --- Leases turned off, on the guest's local file systems (its own kernel: nothing else sees) ---
mkdir -p /tmp/local && mount -t tmpfs local /tmp/local || fail "no tmpfs"
cd /tmp/local || fail "no /tmp/local"
echo 0 >/proc/sys/fs/leases-enable || fail "leases could not be turned off"
for jobs in 1 ""; do
  workers=${jobs:+one worker}
  workers=${workers:-default workers}
  for kind in reading writing mapped running flock record; do
    for let_go_after in 200 never; do
      rm -f ./*.dat
      if [ "$kind" = running ]; then cp /bin/sleep held.dat; else echo h >held.dat; fi
      touch -d '1999-01-02 03:04:06' held.dat
      echo f >free.dat
      hold "$kind" held.dat
      if [ "$let_go_after" != never ]; then (sleep 0.2 && kill "$holder") & fi
      run "$jobs" /t:10:20:30 /d:01/02/2003 '*.dat'
      let_go
      wait
      if [ "$let_go_after" = never ]; then
        [[ "$report" == *"Could not open: held.dat"* ]] && [ "$(stamp_of held.dat)" = "01/02/1999 03:04:06" ] ||
          fail "leases off, $kind held throughout ($workers): $report"
        [ "$elapsed" -ge 750 ] || fail "leases off, $kind: given up after $elapsed ms"
      else
        [[ "$report" == *"01/02/2003 10:20:30  held.dat"* ]] && [ "$(stamp_of held.dat)" = "01/02/2003 10:20:30" ] ||
          fail "leases off, $kind let go ($workers): $report"
        [ "$elapsed" -ge 150 ] || fail "leases off, $kind: stamped before it was let go"
      fi
      [ "$(stamp_of free.dat)" = "01/02/2003 10:20:30" ] || fail "leases off: free.dat not stamped"
      pass "leases off: a file $kind is held ($workers, let go: $let_go_after)"
    done
  done
done
echo 1 >/proc/sys/fs/leases-enable
echo "all $checks checks passed"
