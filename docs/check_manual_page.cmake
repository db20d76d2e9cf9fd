# cmake -DFORMATTER=groff|man -DPAGE=<manual page> -P check_manual_page.cmake
#
# Formats the manual page and fails when the formatter prints anything on standard error. groff
# and man exit 0 after a warning, yet every warning is text that readers see garbled or not at
# all (an unknown macro, an unbreakable line), so the diagnostics themselves are the verdict.

if(NOT EXISTS "${PAGE}")
  message(FATAL_ERROR "manual page not found: ${PAGE}")
endif()

if(FORMATTER STREQUAL "groff")
  find_program(GROFF groff)
  if(NOT GROFF)
    message(FATAL_ERROR "groff not found (Debian package groff-base)")
  endif()
  set(command ${GROFF} -man -Tutf8 -ww -z "${PAGE}")
elseif(FORMATTER STREQUAL "man")
  find_program(MAN man)
  if(NOT MAN)
    message(FATAL_ERROR "man not found (Debian package man-db)")
  endif()
  # The settings lintian uses: an 80-column page in UTF-8, no local roff preamble.
  set(command ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 MANROFFSEQ=
    ${MAN} --warnings=w -E UTF-8 -l -Tutf8 -Z "${PAGE}")
else()
  message(FATAL_ERROR "FORMATTER must be groff or man, not '${FORMATTER}'")
endif()

execute_process(COMMAND ${command}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE formatted
  ERROR_VARIABLE diagnostics)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FORMATTER} failed (${status}) on ${PAGE}:\n${diagnostics}")
endif()
if(NOT diagnostics STREQUAL "")
  message(FATAL_ERROR "${FORMATTER} reports problems in ${PAGE}:\n${diagnostics}")
endif()
# groff runs with -z (warnings only, no output); man must have produced the page.
if(FORMATTER STREQUAL "man" AND formatted STREQUAL "")
  message(FATAL_ERROR "man produced no output for ${PAGE}")
endif()
