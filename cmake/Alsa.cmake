# The ALSA sequencer backend: built when libasound is found, unless switched off.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ALSA QUIET IMPORTED_TARGET alsa)
endif()
option(VARNHOLT_ALSA "Build the ALSA sequencer backend" ${ALSA_FOUND})
if(VARNHOLT_ALSA AND NOT ALSA_FOUND)
  message(FATAL_ERROR "VARNHOLT_ALSA is on but libasound was not found (apt-get install libasound2-dev)")
endif()
