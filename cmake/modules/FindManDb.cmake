# find_package(ManDb): man-db's man (Debian package man-db), which renders a manual page the way
# lintian does. Sets ManDb_FOUND and MAN_EXECUTABLE.
find_program(MAN_EXECUTABLE man)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(ManDb REQUIRED_VARS MAN_EXECUTABLE)
