#!/usr/bin/env bash
# Builds the program and every test, and runs them. Installs the Debian packages the build and the
# tests need when they are missing (as root, or through sudo), and configures with every test
# package required, so that a test left out for a missing package stops the run instead of going
# unseen. Runs as root or as any user: as root, the cases that run the program as another user run
# too.
#
#   tests/run-all.sh [BUILD_DIR [CMAKE_OPTION...]]     default: build-tests
#
# The default build folder is the tests' own, never the README's `build`: run as root, this script
# leaves root-owned files in it, and the user's own build in the same clone must still work.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-tests}
shift || true

# libgmock-dev holds part of GoogleTest's CMake package; fiu-utils brings libfiu's preload
# libraries with it; sshfs brings fusermount with fuse3, which also provides the FUSE package
# bindfs asks for (naming fuse here would remove sshfs); openssh-server is the sshd the sshfs
# test starts of its own; tzdata holds the zone files the time zone tests name; strace traces the
# calls a file costs; xfsprogs makes the xfs images whose times end in 2038; qemu-system-x86,
# linux-image-amd64, busybox-static, kmod and cpio boot the guest kernel of tests/guest, whose FAT
# checks use mtools, dosfstools, exfatprogs and python3, and whose NFS checks nfs-kernel-server.
packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libvterm-dev
  man-db groff-base fiu-utils util-linux faketime bindfs openssh-server sshfs tzdata strace xfsprogs
  qemu-system-x86 linux-image-amd64 busybox-static kmod cpio mtools dosfstools
  exfatprogs python3 nfs-kernel-server)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "Installing ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
cmake -S . -B "$build_dir" -DMERVIK_REQUIRE_TEST_DEPENDENCIES=ON -DMERVIK_TESTS_IN_ALL=ON "$@"
cmake --build "$build_dir" -j"$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs"
