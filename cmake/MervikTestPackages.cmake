# The packages the tests need beyond a C++ compiler and CMake. The program builds without any of
# them: each is looked for here, a test whose package is missing is left out (the folder that
# registers it calls mervik_leave_out_tests), and mervik_report_left_out_tests ends configure with
# one line per missing package naming the tests it left out. With
# MERVIK_REQUIRE_TEST_DEPENDENCIES (tests/run-all.sh, and so CI) a missing package stops configure
# instead, so that a run never has fewer tests without saying so.
#
# Each package can be hidden like a missing one, as CI's bare build does:
# -DCMAKE_DISABLE_FIND_PACKAGE_<GTest|PkgConfig|FiuRun|Faketime|Bindfs|Sshfs|Groff|ManDb>=ON, and
# -DCMAKE_C_COMPILER=NOTFOUND.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/modules)

# mervik_test_package(<id> <found> <missing>): <missing> tells a reader what is missing and which
# package brings it ("libvterm not found (Debian package libvterm-dev)"); <id> is what
# mervik_leave_out_tests refers to.
function(mervik_test_package id found missing)
  if(found)
    set(MERVIK_HAVE_${id} TRUE PARENT_SCOPE)
  else()
    set(MERVIK_HAVE_${id} FALSE PARENT_SCOPE)
    set_property(GLOBAL APPEND PROPERTY MERVIK_MISSING_TEST_PACKAGES ${id})
    set_property(GLOBAL PROPERTY MERVIK_MISSING_TEST_PACKAGE_${id} "${missing}")
  endif()
endfunction()

# mervik_test_requirement(<id> <met> <problem>): what a test needs of the machine that no package
# brings, such as access to a device; <problem> says what is wrong and what to do.
function(mervik_test_requirement id met problem)
  mervik_test_package(${id} "${met}" "${problem}")
  set(MERVIK_HAVE_${id} ${MERVIK_HAVE_${id}} PARENT_SCOPE)
  set_property(GLOBAL PROPERTY MERVIK_NOT_A_PACKAGE_${id} TRUE)
endfunction()

# mervik_leave_out_tests(<id> <tests...>): the tests, or test cases, not registered because the
# package <id> is missing.
function(mervik_leave_out_tests id)
  set_property(GLOBAL APPEND PROPERTY MERVIK_TESTS_LEFT_OUT_FOR_${id} ${ARGN})
endfunction()

function(mervik_report_left_out_tests)
  get_property(missing GLOBAL PROPERTY MERVIK_MISSING_TEST_PACKAGES)
  if(MERVIK_REQUIRE_TEST_DEPENDENCIES)
    set(verb "needed by")
  else()
    set(verb "left out")
  endif()
  set(lines)
  set(packages_missing FALSE)
  foreach(id IN LISTS missing)
    get_property(not_a_package GLOBAL PROPERTY MERVIK_NOT_A_PACKAGE_${id})
    if(NOT not_a_package)
      set(packages_missing TRUE)
    endif()
    get_property(text GLOBAL PROPERTY MERVIK_MISSING_TEST_PACKAGE_${id})
    get_property(tests GLOBAL PROPERTY MERVIK_TESTS_LEFT_OUT_FOR_${id})
    if(tests)
      list(JOIN tests ", " tests)
    else()
      set(tests "no test")
    endif()
    list(APPEND lines "${text}: ${verb} ${tests}")
  endforeach()
  if(WIN32)
    message(STATUS "Not built for Windows (POSIX only): the tests of tests/integration, "
      "tests/terminal, tests/reliability and tests/faults")
  endif()
  if(NOT lines)
    return()
  endif()
  if(MERVIK_REQUIRE_TEST_DEPENDENCIES)
    list(JOIN lines "\n  " text)
    if(packages_missing)
      set(remedy "Install the packages named (tests/run-all.sh installs them, as root or through sudo)")
    else()
      set(remedy "Do what the line says")
    endif()
    message(FATAL_ERROR "MERVIK_REQUIRE_TEST_DEPENDENCIES is ON and tests cannot be built or run:\n"
      "  ${text}\n${remedy}, or configure with -DMERVIK_REQUIRE_TEST_DEPENDENCIES=OFF to leave "
      "those tests out (tests/run-all.sh build-tests -DMERVIK_REQUIRE_TEST_DEPENDENCIES=OFF).")
  endif()
  foreach(line IN LISTS lines)
    message(STATUS "${line}")
  endforeach()
  if(NOT CMAKE_CROSSCOMPILING)
    message(STATUS "tests/run-all.sh installs every test package and runs every test")
  endif()
endfunction()

