# find_package(Faketime): libfaketime's preload library (Debian package faketime), which shows a
# program a clock of the test's choice. Sets Faketime_FOUND and FAKETIME_LIBRARY.
find_library(FAKETIME_LIBRARY NAMES libfaketime.so.1 faketime
  PATH_SUFFIXES faketime x86_64-linux-gnu/faketime aarch64-linux-gnu/faketime)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Faketime REQUIRED_VARS FAKETIME_LIBRARY)
