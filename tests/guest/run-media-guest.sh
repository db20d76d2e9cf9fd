#!/usr/bin/env bash
# Boots the guest kernel once (vfat and exfat loaded) and runs the FAT entry and stopped-run checks in it.
# Exits 77, which CTest counts as skipped, with the reason when no guest can be booted here.
#
#   run-media-guest.sh MERVIK FAIL_SHIM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
guest=${MERVIK_GUEST_KERNEL:-$(command -v guest-kernel || true)}
skip() {
  echo "skipped: $*"
  exit 77
}
[ -x "$guest" ] || skip "no guest-kernel runner at $guest (set MERVIK_GUEST_KERNEL)"
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 not found (Debian package qemu-system-x86)"
ls /boot/vmlinuz-* >/dev/null 2>&1 || skip "no kernel image in /boot (Debian package linux-image-amd64)"
command -v mdir >/dev/null || skip "mdir not found (Debian package mtools)"
command -v mkfs.vfat >/dev/null || skip "mkfs.vfat not found (Debian package dosfstools)"
command -v mkfs.exfat >/dev/null || skip "mkfs.exfat not found (Debian package exfatprogs)"
command -v python3 >/dev/null || skip "python3 not found (Debian package python3)"
started=$(date +%s)
status=0
"$guest" --modules vfat,exfat -- bash -c "'$here/fat-entries.sh' '$1' && '$here/stopped-run.sh' '$1' '$2'" || status=$?
echo "guest checks took $(($(date +%s) - started)) s"
[ "$status" -ne 125 ] || skip "the guest could not run the checks"
exit "$status"
