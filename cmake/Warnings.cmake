# Warnings for every target of the project: varnholt_warnings(<target>).
function(varnholt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(VARNHOLT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
