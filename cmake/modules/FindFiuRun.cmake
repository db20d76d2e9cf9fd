# find_package(FiuRun): libfiu's fiu-run (Debian package fiu-utils), which starts a program with
# libfiu's failures of POSIX calls preloaded. Sets FiuRun_FOUND and FIU_RUN_EXECUTABLE.
find_program(FIU_RUN_EXECUTABLE fiu-run)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(FiuRun REQUIRED_VARS FIU_RUN_EXECUTABLE)
