# The POSIX variant of the platform: one file per service family, and what the file services
# share: the lookup of DOS paths, the listings the process keeps, the kinds of file system.
add_library(mervik_platform OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resolve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listing_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_system_kind.cpp
  ${CMAKE_CURRENT_LIST_DIR}/find.cpp
  ${CMAKE_CURRENT_LIST_DIR}/attributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arguments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standard_output.cpp)
target_link_libraries(mervik_platform PUBLIC mervik_platform_shared)

if(BUILD_TESTING)
  # The case that names zones needs their files.
  set(without_zone_files)
  if(NOT MERVIK_HAVE_TZDATA)
    set(zone_cases FileTimeTest.EveryFormOfZoneGivesTheMomentsOfTheCLibrary)
    mervik_leave_out_tests(TZDATA "${zone_cases} (of platform_posix_test)")
    set(without_zone_files TEST_FILTER -${zone_cases})
  endif()
  # The file, clock and output services on the real file system, in temporary folders.
  mervik_add_test(NAME platform_posix_test PLATFORM host LIBRARIES mervik_test_support
    ${without_zone_files}
    SOURCES
      ${PROJECT_SOURCE_DIR}/tests/support/posix_test_support.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/platform_calls.cpp
      ${CMAKE_CURRENT_LIST_DIR}/resolve_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/listing_cache_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/file_system_kind_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/find_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/attributes_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/open_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/file_time_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/clock_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/environment_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/errors_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/thread_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/standard_output_test.cpp)
endif()
