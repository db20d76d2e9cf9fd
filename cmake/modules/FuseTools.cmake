# What every test on a FUSE mount needs besides its file system: fusermount to take the mount down
# again (fusermount3 where fuse3 is installed), and the kernel's FUSE device, which the user who
# runs the tests may read and write. Sets FUSERMOUNT_EXECUTABLE; FUSE_DEVICE when the device can
# be used, otherwise FUSE_DEVICE_PROBLEM, a line that says what is wrong and what to do.
find_program(FUSERMOUNT_EXECUTABLE NAMES fusermount fusermount3)
set(FUSE_DEVICE)
set(FUSE_DEVICE_PROBLEM)
# if(EXISTS) is false for a file this user may not read, so the shell tells the two cases apart.
execute_process(COMMAND test -e /dev/fuse RESULT_VARIABLE mervik_fuse_absent)
execute_process(COMMAND test -r /dev/fuse -a -w /dev/fuse RESULT_VARIABLE mervik_fuse_closed)
if(mervik_fuse_absent)
  set(FUSE_DEVICE_PROBLEM "/dev/fuse does not exist: the kernel has no FUSE (modprobe fuse as root, \
or give a container the host's /dev/fuse)")
elseif(mervik_fuse_closed)
  execute_process(COMMAND id -un OUTPUT_VARIABLE mervik_user OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND stat -c "%A %U" /dev/fuse OUTPUT_VARIABLE mervik_fuse_mode
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  # No ";" in these texts: CMake would split them there.
  set(FUSE_DEVICE_PROBLEM "${mervik_user} may not read and write /dev/fuse (${mervik_fuse_mode}: \
udev makes it 0666, a machine without udev such as a container or a chroot leaves it 0600), so \
run `sudo chmod 0666 /dev/fuse`, or run the tests as root")
else()
  set(FUSE_DEVICE /dev/fuse)
endif()
