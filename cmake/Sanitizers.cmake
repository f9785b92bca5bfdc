# Sanitizer builds apply to every target, so that the libraries and the tests agree.
if(VARNHOLT_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VARNHOLT_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VARNHOLT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VARNHOLT_SANITIZE must be empty, 'address' or 'thread'")
endif()

# The fuzz build instruments every target for coverage and memory checks, so that the fuzzers
# see the branches and accesses of the libraries they drive; the fuzz targets add libFuzzer's
# main themselves (tests/fuzz).
if(VARNHOLT_FUZZ)
  if(NOT VARNHOLT_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VARNHOLT_FUZZ brings its own sanitizers: leave VARNHOLT_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
