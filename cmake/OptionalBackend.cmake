# varnholt_optional_backend(<NAME> <pkg-config module> <library> <Debian package> <what it is>): a MIDI
# backend built when its library is found, unless switched off with VARNHOLT_<NAME>=OFF. Its
# library is the imported target PkgConfig::<NAME>; switched on without the library, the
# configuration stops and names the package to install.
find_package(PkgConfig QUIET)

function(varnholt_optional_backend name module library package description)
  if(PkgConfig_FOUND)
    pkg_check_modules(${name} QUIET IMPORTED_TARGET GLOBAL ${module})
  endif()
  option(VARNHOLT_${name} "Build the ${description}" ${${name}_FOUND})
  if(VARNHOLT_${name} AND NOT ${name}_FOUND)
    message(FATAL_ERROR "VARNHOLT_${name} is on but ${library} was not found (apt-get install ${package})")
  endif()
endfunction()
