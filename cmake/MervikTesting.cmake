# mervik_add_test(NAME <name> SOURCES <files...> PLATFORM <fake|host|none> [LIBRARIES <libs...>])
# Builds one GoogleTest binary and registers its cases with CTest. PLATFORM chooses the link seam:
# the in-memory fake, the host's real platform (posix/ or win32/), or none for code that needs no
# platform at all.
function(mervik_add_test)
  cmake_parse_arguments(ARG "" "NAME;PLATFORM" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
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
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
