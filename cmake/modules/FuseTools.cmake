# What every test on a FUSE mount needs besides its file system: fusermount to take the mount down
# again (fusermount3 where fuse3 is installed), and the kernel's FUSE device. Sets
# FUSERMOUNT_EXECUTABLE, and FUSE_DEVICE when the device exists.
find_program(FUSERMOUNT_EXECUTABLE NAMES fusermount fusermount3)
set(FUSE_DEVICE)
if(EXISTS /dev/fuse)
  set(FUSE_DEVICE /dev/fuse)
endif()
