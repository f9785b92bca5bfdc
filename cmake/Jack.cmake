# The JACK backend: built when libjack is found, unless switched off.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(JACK QUIET IMPORTED_TARGET jack)
endif()
option(VARNHOLT_JACK "Build the JACK MIDI backend" ${JACK_FOUND})
if(VARNHOLT_JACK AND NOT JACK_FOUND)
  message(FATAL_ERROR "VARNHOLT_JACK is on but libjack was not found (apt-get install libjack-jackd2-dev)")
endif()
