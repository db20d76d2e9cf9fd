# What every test on a FUSE mount needs besides its file system: fusermount to take the mount down
# again (fusermount3 where fuse3 is installed), the kernel's FUSE device, which the user who runs
# the tests may read and write, and for a user other than root /etc/mtab, where fusermount checks
# that the mount it takes down is that user's. Sets FUSERMOUNT_EXECUTABLE; FUSE_USABLE when all of
# that is there, otherwise FUSE_PROBLEM, a line that says what is wrong and what to do.
include_guard(GLOBAL)
find_program(FUSERMOUNT_EXECUTABLE NAMES fusermount fusermount3)
set(FUSE_USABLE)
set(FUSE_PROBLEM)
# if(EXISTS) is false for a file this user may not read, so the shell tells the two cases apart.
execute_process(COMMAND test -e /dev/fuse RESULT_VARIABLE mervik_fuse_absent)
execute_process(COMMAND test -r /dev/fuse -a -w /dev/fuse RESULT_VARIABLE mervik_fuse_closed)
execute_process(COMMAND id -un OUTPUT_VARIABLE mervik_user OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND id -u OUTPUT_VARIABLE mervik_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(mervik_fuse_absent)
  set(FUSE_PROBLEM "/dev/fuse does not exist: the kernel has no FUSE (modprobe fuse as root, \
or give a container the host's /dev/fuse)")
elseif(mervik_fuse_closed)
  execute_process(COMMAND stat -c "%A %U" /dev/fuse OUTPUT_VARIABLE mervik_fuse_mode
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  # No ";" in these texts: CMake would split them there.
  set(FUSE_PROBLEM "${mervik_user} may not read and write /dev/fuse (${mervik_fuse_mode}: \
udev makes it 0666, a machine without udev such as a container or a chroot leaves it 0600), so \
run `sudo chmod 0666 /dev/fuse`, or run the tests as root")
elseif(NOT mervik_uid STREQUAL "0" AND NOT EXISTS /etc/mtab)
  set(FUSE_PROBLEM "/etc/mtab is missing, so fusermount would leave every mount of ${mervik_user}'s \
in place (systemd makes the link at boot, a machine without an init system lacks it): run \
`sudo ln -s ../proc/self/mounts /etc/mtab`, or run the tests as root")
else()
  set(FUSE_USABLE TRUE)
endif()
