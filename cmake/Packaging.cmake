# The Debian package, made by CPack from the install rules: in a build folder,
#   cpack -G DEB
# gives varnholt_<version>_<architecture>.deb, installed under /usr, with the shared libraries
# the program links worked out by dpkg-shlibdeps (package dpkg-dev).
#
# The package needs no maintainer scripts: dpkg runs the file triggers of shared-mime-info
# (update-mime-database), hicolor-icon-theme (the icon cache) and desktop-file-utils
# (update-desktop-database) for the files it puts under /usr/share/mime, /usr/share/icons and
# /usr/share/applications, and man-db indexes the manual page the same way.
if(NOT VARNHOLT_GUI)
  return()
endif()

# The one place of the maintainer: the package's Maintainer field, its changelog's trailer line
# and the copyright file's contact are made from it.
set(VARNHOLT_PACKAGE_MAINTAINER "Varnholt developers <varnholt@varnholt.org>"
    CACHE STRING "Maintainer field of the Debian package: name <mail address>")

# /usr/share/doc/varnholt: the licence in Debian's machine-readable copyright format, made from
# LICENSE (the permission text, each line indented, empty lines as " ."), and the changelog.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE license_lines)
set(VARNHOLT_LICENSE_BODY)
set(in_body OFF)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Permission is hereby granted")
    set(in_body ON)
  endif()
  if(NOT in_body)
    continue()
  endif()
  if(line STREQUAL "")
    string(APPEND VARNHOLT_LICENSE_BODY " .\n")
  else()
    string(APPEND VARNHOLT_LICENSE_BODY " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" VARNHOLT_LICENSE_BODY "${VARNHOLT_LICENSE_BODY}")
set(VARNHOLT_PACKAGE_DOCS ${CMAKE_BINARY_DIR}/package-docs)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/copyright.in ${VARNHOLT_PACKAGE_DOCS}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${VARNHOLT_PACKAGE_DOCS}/changelog @ONLY)
set(VARNHOLT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/varnholt)
install(FILES ${VARNHOLT_PACKAGE_DOCS}/copyright ${VARNHOLT_PACKAGE_DOCS}/changelog DESTINATION ${VARNHOLT_DOC_DIR})
# The lintian tags that stay, each with its reason.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME varnholt)

set(CPACK_PACKAGE_NAME varnholt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Varnholt)
set(CPACK_PACKAGE_CONTACT "${VARNHOLT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "back up and restore MIDI System Exclusive dumps")
# The long description: Debian shows it as is, so its lines are kept short here.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Varnholt stores the sound banks and settings of MIDI instruments as System"
  "Exclusive files and sends them back when needed:"
  " - receives System Exclusive data from a MIDI input into a raw .syx file;"
  " - sends a .syx file to a MIDI output in paced pieces that slow instruments"
  "   can follow;"
  " - keeps named request commands that ask an instrument for its dump;"
  " - passes incoming MIDI on to the output (MIDI thru);"
  " - copies a file to the clipboard as hexadecimal text."
  "It works with ALSA sequencer and JACK MIDI ports.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNHOLT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Debian keeps manual pages and changelogs gzip-compressed (-n: no name or time stamp, so that
# builds repeat).
set(VARNHOLT_COMPRESS_MAN_PAGES ${CMAKE_BINARY_DIR}/CPackCompressManPages.cmake)
file(CONFIGURE OUTPUT ${VARNHOLT_COMPRESS_MAN_PAGES} @ONLY CONTENT [[
# Run by CPack on the staged files, before they are packed.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]"
                        "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# As Debian's own packages: the stripped program keeps no compiler version notes.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment --remove-section=.note "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
]])
set(CPACK_PRE_BUILD_SCRIPTS ${VARNHOLT_COMPRESS_MAN_PAGES})

# A source package holds the source tree only.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

include(CPack)
