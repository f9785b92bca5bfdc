# Formats a manual page the way man shows it and fails on any warning of the formatter.
# Usage: cmake -DMAN=<man> -DPAGE=<file> -P CheckManPage.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 ${MAN} --warnings -l ${PAGE}
  OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: man exited with ${result}\n${warnings}")
endif()
