# mervik_add_test(NAME <name> SOURCES <files...> PLATFORM <fake|host|none> [LIBRARIES <libs...>]
#                 [NEEDS <packages...>] [TEST_FILTER <gtest filter>])
# Builds one GoogleTest binary and registers its cases with CTest. PLATFORM chooses the link seam:
# the in-memory fake, the host's real platform (posix/ or win32/), or none for code that needs no
# platform at all. NEEDS names the test packages it needs besides GoogleTest (VTERM, C_COMPILER:
# cmake/MervikTestPackages.cmake); without any of them the test is left out. TEST_FILTER registers
# only the cases it matches. The program is built first, as the tests may run it. The target
# `tests` builds every test; the default build does too only with MERVIK_TESTS_IN_ALL.
function(mervik_add_test)
  cmake_parse_arguments(ARG "" "NAME;PLATFORM;TEST_FILTER" "SOURCES;LIBRARIES;NEEDS" ${ARGN})
  set(missing FALSE)
  foreach(package IN ITEMS GTEST ${ARG_NEEDS})
    if(NOT MERVIK_HAVE_${package})
      mervik_leave_out_tests(${package} ${ARG_NAME})
      set(missing TRUE)
    endif()
  endforeach()
  if(missing)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  add_dependencies(tests ${ARG_NAME})
  if(NOT MERVIK_TESTS_IN_ALL)
    set_target_properties(${ARG_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gtest_main)
  if(ARG_PLATFORM STREQUAL "fake")
    target_link_libraries(${ARG_NAME} PRIVATE mervik_core mervik_platform_fake mervik_platform_shared)
  elseif(ARG_PLATFORM STREQUAL "host")
    target_link_libraries(${ARG_NAME} PRIVATE mervik_core mervik_platform mervik_platform_shared)
  else()
    target_link_libraries(${ARG_NAME} PRIVATE mervik_platform_shared)
  endif()
  target_compile_definitions(${ARG_NAME} PRIVATE
    MERVIK_BINARY="$<TARGET_FILE:mervik>"
    MERVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(${ARG_NAME} mervik)
  set(filter)
  if(ARG_TEST_FILTER)
    set(filter TEST_FILTER ${ARG_TEST_FILTER})
  endif()
  gtest_discover_tests(${ARG_NAME} ${filter} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
