#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it, runs the installed program and
# reads its manual page, then removes the package and checks that nothing of it is left.
#
#   tests/package/check-package.sh [build-directory]
#
# The build directory (default: build-pkg in the source tree) is configured for a package build:
# Debian's build flags with every hardening feature, no tests. The script needs root for dpkg,
# and the Debian packages cmake, g++, dpkg-dev, file, lintian, man-db and groff-base. It refuses
# to run where a mervik package or a /usr/bin/mervik is already installed, since it would
# replace and then remove it.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:-$source_dir/build-pkg}

fail() {
  echo "check-package: $*" >&2
  exit 1
}

package_status() {
  dpkg-query -W -f='${db:Status-Status}' mervik 2>/dev/null || true
}

[ "$(id -u)" -eq 0 ] || fail "must run as root (dpkg -i and dpkg -r)"
for tool in cmake cpack dpkg-buildflags dpkg-shlibdeps file lintian man setsid; do
  command -v "$tool" >/dev/null || fail "$tool not found"
done
case "$(package_status)" in
  "" | not-installed) ;;
  *) fail "a mervik package is already on this machine ($(package_status)); remove it first" ;;
esac
[ ! -e /usr/bin/mervik ] || fail "/usr/bin/mervik already exists; remove it first"

# Build ---------------------------------------------------------------------------------------
# Debian's own flags, as a Debian build would use them; CMake reads no CPPFLAGS, so they join
# the compiler flags. Build type None adds nothing of CMake's own on top.
buildflag() {
  (cd "$source_dir" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1")
}
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
  "-DCMAKE_CXX_FLAGS=$(buildflag CPPFLAGS) $(buildflag CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(buildflag LDFLAGS)"
cmake --build "$build_dir" -j"$(nproc)"

rm -f "$build_dir"/mervik_*.deb
(cd "$build_dir" && cpack -G DEB)
debs=("$build_dir"/mervik_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack did not write exactly one package"
fi
deb=${debs[0]}

# The package's files, and nothing else: the plain manual page of a source install must not
# slip in beside the compressed one.
expected_files="./usr/bin/mervik
./usr/share/doc/mervik/changelog.Debian.gz
./usr/share/doc/mervik/copyright
./usr/share/lintian/overrides/mervik
./usr/share/man/man1/mervik.1.gz"
actual_files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$actual_files" = "$expected_files" ] ||
  fail "unexpected package contents:"$'\n'"$actual_files"
dpkg-deb -f "$deb" Package Version Architecture Maintainer Section Depends

# lintian exits non-zero on any error; warnings are shown but pass. It leaves files of its own
# behind in its temporary folder (mldbm-elf-*), so it gets one in the build folder, made anew.
lintian_tmp="$build_dir/lintian-tmp"
rm -rf "$lintian_tmp"
mkdir "$lintian_tmp"
TMPDIR="$lintian_tmp" lintian --fail-on error --display-info --show-overrides "$deb"
rm -rf "$lintian_tmp"

# Install ------------------------------------------------------------------------------------
work=$(mktemp -d)
cleanup() {
  status=$?
  if [ "$(package_status)" = installed ]; then
    dpkg -r mervik >/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# Some images tell dpkg to drop manual pages and documents; this package's own are kept, since
# finding the manual page is part of the check.
dpkg --path-include='/usr/share/man/man1/mervik.1.gz' --path-include='/usr/share/doc/mervik/*' \
  -i "$deb"
[ "$(package_status)" = installed ] || fail "dpkg -i did not install the package"

# The installed program stamps a real file: the report line, the file's new time and its
# unchanged content.
cd "$work"
printf 'release notes\n' >notes.txt
touch -d '2001-02-03 04:05:06' notes.txt
sum_before=$(sha256sum notes.txt)
status=0
TZ=UTC /usr/bin/mervik /t:12:34:56 /d:01/02/2003 notes.txt >report.txt || status=$?
[ "$status" -eq 0 ] || fail "mervik exited with $status"
expected_report="
MERVIK.EXE 04-05-95 1.32 - File time/date stamper
Sets a file's time/date.

Date       Time      Filename
01/02/2003 12:34:56  notes.txt"
[ "$(cat report.txt)" = "$expected_report" ] || fail "unexpected report:"$'\n'"$(cat report.txt)"
stamp=$(TZ=UTC date -r notes.txt '+%m/%d/%Y %H:%M:%S')
[ "$stamp" = "01/02/2003 12:34:56" ] || fail "notes.txt carries $stamp"
[ "$(sha256sum notes.txt)" = "$sum_before" ] || fail "the content of notes.txt changed"

# Without a terminal the usage goes to standard error, and the exit status is 1.
status=0
setsid -w /usr/bin/mervik </dev/null >usage.out 2>usage.err || status=$?
[ "$status" -eq 1 ] || fail "mervik without arguments exited with $status"
grep -q '^MERVIK.EXE 04-05-95 1.32' usage.err || fail "no usage on standard error"
[ ! -s usage.out ] || fail "the usage reached standard output"

page=$(man -w mervik) || fail "man -w does not find the manual page"
[ "$page" = /usr/share/man/man1/mervik.1.gz ] || fail "man -w finds $page"
rendered=$(MANPAGER=cat MANWIDTH=80 man mervik 2>&1) || fail "man mervik failed: $rendered"
grep -q 'mervik - set the last-write date and time of files' <<<"$rendered" ||
  fail "man mervik does not show the page"
cd /

# Remove -------------------------------------------------------------------------------------
dpkg -r mervik
case "$(package_status)" in
  "" | not-installed) ;;
  *) fail "dpkg -r left the package in state $(package_status)" ;;
esac
while read -r file; do
  [ ! -e "/${file#./}" ] || fail "/${file#./} is still there after dpkg -r"
done <<<"$expected_files"
[ ! -e /usr/share/doc/mervik ] || fail "/usr/share/doc/mervik is still there after dpkg -r"

echo "check-package: $deb built, lint-clean, installed, run and removed"
