# The Debian package: `cpack -G DEB` in the build directory writes
# mervik_<version>-<release>_<architecture>.deb.
#
# Debian wants files that a plain install has no use for: the copyright file, a compressed
# changelog, and the manual page compressed. They make up the Debian component, built in the
# build tree and left out of `cmake --install` (EXCLUDE_FROM_ALL). The package is made of the
# Runtime and Debian components only, so it carries the compressed manual page in place of the
# plain one that the Manual component installs.

include(GNUInstallDirs)
find_program(MERVIK_GZIP gzip)
if(NOT MERVIK_GZIP)
  message(STATUS "gzip not found: the Debian package cannot be built")
  return()
endif()

set(MERVIK_DEBIAN_RELEASE 1)
set(MERVIK_DEBIAN_VERSION "${PROJECT_VERSION}-${MERVIK_DEBIAN_RELEASE}")
set(MERVIK_DEBIAN_MAINTAINER "mervik maintainers <maintainers@mervik.invalid>")
set(mervik_debian_dir ${PROJECT_BINARY_DIR}/debian)

# gzip replaces the file it compresses, so each file is copied first; -n keeps the name and the
# time out of the header, so that the same sources give the same package.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
  ${mervik_debian_dir}/source/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${mervik_debian_dir}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${mervik_debian_dir}/source/changelog.Debian
    ${mervik_debian_dir}/changelog.Debian
  COMMAND ${MERVIK_GZIP} -9nf ${mervik_debian_dir}/changelog.Debian
  DEPENDS ${mervik_debian_dir}/source/changelog.Debian
  VERBATIM)
add_custom_command(OUTPUT ${mervik_debian_dir}/mervik.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/mervik.1 ${mervik_debian_dir}/mervik.1
  COMMAND ${MERVIK_GZIP} -9nf ${mervik_debian_dir}/mervik.1
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/mervik.1
  VERBATIM)
add_custom_target(mervik_debian_files ALL
  DEPENDS ${mervik_debian_dir}/changelog.Debian.gz ${mervik_debian_dir}/mervik.1.gz)

install(FILES ${mervik_debian_dir}/mervik.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT Debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${mervik_debian_dir}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT Debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME mervik
  COMPONENT Debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME mervik)
set(CPACK_PACKAGE_VENDOR "the mervik developers")
set(CPACK_PACKAGE_CONTACT "${MERVIK_DEBIAN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set the last-write date and time of files")
# Debian shows the description as it is given, so its lines are kept short by hand.
set(CPACK_PACKAGE_DESCRIPTION "\
mervik gives files a new last-write (modification) stamp: an explicit date,
an explicit time, both, the system clock, or the stamp of a master file.
With a time alone each file keeps its own date, and with a date alone its
own time. Files are named on the command line, with wildcards, or in list
files that allow comments and excluded lines.

It prints a report with one line per file and the stamp it was given, or a
message for each file that could not be stamped. Locked files are retried
for a short while. It never creates files and never changes their contents.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Runtime Debian)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MERVIK_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies (the C and C++ runtime libraries) come from dpkg-shlibdeps, which needs
# dpkg-dev and file.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "\\\\.swp$")

include(CPack)
