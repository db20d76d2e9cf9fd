# find_package(Bindfs): bindfs (Debian package bindfs, which brings fuse with it), a FUSE file
# system that shows a folder at another place, and fusermount to take it down again. Sets
# Bindfs_FOUND, BINDFS_EXECUTABLE and FUSERMOUNT_EXECUTABLE; FuseTools.cmake tells whether this
# user can mount and unmount (FUSE_USABLE).
find_program(BINDFS_EXECUTABLE bindfs)
include(${CMAKE_CURRENT_LIST_DIR}/FuseTools.cmake)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Bindfs
  REQUIRED_VARS BINDFS_EXECUTABLE FUSERMOUNT_EXECUTABLE)