# GoogleTest: every test program but the manual page checks. No GoogleTest is packaged for a cross
# build's target system, so there it is built from Debian's sources (package googletest), without
# this project's warning flags.
if(CMAKE_CROSSCOMPILING)
  set(mervik_gtest_sources /usr/src/googletest)
  if(EXISTS ${mervik_gtest_sources}/CMakeLists.txt AND NOT CMAKE_DISABLE_FIND_PACKAGE_GTest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${mervik_gtest_sources} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(library gtest gtest_main gmock gmock_main)
      target_compile_options(${library} PRIVATE -w)
    endforeach()
  endif()
  set(mervik_gtest_found FALSE)
  if(TARGET gtest)
    set(mervik_gtest_found TRUE)
  endif()
  mervik_test_package(GTEST ${mervik_gtest_found}
    "GoogleTest's sources not found (Debian package googletest)")
else()
  find_package(GTest QUIET)
  mervik_test_package(GTEST "${GTest_FOUND}" "GoogleTest not found (Debian package libgtest-dev)")
endif()

# The manual page checks, with the formatters its readers use.
find_package(Groff QUIET)
mervik_test_package(GROFF "${Groff_FOUND}" "groff not found (Debian package groff-base)")
find_package(ManDb QUIET)
mervik_test_package(MAN "${ManDb_FOUND}" "man not found (Debian package man-db)")

# The zone files that the time zone tests name by name and by path, and the machine's zone the
# program reads with TZ unset (Debian package tzdata, which a minimal system may lack).
if(NOT WIN32)
  set(mervik_zones America/New_York Europe/Berlin Australia/Lord_Howe America/Santiago)
  set(mervik_zones_found TRUE)
  foreach(zone IN LISTS mervik_zones)
    if(NOT EXISTS /usr/share/zoneinfo/${zone})
      set(mervik_zones_found FALSE)
    endif()
  endforeach()
  mervik_test_package(TZDATA ${mervik_zones_found}
    "zone files not found in /usr/share/zoneinfo (Debian package tzdata)")
endif()

# The POSIX-only tests: pseudo-terminals drawn by libvterm, and fault injection through a preload
# shim written in C and through libfiu. None of them is built for Windows, so there is nothing to
# look for there.
if(NOT WIN32)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
    mervik_test_package(VTERM "${VTERM_FOUND}" "libvterm not found (Debian package libvterm-dev)")
  else()
    mervik_test_package(VTERM FALSE
      "pkg-config not found (Debian package pkg-config), so libvterm was not looked for")
  endif()

  find_package(FiuRun QUIET)
  mervik_test_package(FIU_RUN "${FiuRun_FOUND}" "fiu-run not found (Debian package fiu-utils)")

  # A frozen system clock for the real program, without touching the machine's own.
  find_package(Faketime QUIET)
  mervik_test_package(FAKETIME "${Faketime_FOUND}"
    "libfaketime not found (Debian package faketime)")

  # A FUSE file system, where the kernel hands every request to another process that may answer
  # it in its own way.
  find_package(Bindfs QUIET)
  mervik_test_package(BINDFS "${Bindfs_FOUND}"
    "bindfs or fusermount not found (Debian package bindfs)")

  # A share: an SSH server of the test's own on this machine, its folders mounted by sshfs, which
  # lists them without entry types once it has listed them before.
  find_package(Sshfs QUIET)
  mervik_test_package(SSHFS "${Sshfs_FOUND}"
    "sshd, sshfs or fusermount not found (Debian packages openssh-server and sshfs)")

  # Both mount, and take down, as the user who runs the tests.
  include(${CMAKE_CURRENT_LIST_DIR}/modules/FuseTools.cmake)
  mervik_test_requirement(FUSE "${FUSE_USABLE}" "${FUSE_PROBLEM}")

  # ext4 images with 128-byte inodes, whose times end in 2038 (mounted only where the tests run
  # as root with a loop device).
  find_program(MKFS_EXT4_EXECUTABLE mkfs.ext4 PATHS /sbin /usr/sbin)
  mervik_test_package(MKFS_EXT4 "${MKFS_EXT4_EXECUTABLE}"
    "mkfs.ext4 not found (Debian package e2fsprogs)")
  # xfs images without big timestamps, whose times end in 2038 too.
  find_program(MKFS_XFS_EXECUTABLE mkfs.xfs PATHS /sbin /usr/sbin)
  mervik_test_package(MKFS_XFS "${MKFS_XFS_EXECUTABLE}"
    "mkfs.xfs not found (Debian package xfsprogs)")

  # The probe's own lines would name the compiler a second time.
  include(CheckLanguage)
  set(CMAKE_MESSAGE_LOG_LEVEL WARNING)
  check_language(C)
  unset(CMAKE_MESSAGE_LOG_LEVEL)
  mervik_test_package(C_COMPILER "${CMAKE_C_COMPILER}" "No C compiler found (Debian package gcc)")
endif()
