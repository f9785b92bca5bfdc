# The hardening Debian builds its packages with (dpkg-buildflags): fortified C library calls in
# optimised builds, a stack protector, and relocations made read-only and bound at start. Not in
# sanitizer or fuzzer builds, whose run-time libraries take over those calls themselves.
if(VARNHOLT_SANITIZE STREQUAL "" AND NOT VARNHOLT_FUZZ)
  add_compile_options(-fstack-protector-strong
                      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
