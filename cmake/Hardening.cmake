# The hardening Debian builds its packages with (dpkg-buildflags): fortified C library calls in
# optimised builds, a stack protector, and relocations made read-only and bound at start. Not in
# sanitizer or fuzzer builds, whose run-time libraries take over those calls themselves.
if(VARNHOLT_SANITIZE STREQUAL "" AND NOT VARNHOLT_FUZZ)
  add_compile_options(-fstack-protector-strong
                      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  if(WIN32)
    add_link_options(-fstack-protector-strong)  # mingw-w64 keeps the protector in libssp
  else()  # read-only relocations are ELF's; a Windows executable's imports are bound by its loader
    add_link_options(-Wl,-z,relro -Wl,-z,now)
  endif()
endif()
