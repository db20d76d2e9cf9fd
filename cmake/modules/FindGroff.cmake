# find_package(Groff): the groff formatter (Debian package groff-base). Sets Groff_FOUND and
# GROFF_EXECUTABLE.
find_program(GROFF_EXECUTABLE groff)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Groff REQUIRED_VARS GROFF_EXECUTABLE)
