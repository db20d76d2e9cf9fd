# find_package(Bindfs): bindfs (Debian package bindfs, which brings fuse with it), a FUSE file
# system that shows a folder at another place, and fusermount to take it down again; both need
# the kernel's FUSE device. Sets Bindfs_FOUND, BINDFS_EXECUTABLE and FUSERMOUNT_EXECUTABLE.
find_program(BINDFS_EXECUTABLE bindfs)
find_program(FUSERMOUNT_EXECUTABLE NAMES fusermount fusermount3)
set(BINDFS_FUSE_DEVICE)
if(EXISTS /dev/fuse)
  set(BINDFS_FUSE_DEVICE /dev/fuse)
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Bindfs
  REQUIRED_VARS BINDFS_EXECUTABLE FUSERMOUNT_EXECUTABLE BINDFS_FUSE_DEVICE)
