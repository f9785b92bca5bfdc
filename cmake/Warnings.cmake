# Warnings for every target of the project: varnholt_warnings(<target>).
# -Wshadow holds for the program and the benchmarks; the tests are left out, as GoogleTest's
# macros name their own parameters as the suites' name generators do.
function(varnholt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  set(tests_dir "${CMAKE_SOURCE_DIR}/tests")
  cmake_path(IS_PREFIX tests_dir "${CMAKE_CURRENT_SOURCE_DIR}" in_tests)
  if(NOT in_tests)
    target_compile_options(${target} PRIVATE -Wshadow)
  endif()
  if(VARNHOLT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
