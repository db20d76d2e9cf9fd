# The Windows variant of the platform: one file per service family, the same names as posix/.
enable_language(RC)

set(mervik_win32_sources
  ${CMAKE_CURRENT_LIST_DIR}/errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/find.cpp
  ${CMAKE_CURRENT_LIST_DIR}/attributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/arguments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standard_output.cpp)
set(mervik_win32_definitions WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
add_library(mervik_platform OBJECT ${mervik_win32_sources}
  # The manifest makes UTF-8 the process's code page, for every text the program hands to the
  # system's narrow calls and the C runtime, and lets its paths pass 260 characters.
  ${CMAKE_CURRENT_LIST_DIR}/manifest.rc)
target_compile_definitions(mervik_platform PRIVATE ${mervik_win32_definitions})
target_link_libraries(mervik_platform PUBLIC mervik_platform_shared)

if(BUILD_TESTING AND NOT MERVIK_HAVE_GTEST)
  mervik_leave_out_tests(GTEST platform_win32_test platform_win32_zone_test)
elseif(BUILD_TESTING)
  # The program without its manifest, as on a system that does not honour the manifest's code
  # page: its arguments must still arrive whole.
  add_executable(mervik_without_manifest ${PROJECT_SOURCE_DIR}/front/main.cpp
    ${mervik_win32_sources})
  target_compile_definitions(mervik_without_manifest PRIVATE ${mervik_win32_definitions})
  target_link_libraries(mervik_without_manifest PRIVATE mervik_core mervik_platform_shared)

  mervik_add_test(NAME platform_win32_test PLATFORM host LIBRARIES mervik_test_support
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/system_path_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/find_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/attributes_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/open_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/file_time_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/environment_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/errors_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/standard_output_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/console_test.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/platform_calls.cpp
      ${PROJECT_SOURCE_DIR}/tests/support/windows_files.cpp)
  # The console tests run this helper in a pseudo console and read back what it drew.
  add_executable(platform_win32_console_probe
    ${PROJECT_SOURCE_DIR}/tests/support/console_probe_win32.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/windows_shared.cpp)
  target_link_libraries(platform_win32_console_probe PRIVATE
    mervik_core mervik_platform mervik_platform_shared)
  target_compile_definitions(platform_win32_test PRIVATE
    WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601
    MERVIK_CONSOLE_PROBE="$<TARGET_FILE:platform_win32_console_probe>"
    MERVIK_WITHOUT_MANIFEST="$<TARGET_FILE:mervik_without_manifest>")
  add_dependencies(platform_win32_test platform_win32_console_probe mervik_without_manifest)

  # The system reads the time zone when a process starts, so the zone cases are one binary run
  # once per zone, with TZ set for the whole process (and the program it starts).
  add_executable(platform_win32_zone_test
    ${CMAKE_CURRENT_LIST_DIR}/file_time_zone_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/windows_files.cpp)
  target_link_libraries(platform_win32_zone_test PRIVATE mervik_core mervik_platform
    mervik_platform_shared mervik_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(platform_win32_zone_test PRIVATE
    WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  foreach(zone "CET-1CEST,M3.5.0,M10.5.0/3" "EST5EDT,M3.2.0,M11.1.0")
    string(REGEX MATCH "^[A-Z]+" name "${zone}")
    add_test(NAME FileTimeZoneTest.${name} COMMAND platform_win32_zone_test)
    set_tests_properties(FileTimeZoneTest.${name} PROPERTIES ENVIRONMENT "TZ=${zone}" TIMEOUT 300)
  endforeach()
endif()
